/*
 * Turns agent threads into the title and rows of a status menu. The make function filters the
 * threads, gives each a one-byte State, counts and names them, and only then sorts and cuts the
 * list, so the title also counts threads whose rows were cut. Section and detail text are worked
 * out from a row's State on request. Project names compare paths in standardized form, with the
 * home folder as reference.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatusPresentation.h"

#include <algorithm>
#include <numeric>

#include "Platform/FileManager/FileManager.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorTokens/Graphemes.h"

namespace {

using State = AgentStatusPresentation::State;

// Sort rank of a state: 0 waiting, 1 running, 2 subagents, 3 background, 4 stopped. The comparator
// in make tests for 4 to reverse the time order, so renumbering has to change both places.
int group(const State& state) {
    if (state.isWaiting()) return 0;
    if (state.isStopped()) return 4;
    if (state == State::running()) return 1;
    if (state == State::subagents()) return 2;
    return 3;
}

// Lexical path standardization: a leading "~" is the home folder, empty and
// "." components go, ".." climbs in an absolute path, no trailing slash.
std::string standardizedPath(const std::string& path, const std::string& home) {
    std::string expanded = path;
    // With home "/home/me", "~/src" becomes "/home/me/src". A form such as "~x/src" is not
    // expanded and stays a relative path.
    if (expanded == "~" || expanded.rfind("~/", 0) == 0) expanded = home + expanded.substr(1);
    const bool absolute = !expanded.empty() && expanded.front() == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes the size itself, so a trailing slash yields one last empty part, which is
    // dropped. "/a/./b/../c/" leaves the parts a and c and comes out as "/a/c".
    while (start <= expanded.size()) {
        size_t end = expanded.find('/', start);
        if (end == std::string::npos) end = expanded.size();
        std::string part = expanded.substr(start, end - start);
        if (part.empty() || part == ".") {
        } else if (part == ".." && absolute) {
            // Climbing above the root stays at the root, so "/../a" gives "/a". A relative path
            // keeps its ".." because what lies above it is unknown.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    // A path such as "." loses all its parts and would end up empty, so it is returned as it came.
    return out.empty() ? path : out;
}

std::string lastPathComponent(const std::string& path) {
    if (path == "/") return "/";
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Names of 49 characters or more keep their first 47, trimmed, plus "…".
std::string cutName(const std::string& name) {
    // Length is counted in graphemes, not bytes, so the cut never splits an accented letter or an
    // emoji.
    const auto characters = Quill::graphemes(name);
    if (characters.size() <= AgentStatusPresentation::maximumNameLength) return name;
    std::string kept;
    for (size_t i = 0; i < AgentStatusPresentation::maximumNameLength - 1; ++i) kept += characters[i];
    // Trimming happens only on a cut name, and one that fits is returned with its blanks. If the
    // 47th character is a space, the result is 46 characters plus the ellipsis.
    size_t first = 0, last = kept.size();
    while (first < last && isBlank(kept[first])) ++first;
    while (last > first && isBlank(kept[last - 1])) --last;
    return kept.substr(first, last - first) + "\u2026";
}

}  // namespace

std::optional<WaitReason> State::waitReason() const {
    if (!isWaiting()) return std::nullopt;
    // Waiting bytes are the reason's own number, so the cast undoes State::waiting.
    return static_cast<WaitReason>(byte_);
}

std::optional<StopReason> State::stopReason() const {
    if (!isStopped()) return std::nullopt;
    // Stopped bytes start at 64, so byte 66 gives reason number 2. The offset must match the one
    // in State::stopped.
    return static_cast<StopReason>(byte_ - 64);
}

// Whatever is neither waiting nor stopped falls under working, so background rows appear there
// although the title does not count them.
AgentStatusPresentation::Section AgentStatusPresentation::Row::section() const {
    if (state.isWaiting()) return Section::waitingOnYou;
    if (state.isStopped()) return Section::finished;
    return Section::working;
}

// The switches have no default, which lets a compiler warn about a reason without a text. A value
// outside the cases would run on to the last line and read "Working".
std::string AgentStatusPresentation::Row::detailText() const {
    if (const auto reason = state.waitReason()) {
        switch (*reason) {
        case WaitReason::approval: return localized("Needs approval");
        case WaitReason::input: return localized("Needs your answer");
        case WaitReason::dialog:
        case WaitReason::other: return localized("Waiting on you");
        }
    }
    if (const auto reason = state.stopReason()) {
        switch (*reason) {
        case StopReason::finished: return localized("Finished");
        case StopReason::interrupted: return localized("Interrupted");
        case StopReason::failed: return localized("Ended with an error");
        case StopReason::exited: return localized("Closed");
        }
    }
    if (state == State::subagents()) return localized("Subagents working");
    if (state == State::background()) return localized("Working in the background");
    return localized("Working");
}

std::string AgentStatusPresentation::sectionTitle(Section section) {
    switch (section) {
    case Section::waitingOnYou: return localized("Waiting on You");
    case Section::working: return localized("Working");
    case Section::finished: return localized("Finished");
    }
    return "";
}

std::string AgentStatusPresentation::providerName(AgentProvider provider) {
    switch (provider) {
    case AgentProvider::claude: return "Claude";
    case AgentProvider::codex: return "Codex";
    case AgentProvider::grok: return "Grok";
    case AgentProvider::opencode: return "OpenCode";
    }
    return "";
}

std::string AgentStatusPresentation::projectName(const AgentThread& thread) {
    if (!thread.workingDirectory || thread.workingDirectory->empty()) return providerName(thread.provider);
    const std::string rawHome = FileManager::homeDirectory().string();
    // The home folder goes through the same standardization as the thread's path, so a trailing
    // slash in either one cannot make the comparison below fail.
    const std::string home = standardizedPath(rawHome, rawHome);
    const std::string path = standardizedPath(*thread.workingDirectory, home);
    if (path == home) return "~";
    const std::string last = lastPathComponent(path);
    return last.empty() || last == "/" ? path : last;
}

AgentStatusPresentation AgentStatusPresentation::make(const std::vector<AgentThread>& threads, double now,
                                                      AgentStatusProviders providers) {
    AgentStatusPresentation presentation;
    int working = 0, waiting = 0;
    for (const auto& thread : threads) {
        if (thread.isSubagent || !AgentStatusProvidersChoice::passes(providers, thread.provider)) continue;
        std::optional<State> state;
        // The order of these tests decides the state: a background-only thread that waits on the
        // user is shown and counted as waiting, and one that has stopped is shown as stopped.
        if (const auto reason = thread.activity.waitReason()) {
            state = State::waiting(*reason);
            ++waiting;
        } else if (const auto reason = thread.activity.stopReason()) {
            // A thread stopped exactly 3600 seconds ago is already out, while one stopped 3599
            // seconds ago still shows.
            if (!(now - thread.since < finishedWindow)) continue;
            state = State::stopped(*reason);
        } else if (thread.isBackgroundOnly) {
            state = State::background();
        } else {
            state = thread.isWaitingOnSubagents ? State::subagents() : State::running();
            // Threads waiting on their subagents count as working too, while the background branch
            // above leaves both counters alone.
            ++working;
        }
        const bool titled = thread.title && !thread.title->empty();
        presentation.rows.push_back(
            {thread.id, cutName(titled ? *thread.title : projectName(thread)), thread.provider, *state, thread.since});
    }
    // The sort is stable, so threads with the same rank and time keep their input order.
    std::stable_sort(presentation.rows.begin(), presentation.rows.end(), [](const Row& a, const Row& b) {
        const int ga = group(a.state), gb = group(b.state);
        if (ga != gb) return ga < gb;
        // Of two stopped threads with times 100 and 200, the 200 comes first. In the other groups
        // the 100 does.
        return ga == 4 ? a.since > b.since : a.since < b.since;
    });
    // Cutting after the sort drops the lowest-ranked rows. With twelve running threads the title
    // says 12 while ten rows are listed.
    if (presentation.rows.size() > maximumRows) presentation.rows.resize(maximumRows);

    // With only background or stopped threads both counts are zero, so the title reads "No Agents
    // Working" above a list that is not empty.
    if (working > 0 && waiting > 0)
        presentation.title = localizedFormat("%d Working, %d Waiting on You", {working, waiting});
    else if (working > 0)
        presentation.title = localizedFormat("%d Working", {working});
    else if (waiting > 0)
        presentation.title = localizedFormat("%d Waiting on You", {waiting});
    else
        presentation.title = localized("No Agents Working");
    return presentation;
}
