/*
 * Turns a growing JSON-lines event log into the current state of one agent turn. Each read picks
 * up after the last complete line, splits the new bytes into lines, parses each into a typed event
 * and applies it to the turn fields. The activity is then derived from those fields alone, so it
 * is only as fresh as the last read. Names that are not recognised are collected beside the state
 * for diagnostics and do not stop the reading.
 */
#include "AgentMonitor/Readers/Grok/GrokEventReader.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"

#include <nlohmann/json.hpp>

namespace {

// Lines must stay below this size. Both the parser and the chunk loop enforce it, so the two
// checks have to agree.
constexpr std::size_t kMaxLine = 65536;
constexpr std::uint64_t kFirstReadWindow = 1048576;
constexpr std::uint64_t kChunk = 262144;

} // namespace

// Types listed here are accepted but change no turn state: they become Other instead of Unknown.
// Adding a name silences its diagnostic, while a type that should affect the turn needs its own
// branch in parse.
const std::set<std::string, std::less<>>& GrokEvent::quietTypes() {
    static const std::set<std::string, std::less<>> types{
        "mcp_config_resolved",   "mcp_server_starting",     "mcp_server_connected", "mcp_server_failed",
        "mcp_init_completed",    "mcp_tool_call_started",   "mcp_tool_call_completed", "loop_started",
        "first_token",           "tool_started",            "tool_completed"};
    return types;
}

const std::set<std::string, std::less<>>& GrokEvent::knownPhases() {
    static const std::set<std::string, std::less<>> phases{"streaming_text", "streaming_reasoning", "tool_execution",
                                                           "permission_prompt", "waiting_for_model"};
    return phases;
}

const std::set<std::string, std::less<>>& GrokEvent::knownOutcomes() {
    static const std::set<std::string, std::less<>> outcomes{"completed", "cancelled", "canceled",
                                                             "error",     "failed",    "interrupted"};
    return outcomes;
}

std::optional<std::pair<GrokEvent, std::optional<double>>> GrokEvent::parse(std::string_view line) {
    if (line.size() >= kMaxLine) return std::nullopt;
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const nlohmann::json& object = *decoded;
    auto type = Json::string(Json::member(object, "type"));
    if (!type) return std::nullopt;
    // A missing or non-string timestamp does not reject the line; the event is then applied
    // without moving any time field.
    std::optional<double> time;
    if (auto ts = Json::string(Json::member(object, "ts"))) time = Iso8601::parse(*ts);

    // Other is the starting value, so a quiet type falls through every branch below and keeps it.
    GrokEvent event{Other{}};
    if (*type == "turn_started") {
        const nlohmann::json* relationship = Json::member(object, "session_relationship");
        // A turn counts as primary unless a string relationship says something else, so an absent
        // or non-string field leaves it primary.
        bool primary = true;
        if (relationship && relationship->is_string()) primary = relationship->get<std::string>() == "primary";
        event.value = TurnStarted{primary};
    } else if (*type == "turn_ended") {
        const nlohmann::json* category = Json::member(object, "cancellation_category");
        // A non-null cancellation category marks the turn cancelled whatever its outcome says.
        event.value = TurnEnded{Json::string(Json::member(object, "outcome")), category && !category->is_null()};
    } else if (*type == "phase_changed") {
        // A phase event without a name becomes an empty name, which is not a known phase and so
        // shows up among the unknown ones.
        event.value = Phase{Json::string(Json::member(object, "phase")).value_or("")};
    } else if (*type == "permission_requested") {
        event.value = PermissionRequested{};
    } else if (*type == "permission_resolved") {
        event.value = PermissionResolved{};
    } else if (!quietTypes().contains(*type)) {
        event.value = Unknown{*type};
    }
    return std::make_pair(std::move(event), time);
}

GrokEventReader::GrokEventReader(std::string p) : path(std::move(p)) {}

void GrokEventReader::read() {
    auto file = ReaderFiles::ReadOnlyFile::open(path);
    if (!file) return;
    auto status = file->status();
    if (!status) return;
    const std::pair<std::uint64_t, std::uint64_t> current{status->device, status->inode};
    // Another device or inode means the path now names a different file, and a size below the
    // offset means it was cut. In both cases the old offset points at nothing meaningful, so
    // reading starts over.
    if (identity && (*identity != current || status->size < offset)) reset();
    identity = current;

    const std::uint64_t size = status->size;
    std::uint64_t start;
    bool insideLine = false;
    if (offset > 0) {
        // Nothing was appended since the last complete line, so the state stays as it is.
        if (offset >= size) return;
        start = offset;
    } else {
        if (size == 0) return;
        if (size > kFirstReadWindow) {
            // A first read of a large log takes only its last 1 MiB: at 3,000,000 bytes it starts
            // at 1,951,424. That point may fall inside a line, so everything up to the first
            // newline is dropped.
            start = size - kFirstReadWindow;
            insideLine = true;
        } else {
            start = 0;
        }
    }

    // Read what was appended in bounded chunks, applying complete lines as
    // they come. Each byte is looked at once, and a line too long to parse is
    // only counted, so cost stays linear and memory bounded by a chunk and
    // the longest parsable line.
    file->seek(start);
    std::string chunk;
    std::string partial;              // the start of a line that continues in the next chunk
    bool overlong = false;            // the current line already reached kMaxLine
    bool skipping = insideLine;       // inside the cut first line of a window
    std::uint64_t position = start;   // file position of chunk's first byte
    // The amount is fixed from the size taken above, so bytes appended during the loop wait for
    // the next call.
    std::uint64_t remaining = size - start;
    auto apply = [this](std::string_view line) {
        // Blank lines are ignored and are not counted as untyped.
        if (line.empty()) return;
        if (auto parsed = GrokEvent::parse(line)) {
            this->apply(parsed->first, parsed->second);
        } else {
            ++untypedLines;
        }
    };
    while (remaining > 0) {
        chunk.clear();
        const std::size_t want = static_cast<std::size_t>(std::min(remaining, kChunk));
        const long n = file->readSome(chunk, want);
        // An error or early end of file stops here; the offset still stands after the last
        // complete line, so the unread rest is picked up next time.
        if (n <= 0) break;
        remaining -= static_cast<std::uint64_t>(n);
        const std::string_view bytes(chunk);
        std::size_t from = 0;
        for (;;) {
            const std::size_t newline = bytes.find('\n', from);
            if (newline == std::string_view::npos) {
                if (!skipping && !overlong) {
                    partial.append(bytes.substr(from));
                    // Once the line is too long its text is released and only the flag remains,
                    // until its newline lets it be counted.
                    if (partial.size() >= kMaxLine) {
                        overlong = true;
                        partial.clear();
                    }
                }
                break;
            }
            const std::string_view rest = bytes.substr(from, newline - from);
            if (skipping) {
                skipping = false;
            } else if (overlong || partial.size() + rest.size() >= kMaxLine) {
                ++untypedLines;
            } else if (partial.empty()) {
                apply(rest);
            } else {
                partial.append(rest);
                apply(partial);
            }
            partial.clear();
            overlong = false;
            from = newline + 1;
            // The offset moves only past a newline, so a half-written last line is never consumed.
            // With a chunk at 262,144 and a newline at index 99, it becomes 262,244.
            offset = position + from;
        }
        position += static_cast<std::uint64_t>(n);
    }
    // A last line without its newline is read again by the next call; a cut
    // first line that never ended leaves offset at 0 so the next call tries again.
}

// Clears the read position and turn state only. The identity, times, primary flag, unknown names
// and untyped count survive, and read stores the new identity right after calling this.
void GrokEventReader::reset() {
    offset = 0;
    sawTurn = false;
    turnOpen = false;
    cancelled = false;
    outcome.reset();
    phase.reset();
    pendingPermissions = 0;
    phasesWithoutBoundary = 0;
}

void GrokEventReader::apply(const GrokEvent& event, std::optional<double> at) {
    if (const auto* started = event.as<GrokEvent::TurnStarted>()) {
        // A new turn discards everything left from the previous one, including permission requests
        // that were never resolved.
        sawTurn = turnOpen = true;
        isPrimary = started->primary;
        outcome.reset();
        cancelled = false;
        phase.reset();
        pendingPermissions = 0;
        phasesWithoutBoundary = 0;
        if (at) lastTurnEventAt = at;
    } else if (const auto* ended = event.as<GrokEvent::TurnEnded>()) {
        sawTurn = true;
        turnOpen = false;
        outcome = ended->outcome;
        cancelled = ended->cancelled;
        phase.reset();
        pendingPermissions = 0;
        phasesWithoutBoundary = 0;
        if (at) lastTurnEventAt = at;
        // An unrecognised outcome is recorded, yet activity still reports such a turn as finished.
        if (outcome && !GrokEvent::knownOutcomes().contains(*outcome)) unknownOutcomes.insert(*outcome);
    } else if (const auto* p = event.as<GrokEvent::Phase>()) {
        // A phase implies a running turn even when its start was not seen, as when the first read
        // began in the middle of the log.
        if (!turnOpen) sawTurn = turnOpen = true;
        phase = p->name;
        // Counts phases since the last turn start or end; the tracker uses a high count to report
        // logs that have no boundaries.
        ++phasesWithoutBoundary;
        if (!GrokEvent::knownPhases().contains(p->name)) unknownPhases.insert(p->name);
        // Moving on to any other phase shows that the prompt is over, so requests without a
        // matching resolution cannot hold the turn in waiting.
        if (p->name != "permission_prompt") pendingPermissions = 0;
    } else if (event.as<GrokEvent::PermissionRequested>()) {
        ++pendingPermissions;
    } else if (event.as<GrokEvent::PermissionResolved>()) {
        // The guard keeps the count from going negative when the request lay before the part that
        // was read.
        if (pendingPermissions > 0) --pendingPermissions;
    } else if (const auto* unknown = event.as<GrokEvent::Unknown>()) {
        unknownKinds.insert(unknown->type);
    }
    // This is the time of the latest applied event that had one, not the maximum; an event without
    // a time leaves it alone.
    if (at) lastEventAt = at;
}

AgentActivity GrokEventReader::activity() const {
    if (turnOpen) {
        // Either sign is enough: with two requests and one resolution the count is 1, so the turn
        // still waits for approval.
        if (pendingPermissions >= 1 || phase == "permission_prompt") return AgentActivity::waiting(WaitReason::approval);
        return AgentActivity::running();
    }
    // Cancellation is tested before the outcome, so a cancelled turn whose outcome is "completed"
    // is still interrupted.
    if (cancelled) return AgentActivity::stopped(StopReason::interrupted);
    // A reader that has seen no turn also ends up here, so callers must check sawTurn before
    // relying on the result.
    if (!outcome) return AgentActivity::stopped(StopReason::finished);
    if (*outcome == "cancelled" || *outcome == "canceled" || *outcome == "interrupted")
        return AgentActivity::stopped(StopReason::interrupted);
    if (*outcome == "error" || *outcome == "failed") return AgentActivity::stopped(StopReason::failed);
    return AgentActivity::stopped(StopReason::finished);
}
