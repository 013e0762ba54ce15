/*
 * Follows one rollout file from scan to scan and keeps the state of its latest turn. A plain file
 * is read from offset on; the first read starts at the last turn event, so older turns need not be
 * replayed. A compressed file is decoded from its beginning whenever it has changed. Either way
 * each line passes through processLine, which counts its shape, parses it and applies it to the
 * members. The queries about display use, limits and missing fields answer from that state, so
 * read must run before them.
 */
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/Common/ReaderText.h"
#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "Platform/Time/Clock.h"

#include <algorithm>
#include <cstring>

using ReaderFiles::ReadOnlyFile;

namespace {

// The first line must end within this many bytes for readHeader to use it.
constexpr std::size_t kHeaderBytes = 65536;
constexpr std::uint64_t kWindow = 262144;
// Gives up the backward search after 64 MiB, which bounds the cost of the first read of a huge
// file.
constexpr std::uint64_t kBoundarySearchLimit = 67108864;
constexpr std::string_view kCliVersionPattern = "\"cli_version\":\"";
// A compressed rollout written this recently may still be growing.
constexpr double kRecentCompressedWrite = 60.0;

double wallClock() { return Time::now().sinceReferenceDate; }

// Whether a line's first bytes name a turn event's type; every turn event
// names its type there, and most lines are skipped without being parsed.
bool mayBeTurnEvent(std::string_view line) {
    for (const auto& type : rawTypeValues(ReaderText::prefix(line, 512)))
        if (type == "task_started" || type == "task_complete" || type == "turn_aborted") return true;
    return false;
}

std::optional<std::string> cliVersionIn(std::string_view line) {
    // Found by a byte search, because the version is not part of the parsed event.
    return ReaderText::stringValueAfter(kCliVersionPattern, ReaderText::prefix(line, kHeaderBytes));
}

} // namespace

CodexRolloutReader::CodexRolloutReader(std::string p, Clock clock) : path(std::move(p)), clock_(std::move(clock)) {}

// Uses the clock given to the constructor, or the system's when none was given.
double CodexRolloutReader::now() const { return clock_ ? clock_() : wallClock(); }

bool CodexRolloutReader::isRolloutName(std::string_view name) {
    return name.starts_with("rollout-") && (name.ends_with(".jsonl") || name.ends_with(".jsonl.zst"));
}

// Only used to report unfamiliar kinds. A line of an unknown kind is still parsed like the others.
const std::set<std::string, std::less<>>& CodexRolloutReader::knownRecordKinds() {
    static const std::set<std::string, std::less<>> kinds{
        "session_meta", "turn_context", "event_msg", "response_item", "compacted", "token_usage_record",
        "inter_agent_communication_metadata", "world_state"};
    return kinds;
}

namespace {

// "/a/./b/../c" as "/a/c"; a relative path is taken from `base`. Lexical
// only: the files of another program's patch are never looked at.
std::string lexicallyAbsolute(std::string_view path, std::string_view base) {
    std::string joined = path.starts_with('/') ? std::string(path) : std::string(base) + "/" + std::string(path);
    // The parts are views into joined, which has to live until the result is put together.
    std::vector<std::string_view> parts;
    for (std::string_view part : splitBytes(joined, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root there is nothing left to remove, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) (out += '/') += part;
    return out.empty() ? "/" : out;
}

// Both paths must already be normalised, without a slash at the end. The slash test keeps
// "/work2/a" from counting as inside "/work".
bool isWithin(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

} // namespace

// Tells whether a patch has to wait for the user's approval. The approval policy is looked at
// before the sandbox, and an unknown sandbox counts as reaching the user.
bool CodexRolloutReader::patchReachesUser(const std::optional<std::string>& approvalPolicy,
                                          const std::optional<std::string>& sandboxPolicy,
                                          const std::vector<std::string>& writableRoots,
                                          const std::optional<std::string>& cwd,
                                          const std::vector<std::string>& patchPaths) {
    if (approvalPolicy == "never") return false;
    if (approvalPolicy == "untrusted" || !sandboxPolicy) return true;
    if (*sandboxPolicy == "danger-full-access") return false;
    if (*sandboxPolicy != "workspace-write") return true;  // read-only, or a kind not known here
    std::vector<std::string> roots;
    // The working folder is writable by itself. Relative folders are passed over, as there is
    // nothing to resolve them against.
    if (cwd && cwd->starts_with('/')) roots.push_back(lexicallyAbsolute(*cwd, "/"));
    for (const auto& root : writableRoots)
        if (root.starts_with('/')) roots.push_back(lexicallyAbsolute(root, "/"));
    // One file outside every writable folder is enough. With the working folder "/w" as the only
    // root, "src/a.c" becomes "/w/src/a.c" and is inside, while "../b" becomes "/b" and makes the
    // whole patch wait.
    for (const auto& written : patchPaths) {
        // A relative name without a folder to take it from cannot be placed.
        if (!written.starts_with('/') && !(cwd && cwd->starts_with('/'))) return true;
        const std::string path = lexicallyAbsolute(written, cwd.value_or("/"));
        if (std::none_of(roots.begin(), roots.end(), [&](const std::string& root) { return isWithin(path, root); }))
            return true;
    }
    // Also reached when no paths were found in the patch.
    return false;
}

bool CodexRolloutReader::isCompressed() const { return std::string_view(path).ends_with(".zst"); }

// Returns the events added since the last call. When the file can't be opened or examined, it
// returns nothing and keeps the state as it was.
std::vector<CodexRolloutEvent> CodexRolloutReader::read() {
    // Most scans find the file as they left it: one stat tells, without opening it.
    if (primed_ && fileIdentity_) {
        // An unfinished last line keeps offset below the size, so such a file is opened again even
        // when it hasn't grown.
        if (auto known = ReaderFiles::statPath(path);
            known && known->isRegular && Identity{known->device, known->inode} == *fileIdentity_ && known->size == offset) {
            modifiedAt = known->modifiedAt();
            return {};
        }
    }
    auto file = ReadOnlyFile::open(path);
    if (!file) return {};
    auto status = file->status();
    if (!status) return {};
    modifiedAt = status->modifiedAt();
    if (isCompressed()) return readCompressed(status->device, status->inode, status->size);

    const Identity identity{status->device, status->inode};
    // Another file under the same path, or one shorter than what was already read, makes offset
    // meaningless, so reading starts over.
    if (fileIdentity_ && (*fileIdentity_ != identity || status->size < offset)) reset();
    fileIdentity_ = identity;
    if (!primed_) {
        primed_ = true;
        // The header is read separately because the jump to the last turn event usually skips the
        // first line, which names the session.
        readHeader(*file);
        if (auto boundary = lastTurnBoundary(*file, status->size)) {
            // Points at the start of the turn event's line, so readAppended processes that event
            // too.
            offset = *boundary;
            seedLimits(*file, *boundary);
        } else {
            // Without a turn event the existing lines are skipped. Only an unfinished last line
            // and what follows it will be read.
            offset = std::max(lastLineStart(*file, status->size), offset);
        }
    }
    return readAppended(*file, status->size);
}

// Forgets what was gathered from the lines but keeps the session's identity, such as threadId and
// cwd. The next read primes the reader again.
void CodexRolloutReader::reset() {
    ++resets;
    primed_ = false;
    offset = 0;
    lastTurnEvent.reset();
    lastTurnEventAt.reset();
    untypedLines = 0;
    outputWithoutBoundary = 0;
    unreadableLimitRecords = 0;
    unknownRecordKinds.clear();
    shapeCounts.clear();
    latestRateLimits.reset();
    turnReachedLimits.reset();
    turnLimitError = false;
    // Also marks a display still in use as ended, because the pending calls are still there to be
    // looked up.
    clearTurnCalls();
}

void CodexRolloutReader::readHeader(ReadOnlyFile& file) {
    std::string head;
    if (!file.readAt(0, kHeaderBytes, head) || head.empty()) return;
    const std::size_t newline = head.find('\n');
    // A first line still being written is left alone. As offset then stays 0, readAppended picks
    // it up once it is complete.
    if (newline == std::string::npos) return;
    const std::string_view line(head.data(), newline);
    apply(CodexRolloutEvent::parse(line));
    cliVersion = cliVersionIn(line);
}

std::optional<std::uint64_t> CodexRolloutReader::lastTurnBoundary(ReadOnlyFile& file, std::uint64_t size) {
    // Walks the lines backwards window by window. A line that spans windows
    // is not carried from window to window (a long one would be copied over
    // and over): its end is remembered and, when its start is found, it is
    // looked at once, from its first bytes and then read whole only when
    // they name a turn event.
    std::uint64_t end = size;
    std::uint64_t lineEnd = size;  // file position just past the line being walked
    std::uint64_t scanned = 0;
    std::uint64_t bufferStart = size;  // file position of buffer's first byte
    std::string buffer, spanning;
    // Tells whether the line from lineStart to lineEnd is a turn event. No value means that a read
    // failed, which ends the whole search.
    auto isBoundary = [&](std::uint64_t lineStart) -> std::optional<bool> {
        // An empty line. A file of 100 bytes that ends in a line feed begins this way: lineStart
        // and lineEnd are both 100.
        if (lineEnd <= lineStart) return false;
        const std::uint64_t length = lineEnd - lineStart;
        std::string_view line;
        if (lineEnd <= bufferStart + buffer.size()) {
            line = std::string_view(buffer).substr(static_cast<std::size_t>(lineStart - bufferStart),
                                                   static_cast<std::size_t>(length));
        } else {
            spanning.clear();
            // The same 512 bytes that mayBeTurnEvent looks at, so the head gives the same answer
            // as the whole line would.
            const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(length, 512));
            if (!file.readAt(lineStart, head, spanning) || spanning.size() < head) return std::nullopt;
            if (!mayBeTurnEvent(spanning)) return false;
            spanning.clear();
            if (!file.readAt(lineStart, static_cast<std::size_t>(length), spanning) || spanning.size() < length)
                return std::nullopt;
            line = spanning;
        }
        // The byte test is cheap but can match a type name nested elsewhere in the record, so
        // parsing confirms it.
        return mayBeTurnEvent(line) && CodexRolloutEvent::parse(line).isTurnEvent();
    };
    while (end > 0 && scanned < kBoundarySearchLimit) {
        // Windows go from the end to the start. For 600000 bytes they begin at 337856, 75712 and
        // 0.
        const std::uint64_t start = end >= kWindow ? end - kWindow : 0;
        buffer.clear();
        if (!file.readAt(start, static_cast<std::size_t>(end - start), buffer) || buffer.empty())
            return std::nullopt;
        bufferStart = start;
        scanned += buffer.size();
        // The search covers the bytes before this index, which moves left to each line feed found.
        std::size_t from = buffer.size();
        for (;;) {
            // Without a hit in the window that begins the file, the remaining bytes are the file's
            // first line, which starts at 0.
            const void* hit = from == 0 ? nullptr : ::memrchr(buffer.data(), '\n', from);
            if (!hit && start != 0) break;  // the line goes on in the window before
            const std::size_t newline = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data()) : 0;
            const std::uint64_t lineStart = hit ? start + newline + 1 : 0;
            const auto boundary = isBoundary(lineStart);
            if (!boundary) return std::nullopt;
            if (*boundary) return lineStart;
            // The first line has been examined and nothing precedes it.
            if (!hit) return std::nullopt;
            // The line feed just found closes the line before it, which is looked at next.
            lineEnd = start + newline;
            from = newline;
        }
        // lineEnd is left as it is, since the line cut by the window's start still ends there.
        end = start;
    }
    return std::nullopt;
}

// Looks back from the turn event for rate limits, which are written before a turn ends and would
// otherwise be skipped. When the turn event is a start, applying it later clears turnReachedLimits
// but keeps latestRateLimits.
void CodexRolloutReader::seedLimits(ReadOnlyFile& file, std::uint64_t boundary) {
    if (boundary == 0) return;
    const std::uint64_t start = boundary >= kWindow ? boundary - kWindow : 0;
    std::string buffer;
    if (!file.readAt(start, static_cast<std::size_t>(boundary - start), buffer) || buffer.empty()) return;
    std::vector<std::string_view> lines = splitBytes(buffer, '\n');
    // When the window starts inside the file, its first piece may be the tail of a longer line and
    // is dropped.
    if (boundary > kWindow && !lines.empty()) lines.erase(lines.begin());
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        CodexRolloutEvent event = CodexRolloutEvent::parse(*it);
        // Limits before this point belong to an earlier turn.
        if (event.is<CodexRolloutEvent::TurnStarted>()) break;
        if (const auto* limits = event.as<CodexRolloutEvent::RateLimits>()) {
            apply(event);
            // The walk goes from newest to oldest, so the first account limit met is the current
            // one. Going on would overwrite it with an older one.
            if (limits->limits.isAccountLimit()) break;
        }
    }
}

// Gives the position just after the last line feed: 3 for "ab\ncd", and the full size when the
// file ends with one. Without a line feed, or after a failed read, it is 0.
std::uint64_t CodexRolloutReader::lastLineStart(ReadOnlyFile& file, std::uint64_t size) {
    std::uint64_t end = size;
    std::string buffer;
    while (end > 0) {
        const std::uint64_t start = end >= kWindow ? end - kWindow : 0;
        buffer.clear();
        if (!file.readAt(start, static_cast<std::size_t>(end - start), buffer) || buffer.empty()) return 0;
        const std::size_t newline = buffer.rfind('\n');
        if (newline != std::string::npos) return start + newline + 1;
        if (start == 0) return 0;
        end = start;
    }
    return 0;
}

// Processes whole lines only. The size is the one taken at the start of the scan, so bytes written
// meanwhile wait for the next one.
std::vector<CodexRolloutEvent> CodexRolloutReader::readAppended(ReadOnlyFile& file, std::uint64_t size) {
    std::vector<CodexRolloutEvent> events;
    if (offset >= size) return events;
    file.seek(offset);
    std::string combined;
    std::size_t carried = 0;
    // offset plus carried is the file position reached so far: offset covers finished lines,
    // carried the start of an unfinished one.
    while (offset + carried < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset - carried, kWindow));
        long n = file.readSome(combined, want);
        // On an error or an early end, offset still stands after the last finished line, and the
        // rest is read again next time.
        if (n <= 0) break;
        // The carried bytes hold no line feed: only the new ones are searched,
        // so a long line costs what its bytes cost.
        const void* hit = ::memrchr(combined.data() + carried, '\n', static_cast<std::size_t>(n));
        if (!hit) {
            carried = combined.size();
            continue;
        }
        const std::size_t lastNewline = static_cast<std::size_t>(static_cast<const char*>(hit) - combined.data());
        const std::string_view complete(combined.data(), lastNewline + 1);
        for (std::string_view line : splitBytes(complete, '\n'))
            if (auto event = processLine(line)) events.push_back(std::move(*event));
        // From offset 100, reading "a\nb\nc" handles "a" and "b" and moves offset to 104. The "c"
        // is carried, so the next read continues at 105. The views in complete are invalid after
        // the erase.
        offset += complete.size();
        combined.erase(0, complete.size());
        carried = combined.size();
    }
    return events;
}

std::optional<CodexRolloutEvent> CodexRolloutReader::processLine(std::string_view line) {
    // Must come before apply, because it checks whether a turn event was seen before this line.
    recordShape(line);
    CodexRolloutEvent event = CodexRolloutEvent::parse(line);
    if (event.isOther()) return std::nullopt;
    apply(event);
    if (event.isTurnEvent()) lastTurnEventAt = scanTimestamp(ReaderText::prefix(line, 64));
    // These two only update the reader's members and are not handed to the caller.
    if (event.is<CodexRolloutEvent::SessionMeta>() || event.is<CodexRolloutEvent::RateLimits>()) return std::nullopt;
    return event;
}

// A compressed file can't be continued from an offset, so each change means decoding it from the
// beginning. Here offset holds the compressed size and serves only to notice a change.
std::vector<CodexRolloutEvent> CodexRolloutReader::readCompressed(std::uint64_t device, std::uint64_t inode,
                                                                  std::uint64_t size) {
    const Identity identity{device, inode};
    if (primed_ && fileIdentity_ == identity && offset == size) return {};
    // A file that failed is not tried again until its identity or size changes.
    if (failedCompressedRead_ && *failedCompressedRead_ == std::make_pair(identity, size)) return {};
    // An unknown modification time counts as recent.
    const bool recent = !modifiedAt || now() - *modifiedAt < kRecentCompressedWrite;
    if (primed_ || recent) {
        // A trial pass that discards the lines. The reset below would throw away good state, so a
        // file that may be half written must first prove to decode to its end.
        if (!ZstdLineStreamer::forEachLine(path, [](std::string_view) {})) {
            failedCompressedRead_ = std::make_pair(identity, size);
            return {};
        }
    }
    failedCompressedRead_.reset();
    // Clears primed_ among others, so the lines that set it and the identity have to follow.
    reset();
    primed_ = true;
    fileIdentity_ = identity;

    std::vector<CodexRolloutEvent> events;
    bool first = true;
    const bool complete = ZstdLineStreamer::forEachLine(path, [&](std::string_view line) {
        if (first) {
            first = false;
            cliVersion = cliVersionIn(line);
        }
        if (auto event = processLine(line)) {
            // Returns only what follows from the last turn event on, as the first read of a plain
            // file does. All lines have still been applied to the state.
            if (event->isTurnEvent()) events.clear();
            events.push_back(std::move(*event));
        }
    });
    // The events decoded before the failure are kept, but the same bytes will not be decoded
    // again.
    if (!complete) failedCompressedRead_ = std::make_pair(identity, size);
    offset = size;
    return events;
}

// --- Turn state ---------------------------------------------------------------

void CodexRolloutReader::recordShape(std::string_view line) {
    const std::vector<std::string> types = rawTypeValues(ReaderText::prefix(line, 512));
    if (types.empty()) {
        // Counts lines without a type value in their first 512 bytes.
        ++untypedLines;
        return;
    }
    const std::string& kind = types.front();
    if (!knownRecordKinds().contains(kind)) unknownRecordKinds.insert(kind);
    // A response item seen before any turn event.
    if (kind == "response_item" && !lastTurnEvent) ++outputWithoutBoundary;
    // Session records are counted in apply instead, because readHeader applies the first line
    // without passing through here.
    if (kind != "session_meta") ++shapeCounts[kind];
    // The second type is taken as the payload's, giving keys such as "event_msg/task_started" that
    // missingFields looks up.
    if (kind == "event_msg" && types.size() > 1) ++shapeCounts["event_msg/" + types[1]];
}

void CodexRolloutReader::apply(const CodexRolloutEvent& event) {
    if (const auto* meta = event.as<CodexRolloutEvent::SessionMeta>()) {
        // The first session record with an id settles the identity; later ones are only counted.
        if (!threadId) {
            threadId = meta->threadId;
            originator = meta->originator;
            source = meta->source;
            parentThreadId = meta->parentThreadId;
            cwd = meta->cwd;
        }
        ++shapeCounts["session_meta"];
        if (meta->threadId) ++shapeCounts["session_meta.id"];
    } else if (event.is<CodexRolloutEvent::TurnStarted>()) {
        clearTurnCalls();
        turnReachedLimits.reset();
        // Cleared only when a new turn starts, so the limit error of a finished turn lasts until
        // then.
        turnLimitError = false;
        lastTurnEvent = event;
    } else if (const auto* done = event.as<CodexRolloutEvent::TurnCompleted>()) {
        clearTurnCalls();
        turnLimitError = turnLimitError || done->limitError;
        lastTurnEvent = event;
    } else if (const auto* aborted = event.as<CodexRolloutEvent::TurnAborted>()) {
        clearTurnCalls();
        turnLimitError = turnLimitError || aborted->limitError;
        lastTurnEvent = event;
    } else if (const auto* limits = event.as<CodexRolloutEvent::RateLimits>()) {
        ++shapeCounts["token_count.rate_limits"];
        if (!limits->limits.isReadable()) {
            ++unreadableLimitRecords;
        } else {
            // The account's limits outlive the turn, while turnReachedLimits belongs to the
            // current one.
            if (limits->limits.isAccountLimit()) latestRateLimits = limits->limits;
            if (limits->limits.isReached()) turnReachedLimits = limits->limits;
        }
    } else if (const auto* context = event.as<CodexRolloutEvent::TurnContext>()) {
        if (context->approvalPolicy) ++shapeCounts["turn_context.approval_policy"];
        // Each context replaces the former one completely; fields it leaves out become empty.
        approvalPolicy = context->approvalPolicy;
        approvalsReviewer = context->approvalsReviewer;
        sandboxPolicy = context->sandboxPolicy;
        writableRoots = context->writableRoots;
        turnCwd = context->cwd;
    } else if (const auto* call = event.as<CodexRolloutEvent::ToolCall>()) {
        bool escalated = call->escalated;
        // A patch Codex applies by itself inside its sandbox never waits for the user.
        if (escalated && !call->asksEscalation)
            escalated = patchReachesUser(approvalPolicy, sandboxPolicy, writableRoots, turnCwd ? turnCwd : cwd,
                                         call->patchPaths);
        // A repeated call id replaces the earlier entry. Escalation is settled with the context
        // known now, and a later context doesn't change it.
        pendingCalls[call->callId] = PendingCall{call->name, escalated, call->at, call->display, call->runsCommand};
        if (call->display) noteDisplayCall(*call->display, call->at);
    } else if (const auto* output = event.as<CodexRolloutEvent::ToolOutput>()) {
        // Has to run before the erase, since it looks the id up among the pending calls.
        endDisplayCalls({output->callId}, output->at);
        pendingCalls.erase(output->callId);
    }
}

void CodexRolloutReader::clearTurnCalls() {
    std::vector<std::string> ids;
    ids.reserve(pendingCalls.size());
    for (const auto& [id, call] : pendingCalls) ids.push_back(id);
    // Must precede the clearing of pendingCalls, which it searches. No end time is known here, so
    // the current time is used.
    endDisplayCalls(ids, std::nullopt);
    // The policies go with the turn. Until the next turn_context arrives, patchReachesUser finds
    // no sandbox and counts a patch as waiting.
    approvalPolicy.reset();
    approvalsReviewer.reset();
    sandboxPolicy.reset();
    writableRoots.clear();
    turnCwd.reset();
    pendingCalls.clear();
}

void CodexRolloutReader::noteDisplayCall(const DisplayToolCall& call, std::optional<double> at) {
    latestDisplay = DisplayToolActivity{call.kind, call.tool, true, at ? *at : now(), std::nullopt};
}

void CodexRolloutReader::endDisplayCalls(const std::vector<std::string>& callIds, std::optional<double> at) {
    const std::set<std::string> ended(callIds.begin(), callIds.end());
    bool endsDisplay = false;
    for (const auto& id : ended) {
        auto it = pendingCalls.find(id);
        if (it != pendingCalls.end() && it->second.display) endsDisplay = true;
    }
    // Ordinary calls ending leave the display state alone.
    if (!endsDisplay) return;
    for (const auto& [id, call] : pendingCalls)
        if (call.display && !ended.contains(id)) return;  // the screen is still in use
    if (latestDisplay) {
        latestDisplay->inFlight = false;
        latestDisplay->lastEndedAt = at ? *at : now();
    }
}

std::optional<DisplayToolActivity> CodexRolloutReader::displayActivity() const {
    if (!latestDisplay) return std::nullopt;
    const PendingCall* pick = nullptr;
    for (const auto& [id, call] : pendingCalls) {
        if (!call.display) continue;
        // Picks the display call that began last; one without a time counts as the oldest.
        if (!pick || call.at.value_or(AgentTime::distantPast) > pick->at.value_or(AgentTime::distantPast))
            pick = &call;
    }
    if (!pick) return latestDisplay;
    // latestDisplay describes the last call begun, which may be over while an earlier one still
    // runs. If A starts at 10, B at 20 and B ends, A's kind and tool are shown as in flight.
    DisplayToolActivity shown = *latestDisplay;
    shown.kind = pick->display->kind;
    shown.tool = pick->display->tool;
    shown.inFlight = true;
    return shown;
}

std::vector<std::string> CodexRolloutReader::missingFields() const {
    // Keys made once: this runs for every followed rollout on every scan.
    static const std::string taskStarted = "event_msg/task_started", taskComplete = "event_msg/task_complete",
                             turnAborted = "event_msg/turn_aborted", turnContext = "turn_context",
                             approvalPolicy = "turn_context.approval_policy", sessionMeta = "session_meta",
                             sessionMetaId = "session_meta.id", tokenCount = "event_msg/token_count",
                             rateLimits = "token_count.rate_limits";
    // Looks the key up without inserting it, which this const method could not do.
    auto count = [&](const std::string& key) -> std::int64_t {
        auto it = shapeCounts.find(key);
        return it == shapeCounts.end() ? 0 : it->second;
    };
    std::vector<std::string> missing;
    // A second start means that the first turn is over, so an end and a context should have been
    // seen. A single start proves nothing yet.
    if (count(taskStarted) >= 2) {
        // An aborted turn is an end as well, so a session with only aborted turns isn't reported.
        if (count(taskComplete) + count(turnAborted) == 0) missing.push_back(taskComplete);
        if (count(turnContext) == 0) missing.push_back(turnContext);
    }
    if (count(turnContext) >= 2 && count(approvalPolicy) == 0) missing.push_back(approvalPolicy);
    if (count(sessionMeta) >= 1 && count(sessionMetaId) == 0) missing.push_back(sessionMetaId);
    if (count(tokenCount) >= 5 && count(rateLimits) == 0) missing.push_back(rateLimits);
    return missing;
}

std::optional<AgentLimit> CodexRolloutReader::limit(const std::string& threadIdentifier, double now) const {
    // While a turn is running, or before any was seen, no limit is reported.
    if (!lastTurnEvent || !(lastTurnEvent->is<CodexRolloutEvent::TurnCompleted>() ||
                            lastTurnEvent->is<CodexRolloutEvent::TurnAborted>()))
        return std::nullopt;
    if (!turnLimitError && !turnReachedLimits) return std::nullopt;
    // The limit reached in this turn is preferred. The latest account record serves when the turn
    // only ended with a limit error.
    const std::optional<CodexRateLimits>& record = turnReachedLimits ? turnReachedLimits : latestRateLimits;
    if (!record) return std::nullopt;
    auto window = record->limitingWindow();
    // Once the reset time has come, the limit no longer holds and nothing is reported.
    if (!window || !window->resetsAt || !(*window->resetsAt > now)) return std::nullopt;
    // The time of the turn's end comes first, then that of the limit record, then the current
    // time.
    const double reachedAt = lastTurnEventAt ? *lastTurnEventAt : record->at.value_or(now);
    return AgentLimit(AgentProvider::codex, threadIdentifier, codexHome(path), *window->resetsAt,
                      AgentLimit::windowFromMinutes(window->minutes), reachedAt);
}
