/*
 * Matches agent processes to session directories and turns each session's event log into a
 * reported thread. A scan filters the processes, claims directories through open files and then
 * through write time and working directory, and reads the log of every tracked session. It then
 * links subagents to parents and builds the threads. The steps depend on this order: links need
 * all activities, and threads need the links. Sessions persist between scans, so readers continue
 * where they stopped and unchanged activities keep their start time.
 */
#include "AgentMonitor/Readers/Grok/GrokTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// Seconds by which a session's last write may precede the start of its process.
constexpr double kMatchSlack = 1.0;
constexpr std::int64_t kPhasesWithoutBoundary = 500;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of one path component; none for a malformed escape or
// bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters, so a trailing "%" or "%4" is rejected before they
        // are accessed.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "%2F" the digits 2 and 15 give 47, the slash, so a single directory name can hold a
        // whole path.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (Text::repairUtf8(out) != out) return std::nullopt;
    return out;
}

// A missing time loses to a present one; the result is empty only when both are missing.
std::optional<double> later(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

} // namespace

GrokTracker::GrokTracker(const std::vector<std::string>& homes, bool restrictToHomes, double retention)
    : retention_(retention), restrictToHomes_(restrictToHomes) {
    for (const auto& h : homes) configuredHomes_.push_back(AgentProcessScanner::normalizedPath(h));
}

// The first configured home wins; ".grok" in the home directory is used only when none is
// configured.
std::string GrokTracker::defaultHome() const {
    if (!configuredHomes_.empty()) return configuredHomes_.front();
    return AgentProcessScanner::normalizedPath(AgentProcessScanner::homeDirectory() + "/.grok");
}

std::vector<std::string> GrokTracker::sessionDirectories(const std::string& home) {
    std::vector<std::string> out;
    const std::string sessions = home + "/sessions";
    // Sessions lie two levels below "sessions", as group and then entry. An unreadable group is
    // skipped without losing the others.
    auto groups = ReaderFiles::listDirectory(sessions);
    if (!groups) return out;
    for (const auto& group : *groups) {
        auto entries = ReaderFiles::listDirectory(sessions + "/" + group);
        if (!entries) continue;
        for (const auto& entry : *entries)
            if (!entry.starts_with(".")) out.push_back(sessions + "/" + group + "/" + entry);
    }
    return out;
}

std::optional<double> GrokTracker::latestWrite(const std::string& dir) {
    return later(ReaderFiles::modificationDate(dir + "/events.jsonl"),
                 ReaderFiles::modificationDate(dir + "/updates.jsonl"));
}

std::optional<std::string> GrokTracker::workingDirectory(const std::string& dir) {
    // The working directory is encoded in the name of the group directory: for
    // ".../sessions/%2Ftmp%2Fx/abc" the parent component decodes to "/tmp/x".
    auto decoded = percentDecoded(ReaderFiles::lastPathComponent(ReaderFiles::deletingLastPathComponent(dir)));
    if (!decoded) return std::nullopt;
    return AgentProcessScanner::normalizedPath(*decoded);
}

bool GrokTracker::matches(const AgentProcess& process, const std::string& defaultHome, const std::string& home,
                          double latestWrite, const std::string& dir) {
    if (process.configDir.value_or(defaultHome) != home) return false;
    // A session last written before the process began cannot be its own, less one second of slack.
    // For a start at 1000, a write at 999.5 passes and one at 998.5 does not.
    if (static_cast<double>(process.startSeconds) - kMatchSlack > AgentTime::toUnix(latestWrite)) return false;
    // For this shape the home and the time are enough; its working directory is not compared with
    // the session's.
    if (process.shape == "grok-acp") return true;
    std::optional<std::string> cwd;
    if (process.cwd) cwd = AgentProcessScanner::normalizedPath(*process.cwd);
    return workingDirectory(dir) == cwd;
}

std::optional<std::string> GrokTracker::version(const std::string& home) {
    const std::string path = home + "/version.json";
    const auto modified = ReaderFiles::modificationDate(path);
    auto cached = versionCache_.find(home);
    // The file is read again only when its modification time differs. A failed or versionless
    // reading is cached too, so it is not repeated on every scan.
    if (cached != versionCache_.end() && cached->second.modified == modified) return cached->second.version;
    std::optional<std::string> version;
    if (auto bytes = ReaderFiles::readWholeFile(path, 1024 * 1024))
        if (auto decoded = Json::decode(*bytes)) version = Json::string(Json::member(*decoded, "version"));
    versionCache_[home] = VersionReading{modified, version};
    return version;
}

void GrokTracker::refreshSummary(const std::string& dir, Session& session) {
    const std::string path = dir + "/summary.json";
    const auto modified = ReaderFiles::modificationDate(path);
    // Time and fields start out empty, so a session without a summary returns here at once.
    if (modified == session.summaryModified) return;
    // Stored before reading, so a summary that cannot be read or decoded is not tried again until
    // its time changes; the earlier title, directory and kind stay meanwhile.
    session.summaryModified = modified;
    auto bytes = ReaderFiles::readWholeFile(path, 4 * 1024 * 1024);
    if (!bytes) return;
    auto decoded = Json::decode(*bytes);
    if (!decoded || !decoded->is_object()) return;
    if (auto title = Json::string(Json::member(*decoded, "generated_title"))) {
        std::string trimmed = Text::trimmed(*title);
        // A blank title clears the earlier one, whereas a summary without a title leaves it in
        // place.
        session.title = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }
    if (auto cwd = Json::string(Json::member(Json::member(*decoded, "info"), "cwd")); cwd && !cwd->empty())
        session.cwd = *cwd;
    // Unlike the title, the kind is replaced on every successful decode, even by none.
    session.kind = Json::string(Json::member(*decoded, "session_kind"));
}

std::vector<std::string> GrokTracker::subagentNames(const std::string& dir) {
    std::vector<std::string> out;
    if (auto names = ReaderFiles::listDirectory(dir + "/subagents"))
        for (const auto& n : *names)
            if (!n.starts_with(".")) out.push_back(n);
    return out;
}

// Runs on every scan after the issues were cleared. The reader keeps what it collected, so its
// issues reappear for as long as the session is tracked, and the set merges duplicates.
void GrokTracker::recordDiagnostics(const GrokEventReader& reader, const std::string& dir) {
    const std::string sessionId = ReaderFiles::lastPathComponent(dir);
    for (const auto& k : reader.unknownKinds) issues_.insert({provider_, AgentDiagnostic::Kind::unknownRecordKind, k});
    for (const auto& p : reader.unknownPhases)
        issues_.insert({provider_, AgentDiagnostic::Kind::unknownStatus, "phase " + p});
    for (const auto& o : reader.unknownOutcomes)
        issues_.insert({provider_, AgentDiagnostic::Kind::unknownRecordKind, "outcome " + o});
    if (reader.untypedLines > 0) issues_.insert({provider_, AgentDiagnostic::Kind::untypedRolloutLines, sessionId});
    // Many phases alone are not enough: a single timed turn start or end ever seen by the reader
    // rules this issue out.
    if (reader.phasesWithoutBoundary >= kPhasesWithoutBoundary && !reader.lastTurnEventAt)
        issues_.insert({provider_, AgentDiagnostic::Kind::rolloutWithoutTurnBoundaries, sessionId});
}

std::vector<AgentThread> GrokTracker::scan(const AgentScanContext& context) {
    const double now = context.now;
    const std::string fallbackHome = defaultHome();
    // A process that announces no home is treated as using the default one, both here and in
    // matches.
    auto homeOf = [&](const AgentProcess& p) { return p.configDir.value_or(fallbackHome); };

    // 1. Processes.
    std::vector<AgentProcess> processes;
    for (const auto& p : context.processes.grok) {
        // A home announced in another process's environment is used only as an absolute path.
        if (!ReaderFiles::isAbsolutePath(homeOf(p))) continue;
        if (restrictToHomes_ &&
            std::find(configuredHomes_.begin(), configuredHomes_.end(), homeOf(p)) == configuredHomes_.end())
            continue;
        processes.push_back(p);
    }
    // 2. Claims by open files.
    std::map<std::string, AgentProcess> claims;
    std::vector<std::string> homes;
    for (const auto& p : processes) {
        const std::string home = homeOf(p);
        if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(home);
        const std::string prefix = home + "/sessions/";
        for (const auto& path : ProcessInspector::openFilePaths(p.pid)) {
            if (!path.starts_with(prefix)) continue;
            std::vector<std::string_view> components = splitBytes(std::string_view(path).substr(prefix.size()), '/');
            if (components.size() < 2 || !ReaderFiles::isSinglePathComponent(components[0]) ||
                !ReaderFiles::isSinglePathComponent(components[1]))
                continue;
            // Any file below a session directory claims it: "sessions/g/s/events.jsonl" yields
            // "sessions/g/s". If several processes hold files there, the last one in the list gets
            // the claim.
            claims.insert_or_assign(prefix + std::string(components[0]) + "/" + std::string(components[1]), p);
        }
    }
    // 3. Claims by time and place.
    for (const auto& home : homes) {
        for (const auto& dir : sessionDirectories(home)) {
            // An open file is stronger evidence than time and place, so claims from the previous
            // step are not reconsidered.
            if (claims.contains(dir)) continue;
            auto written = latestWrite(dir);
            if (!written) continue;
            const AgentProcess* owner = nullptr;
            // Among the matching processes the most recently started one wins; on equal start
            // times the earlier one in the list stays. One process may own several directories.
            for (const auto& p : processes)
                if (matches(p, fallbackHome, home, *written, dir) && (!owner || p.startSeconds > owner->startSeconds))
                    owner = &p;
            if (owner) claims.emplace(dir, *owner);
        }
    }
    // 4. Versions and issues.
    issues_.clear();
    // Rebuilt each time, so only homes with a process in this scan contribute a version.
    versions_.clear();
    for (const auto& home : homes)
        if (auto v = version(home)) versions_.insert(*v);
    // 5. New sessions.
    for (const auto& [dir, process] : claims)
        if (!sessions_.contains(dir))
            sessions_.emplace(dir, Session{std::make_shared<GrokEventReader>(dir + "/events.jsonl"), std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // 6. Reading.
    std::map<std::string, AgentActivity> activities;
    std::map<std::string, AgentProcess> live;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const std::string& dir = it->first;
        Session& session = it->second;
        // Released sessions are read as well, so events written just before the process ended
        // still count.
        session.reader->read();
        refreshSummary(dir, session);
        AgentActivity activity = session.reader->activity();
        auto claim = claims.find(dir);
        if (claim != claims.end()) {
            live.insert_or_assign(dir, claim->second);
            session.releasedAt.reset();
        } else {
            // Without a process an open turn cannot go on, so it is reported as exited. A turn
            // that had already stopped keeps its own reason.
            if (!activity.isStopped()) activity = AgentActivity::stopped(StopReason::exited);
            // Only the first scan without a claim sets the time, so retention runs from the
            // release; a new claim above clears it.
            if (!session.releasedAt) session.releasedAt = now;
        }
        recordDiagnostics(*session.reader, dir);
        if (!session.reader->sawTurn && !session.thread) {
            // With no turn and no earlier thread there is nothing to report. A claimed session is
            // kept until its first turn appears, while an unclaimed one is dropped. Erasing
            // returns the next iterator, so the loop must not advance again.
            it = claim != claims.end() ? std::next(it) : sessions_.erase(it);
            continue;
        }
        activities.insert_or_assign(dir, activity);
        ++it;
    }
    // 7. Subagent links.
    std::map<std::string, std::string> byId;
    // Subagents are named by session id alone, so an id maps to its directory. If two directories
    // share an id, the first in path order is used.
    for (const auto& [dir, activity] : activities) byId.emplace(ReaderFiles::lastPathComponent(dir), dir);
    childrenByParent_.clear();
    for (const auto& [dir, activity] : activities) {
        std::vector<std::string> kids;
        for (const auto& name : subagentNames(dir)) {
            auto child = byId.find(name);
            // Names without a tracked activity are ignored, and a session listing itself is not
            // made its own child.
            if (child != byId.end() && child->second != dir) kids.push_back(child->second);
        }
        if (!kids.empty()) childrenByParent_[dir] = std::move(kids);
    }
    const ActivityLookup lookup = lookupIn(activities);
    // 8. Threads.
    std::vector<AgentThread> result;
    for (const auto& [dir, own] : activities) {
        auto it = sessions_.find(dir);
        if (it == sessions_.end()) continue;
        Session& session = it->second;
        const AgentActivity effective = activityOverSubagents(own, dir, childrenByParent_, lookup);
        const std::string sessionId = ReaderFiles::lastPathComponent(dir);
        // A reference into the session, not a copy: everything that needs the earlier thread must
        // come before session.thread is assigned below.
        const auto& previous = session.thread;

        const auto [pid, host] = threadOwner(live, dir, previous);

        // The summary can only add the subagent mark: a turn started as non-primary stays a subagent.
        const bool isSubagent = session.kind == "subagent" || !session.reader->isPrimary;
        AgentThread thread(AgentProvider::grok, sessionId, pid, host, effective, now, isSubagent, false);
        if (previous && previous->activity == effective) {
            // An unchanged effective activity keeps its start time, so scanning again does not
            // restart the duration.
            thread.since = previous->since;
        } else if (!previous) {
            // For a session seen for the first time, the last turn boundary is the best start,
            // then the last event, then the scan time.
            thread.since = session.reader->lastTurnEventAt.value_or(session.reader->lastEventAt.value_or(now));
        }
        std::optional<double> evidence = latestWrite(dir);
        if (auto kids = childrenByParent_.find(dir); kids != childrenByParent_.end())
            for (const auto& kid : kids->second) evidence = later(evidence, latestWrite(kid));
        thread.lastEvidenceAt = evidence;
        // The directory from the summary takes precedence over the one decoded from the path.
        thread.workingDirectory = session.cwd ? session.cwd : workingDirectory(dir);
        thread.activeSubagents = activeSubagentCount(dir, childrenByParent_, lookup);
        // The session's own turn has stopped, but a subagent keeps the combined activity running.
        thread.isWaitingOnSubagents = effective.isRunning() && own.isStopped();
        thread.signal = AgentSignal::eventLog;
        if (own.isRunning() && session.reader->phase && !GrokEvent::knownPhases().contains(*session.reader->phase))
            thread.uncertainty = AgentUncertainty::unrecognizedState;
        thread.generatedTitle = session.title;
        const std::string parent = ReaderFiles::deletingLastPathComponent(dir);
        const std::size_t cut = parent.find("/sessions/");
        // For "/u/.grok/sessions/g/s" the parent is "/u/.grok/sessions/g", and cutting at
        // "/sessions/" leaves the home "/u/.grok".
        thread.accountScope = cut == std::string::npos ? parent : parent.substr(0, cut);

        session.thread = thread;
        // With a release at 100 and a retention of 30, the session is last reported before 130 and
        // forgotten from then on. `dir` stays valid after the erase because it belongs to the
        // activities map.
        if (session.releasedAt && now - *session.releasedAt >= retention_) {
            sessions_.erase(it);
            continue;
        }
        result.push_back(std::move(thread));
    }
    return result;
}
