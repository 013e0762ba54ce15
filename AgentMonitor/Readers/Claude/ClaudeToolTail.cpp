/*
 * Follows the transcripts of one session as they grow and keeps what their lines tell: display
 * tools in flight, the state of the main turn, the title, a usage limit and the number of agents
 * still open. Each `refresh` finds the project folder, lists the transcripts, has `readFile` take
 * in the complete lines added since the last scan, and then counts the open agents. The counts
 * rest on `returnedAgents` and `agentAnswered`, which `readFile` fills, so the reading has to come
 * first. The line recognisers test for plain substrings before they decode JSON, and `applyLimit`
 * later applies a recorded limit to a thread.
 */
#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"

#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"
#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/Common/ReaderText.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using ReaderFiles::ReadOnlyFile;

namespace {

// Seconds that have to pass after a failed search for the project folder before the next one.
constexpr double kLookupInterval = 5.0;
// Bytes read from the end of a file that is met for the first time or was replaced.
constexpr std::uint64_t kTailWindow = 524288;
// A longer append is not read whole: `readFile` jumps to the last `kTailWindow` bytes. This must
// not be smaller than `kTailWindow`, or the jump could land before the saved offset and apply
// lines twice.
constexpr std::uint64_t kLargeAppend = 2097152;

// The patterns expect compact JSON: with a space after the colon a member is not matched.
constexpr std::string_view kToolUseIdPattern = "\"tool_use_id\":\"";
constexpr std::string_view kToolUsePattern = "\"type\":\"tool_use\"";
// Left open at the end, so that it meets both texts `isUserInterrupt` compares after decoding.
constexpr std::string_view kInterruptPattern = "[{\"type\":\"text\",\"text\":\"[Request interrupted by user";
constexpr std::string_view kUserPattern = "\"type\":\"user\"";
constexpr std::string_view kSidechainPattern = "\"isSidechain\":true";
constexpr std::string_view kAssistantPattern = "\"type\":\"assistant\"";
constexpr std::string_view kSystemPattern = "\"type\":\"system\"";
constexpr std::string_view kTurnDurationPattern = "\"subtype\":\"turn_duration\"";
constexpr std::string_view kStopHookSummaryPattern = "\"subtype\":\"stop_hook_summary\"";
constexpr std::string_view kAiTitlePattern = "{\"type\":\"ai-title\"";
constexpr std::string_view kAgentIdPattern = "\"agentId\":\"";

constexpr std::string_view kProgressPattern = "\"type\":\"progress\"";
constexpr std::string_view kTextPattern = "\"type\":\"text\"";
constexpr std::string_view kToolUseResultPattern = "\"toolUseResult\":{";
constexpr std::string_view kStatusPattern = "\"status\":\"";

// A subagent whose transcript ends on its answer and has not been written for
// this long is done even when the main transcript's result for it was not
// read (it lay before the window read at a fresh start). A model can take
// over a minute between the text and the tool call of one message.
constexpr double kAnsweredQuietTime = 120.0;

// Also sets how much of a line counts as its head: the cap plus one, 4096 bytes.
constexpr std::size_t kSmallLineCap = 4095;
// The turn recognisers do not decode lines longer than this and take them as saying nothing.
constexpr std::size_t kAssistantLineCap = 262144;

// "<folder>/agent-<id><suffix>" gives <id>.
std::string agentIdOf(std::string_view path, std::string_view suffix) {
    // Without a slash `rfind` gives npos, and npos + 1 wraps to 0, so the whole path is taken as
    // the name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
    if (name.starts_with("agent-")) name.remove_prefix(6);
    return std::string(name);
}

// Takes the null pointer of an absent member; a text "true" does not count.
bool isTrue(const nlohmann::json* value) { return value && value->is_boolean() && value->get<bool>(); }

} // namespace

ClaudeToolTail::ClaudeToolTail(std::string id) : sessionId(std::move(id)) {}

std::optional<double> ClaudeToolTail::fileModificationDate(const std::string& path) {
    return ReaderFiles::modificationDate(path);
}

// --- Line recognisers -----------------------------------------------------------

std::pair<std::vector<ClaudeToolTail::ToolUse>, std::vector<std::string>> ClaudeToolTail::toolEvents(
    std::string_view line) {
    // Result ids are taken by text search, without decoding, and a line that has one gives no
    // uses. Ids of tools that are not followed do no harm, since `applyToolEvents` ignores an id
    // that is not pending.
    std::vector<std::string> results;
    std::size_t at = 0;
    while ((at = ReaderText::find(line, kToolUseIdPattern, at)) != std::string_view::npos) {
        // For `"tool_use_id":"a1"` at 0 the pattern is 15 bytes long, so the id starts at 15, the
        // closing quote is at 17 and the id is "a1". An empty id is skipped and the search goes on
        // from the quote.
        const std::size_t start = at + kToolUseIdPattern.size();
        const std::size_t quote = line.find('"', start);
        if (quote == std::string_view::npos) break;
        if (quote > start) results.emplace_back(line.substr(start, quote - start));
        at = quote;
    }
    if (!results.empty()) return {{}, results};
    if (!ReaderText::contains(line, kToolUsePattern)) return {};
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object() || Json::string(Json::member(*decoded, "type")) != "assistant") return {};
    const nlohmann::json* message = Json::member(*decoded, "message");
    const nlohmann::json* content = Json::member(message, "content");
    if (!message || !message->is_object() || !content || !content->is_array()) return {};
    // A single item that is not an object makes the whole line give nothing, even if proper uses
    // stand before it.
    for (const auto& item : *content)
        if (!item.is_object()) return {};
    // Stays empty without a readable timestamp; `applyToolEvents` then takes the time of the scan.
    std::optional<double> time;
    if (auto ts = Json::string(Json::member(*decoded, "timestamp"))) time = Iso8601::parse(*ts);
    std::vector<ToolUse> uses;
    for (const auto& item : *content) {
        if (Json::string(Json::member(item, "type")) != "tool_use") continue;
        auto id = Json::string(Json::member(item, "id"));
        auto name = Json::string(Json::member(item, "name"));
        if (id && name) uses.push_back(ToolUse{*id, *name, time});
    }
    return {uses, {}};
}

bool ClaudeToolTail::isUserInterrupt(std::string_view line) {
    // These cheap tests spare nearly every line the decoding; the decoded record then has to
    // confirm what the pattern suggested.
    if (line.empty() || line.front() != '{' || line.size() > kSmallLineCap) return false;
    if (!ReaderText::contains(line, kInterruptPattern)) return false;
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object() || Json::string(Json::member(*decoded, "type")) != "user") return false;
    if (isTrue(Json::member(*decoded, "isSidechain"))) return false;
    const nlohmann::json* content = Json::member(Json::member(*decoded, "message"), "content");
    // The interrupt text has to be the only item of the message; with anything beside it the line
    // is an ordinary user record.
    if (!content || !content->is_array() || content->size() != 1 || !(*content)[0].is_object()) return false;
    auto text = Json::string(Json::member((*content)[0], "text"));
    // Compared whole, because the pattern also meets a longer text that merely begins this way.
    return text && (*text == "[Request interrupted by user]" || *text == "[Request interrupted by user for tool use]");
}

// True means the main turn has ended, false that it goes on, and none that the line tells nothing,
// in which case `readFile` keeps the state it had.
std::optional<bool> ClaudeToolTail::mainTurnState(std::string_view line) {
    if (line.empty() || line.front() != '{') return std::nullopt;
    const std::string_view head = ReaderText::prefix(line, 256);
    if (ReaderText::contains(head, kUserPattern)) {
        if (ReaderText::contains(head, kSidechainPattern)) return std::nullopt;
        return false;
    }
    // Current versions write the session, folder and branch before the
    // line's type, which then lies past the first 256 bytes; the first type
    // named in the line's head is its own (nested objects come later).
    const std::string_view wideHead = ReaderText::prefix(line, kSmallLineCap + 1);
    // An absent pattern gives npos, the largest value, so the comparisons below still pick the
    // earliest: user at 300 with no assistant or system makes the line a user record.
    const std::size_t user = ReaderText::find(wideHead, kUserPattern);
    const std::size_t assistant = ReaderText::find(wideHead, kAssistantPattern);
    const std::size_t system = ReaderText::find(wideHead, kSystemPattern);
    if (user != std::string_view::npos && user < assistant && user < system) {
        // Only the bytes before the type are searched, since what follows can belong to nested
        // objects.
        if (ReaderText::contains(wideHead.substr(0, user), kSidechainPattern)) return std::nullopt;
        return false;
    }
    // They also leave "stop_reason" null on every assistant line and mark the
    // end of a turn with a system record instead.
    if (system != std::string_view::npos && system < assistant) return systemTurnEnd(line);
    // Searches the whole line rather than its head, as an assistant record can name its type after
    // a long message.
    if (line.size() > kAssistantLineCap || !ReaderText::contains(line, kAssistantPattern)) return std::nullopt;
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object() || Json::string(Json::member(*decoded, "type")) != "assistant")
        return std::nullopt;
    if (isTrue(Json::member(*decoded, "isSidechain"))) return std::nullopt;
    const nlohmann::json* message = Json::member(*decoded, "message");
    if (!message || !message->is_object()) return std::nullopt;
    // Any other reason, null and absent included, gives false: the turn goes on.
    return Json::string(Json::member(message, "stop_reason")) == "end_turn";
}

// Gives true or none, never false: a system record can end the main turn but does not show that
// one is running.
std::optional<bool> ClaudeToolTail::systemTurnEnd(std::string_view line) {
    if (line.size() > kAssistantLineCap ||
        !(ReaderText::contains(line, kTurnDurationPattern) || ReaderText::contains(line, kStopHookSummaryPattern)))
        return std::nullopt;
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object() || Json::string(Json::member(*decoded, "type")) != "system")
        return std::nullopt;
    if (isTrue(Json::member(*decoded, "isSidechain"))) return std::nullopt;
    // Checked again on the decoded record, because the patterns may have matched in a nested
    // object.
    const auto subtype = Json::string(Json::member(*decoded, "subtype"));
    if (subtype == "turn_duration" || subtype == "stop_hook_summary") return true;
    return std::nullopt;
}

std::optional<std::string> ClaudeToolTail::aiTitleValue(std::string_view line) {
    // The line has to begin with the pattern, so the type must be its first key.
    if (!line.starts_with(kAiTitlePattern) || line.size() > kSmallLineCap) return std::nullopt;
    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    auto title = Json::string(Json::member(*decoded, "aiTitle"));
    if (!title) return std::nullopt;
    std::string trimmed = Text::trimmed(*title);
    // A blank title counts as none, so `readFile` keeps the title it already has.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

namespace {

enum class RecordKind { none, user, assistant, progress, system };

// The record's own type, from the earliest of the four type patterns in the
// line's head (nested messages come later). An assistant line names its type
// after its message, often past the head: none then.
RecordKind headRecordKind(std::string_view line) {
    const std::string_view head = ReaderText::prefix(line, kSmallLineCap + 1);
    RecordKind kind = RecordKind::none;
    std::size_t best = std::string_view::npos;
    const std::pair<std::string_view, RecordKind> patterns[] = {{kUserPattern, RecordKind::user},
                                                               {kAssistantPattern, RecordKind::assistant},
                                                               {kProgressPattern, RecordKind::progress},
                                                               {kSystemPattern, RecordKind::system}};
    for (const auto& [pattern, k] : patterns) {
        const std::size_t at = ReaderText::find(head, pattern);
        // An absent pattern is at npos and can never be smaller than `best`. With user at 40 and
        // assistant at 900, user wins whatever the order of the table.
        if (at < best) {
            best = at;
            kind = k;
        }
    }
    return kind;
}

} // namespace

std::optional<std::string> ClaudeToolTail::returnedAgentId(std::string_view line) {
    // Names an agent only for a user record whose tool result says "completed"; with another
    // status the agent is not taken as returned and can stay in the count.
    if (line.empty() || line.front() != '{' || headRecordKind(line) != RecordKind::user) return std::nullopt;
    const std::size_t at = ReaderText::find(line, kToolUseResultPattern);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view result = line.substr(at + kToolUseResultPattern.size());
    // Quotes inside JSON texts are escaped, so these patterns only meet members.
    if (ReaderText::stringValueAfter(kStatusPattern, result) != "completed") return std::nullopt;
    auto agent = ReaderText::stringValueAfter(kAgentIdPattern, result);
    if (!agent || agent->empty()) return std::nullopt;
    return agent;
}

std::optional<bool> ClaudeToolTail::agentTurnState(std::string_view line) {
    if (line.empty() || line.front() != '{') return std::nullopt;
    // The head is asked before the whole line is searched, because a progress record can hold a
    // nested assistant message that the search below would take for the agent's own.
    switch (headRecordKind(line)) {
    case RecordKind::user: return false;
    case RecordKind::progress:
    case RecordKind::system: return std::nullopt;
    case RecordKind::assistant:
    case RecordKind::none: break;
    }
    if (!ReaderText::contains(line, kAssistantPattern)) return std::nullopt;
    // Tested before the text: a line with both a text and a tool call means the agent is still at
    // work.
    if (ReaderText::contains(line, kToolUsePattern)) return false;
    if (ReaderText::contains(line, kTextPattern)) return true;
    return std::nullopt;  // thinking alone: the message goes on
}

std::optional<std::string> ClaudeToolTail::stringValue(std::string_view pattern, std::string_view line) {
    return ReaderText::stringValueAfter(pattern, line);
}

// --- Refresh ---------------------------------------------------------------------

// Whether the project folder is known: asked on every scan, so it copies no path.
bool ClaudeToolTail::locateProjectDirectory(const std::vector<std::string>& configDirs, double now) {
    if (projectDir) return true;
    // The session id comes from another program's file: it names a file only
    // when it is a single path component.
    if (!ReaderFiles::isSinglePathComponent(sessionId)) return false;
    // With a search at 100 that found nothing, a call at 104 returns at once and one at 105
    // searches again. The time is noted before the search, so a failure counts as well.
    if (lastLookup && now < *lastLookup + kLookupInterval) return false;
    lastLookup = now;
    for (const auto& dir : configDirs) {
        const std::string projects = dir + "/projects";
        auto entries = ReaderFiles::listDirectory(projects);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string candidate = projects + "/" + entry;
            // The first folder that holds the session's transcript wins, in the order of
            // `configDirs`.
            if (ReaderFiles::fileExists(candidate + "/" + sessionId + ".jsonl")) {
                projectDir = candidate;
                // Kept together with the project folder: `applyLimit` needs it to build the limit
                // it reports.
                configDir = dir;
                return true;
            }
        }
    }
    return false;
}

const std::optional<std::vector<std::string>>& ClaudeToolTail::listSorted(const std::string& dir, double now) {
    // A folder is listed again in the first scans after its time changed all
    // the same: an entry added within the same tick of the file system's
    // clock leaves the time as it was.
    constexpr int kSettledScans = 2;
    auto status = ReaderFiles::statPath(dir);
    // Callers get a reference to the names in this entry, so it must not be erased while they are
    // in use; `refresh` prunes `listings` only after its loops.
    Listing& listing = listings[dir];
    if (!status) {
        // Empty names tell a missing folder from an empty one, and the reset makes a folder that
        // comes back count as changed.
        listing = Listing{};
        return listing.names;
    }
    if (listing.names && listing.modifiedSeconds == status->modifiedSeconds &&
        listing.modifiedNanoseconds == status->modifiedNanoseconds) {
        // After the listing that saw a new time, the next two scans list again and raise the count
        // to 1 and 2; from the third on the stored names serve. A second call with the same `now`
        // belongs to the same scan and does not count.
        if (listing.settledScans >= kSettledScans || now == listing.listedAt) return listing.names;
        ++listing.settledScans;
    } else {
        listing.settledScans = 0;
    }
    auto names = ReaderFiles::listDirectory(dir);
    if (names) std::sort(names->begin(), names->end());
    // This is the time read before the listing, so an entry added in between shows as a change at
    // the next scan. If the listing failed, the names stay empty and the next scan tries again.
    listing.modifiedSeconds = status->modifiedSeconds;
    listing.modifiedNanoseconds = status->modifiedNanoseconds;
    listing.listedAt = now;
    listing.names = std::move(names);
    return listing.names;
}

void ClaudeToolTail::refresh(const std::vector<std::string>& configDirs, double now, double since) {
    if (!locateProjectDirectory(configDirs, now)) return;
    // The session's paths follow its project folder: made again only when it moves.
    if (pathsFor_ != projectDir) {
        pathsFor_ = projectDir;
        mainPath_ = *projectDir + "/" + sessionId + ".jsonl";
        subagentsPath_ = *projectDir + "/" + sessionId + "/subagents";
    }
    const std::string& main = mainPath_;
    const std::string& subagents = subagentsPath_;
    // The subagents' transcripts; the main one is read first, apart, as it is on every scan.
    std::vector<std::string> transcripts;
    std::vector<std::string> metaPaths;
    std::vector<std::string> journalPaths;
    const auto& subagentNames = listSorted(subagents, now);
    bool hasWorkflows = false;
    // Without the folder there are no workflows in it either.
    if (subagentNames)
        for (const auto& name : *subagentNames) {
            if (std::string_view(name).ends_with(".meta.json")) metaPaths.push_back(subagents + "/" + name);
            else if (std::string_view(name).ends_with(".jsonl")) transcripts.push_back(subagents + "/" + name);
            else if (name == "workflows") hasWorkflows = true;
        }
    // Collects the folders visited in this scan, so that listings of workflows that are gone can
    // be dropped below.
    std::set<std::string> folders;
    if (hasWorkflows) {
        folders.insert(subagents);
        const std::string workflows = subagents + "/workflows";
        folders.insert(workflows);
        // Copied, not referenced, because the loop adds further entries to `listings` while it
        // walks these names.
        const auto workflowNames = listSorted(workflows, now).value_or(std::vector<std::string>{});
        for (const auto& workflow : workflowNames) {
            const std::string dir = workflows + "/" + workflow;
            folders.insert(dir);
            const auto& names = listSorted(dir, now);
            if (!names) continue;
            for (const auto& name : *names) {
                // A journal is no transcript: `countOpenWorkflowAgents` reads it and keeps an
                // offset of its own for it.
                if (name == "journal.jsonl") journalPaths.push_back(dir + "/" + name);
                else if (name.starts_with("agent-") && std::string_view(name).ends_with(".jsonl"))
                    transcripts.push_back(dir + "/" + name);
            }
        }
    }
    // Without workflows the subagent folder is the only one listed.
    if (hasWorkflows) std::erase_if(listings, [&](const auto& item) { return !folders.contains(item.first); });
    else std::erase_if(listings, [&](const auto& item) { return item.first != subagents; });

    // The main transcript adds to `returnedAgents` and a subagent's transcript can take its id out
    // again. With the main one first, an agent that returned and was resumed between two scans
    // ends up open.
    readFile(main, now, true);
    for (const auto& path : transcripts) readFile(path, now, path == main);
    // What is kept for transcripts no longer listed is dropped, so a path that comes back is read
    // as a new file.
    if (transcripts.empty()) {
        std::erase_if(files, [&](const auto& item) { return item.first != main; });
        std::erase_if(agentAnswered, [&](const auto& item) { return item.first != main; });
    } else {
        std::set<std::string> listed(transcripts.begin(), transcripts.end());
        listed.insert(main);
        std::erase_if(files, [&](const auto& item) { return !listed.contains(item.first); });
        std::erase_if(agentAnswered, [&](const auto& item) { return !listed.contains(item.first); });
    }

    // Has to follow the reading above, which brings `returnedAgents` and `agentAnswered` up to
    // date.
    openSubagents = countOpenSubagents(metaPaths, since, now) + countOpenWorkflowAgents(journalPaths, since);
    // Holds the rule that nothing is in flight once `pending` is empty; an end time already set is
    // kept.
    if (latest && latest->inFlight && pending.empty()) {
        latest->inFlight = false;
        if (!latest->lastEndedAt) latest->lastEndedAt = now;
    }
}

void ClaudeToolTail::readFile(const std::string& path, double now, bool isMain) {
    auto pathStatus = ReaderFiles::statPath(path);
    if (!pathStatus) return;
    auto known = files.find(path);
    // The same file with its size at the saved offset has nothing new and is not even opened. An
    // unfinished last line keeps the size above the offset, so the file is opened again until the
    // newline arrives.
    if (known != files.end() && known->second.identity == std::make_pair(pathStatus->device, pathStatus->inode) &&
        pathStatus->size == known->second.offset)
        return;
    auto file = ReadOnlyFile::open(path);
    if (!file) return;
    // Asked again of the open file, since the path may have come to name another file after the
    // first look; identity and size then belong to the bytes that are read.
    auto status = file->status();
    if (!status) return;
    const std::pair<std::uint64_t, std::uint64_t> identity{status->device, status->inode};
    const std::uint64_t size = status->size;
    // The latest write among the transcripts read; an older file does not move it back.
    lastWrite = std::max(lastWrite.value_or(status->modifiedAt()), status->modifiedAt());

    std::uint64_t start = 0;
    bool dropPartialFirstLine = false;
    // A new path, another file under the same path or a file that shrank: the saved offset means
    // nothing for any of them. It also ensures that `size - offset` below cannot wrap around.
    const bool fresh = known == files.end() || known->second.identity != identity || size < known->second.offset;
    if (fresh) {
        if (size > kTailWindow) {
            // A file of 600000 bytes is read from 75712 on. That is most likely the middle of a
            // line, so everything up to the first newline is dropped.
            start = size - kTailWindow;
            dropPartialFirstLine = true;
        } else if (size == 0) {
            files[path] = FileState{0, identity};
            return;
        }
    } else {
        const std::uint64_t offset = known->second.offset;
        // With the offset at 1000000 and the size at 4000000 the append is over the bound and
        // reading starts at 3475712; the lines between are passed over.
        if (size - offset > kLargeAppend) {
            start = size - kTailWindow;
            dropPartialFirstLine = true;
        } else if (size == offset) {
            files[path] = FileState{offset, identity};
            return;
        } else {
            start = offset;
        }
    }

    std::string data;
    // A failed read leaves the saved offset as it was, so the next scan asks for the same bytes
    // again.
    if (!file->readAt(start, static_cast<std::size_t>(size - start), data) || data.empty()) return;
    std::string_view bytes(data);
    if (dropPartialFirstLine) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            files[path] = FileState{start, identity};
            return;
        }
        bytes.remove_prefix(newline + 1);
        // Moves along with `bytes`, because the offset saved at the end is counted from `start`.
        start += newline + 1;
    }
    // Only complete lines are used: the writer may be in the middle of the last one.
    const std::size_t lastNewline = bytes.rfind('\n');
    if (lastNewline == std::string_view::npos) {
        // The offset stays before the unfinished line, which is read again in full once it has its
        // newline.
        files[path] = FileState{start, identity};
        return;
    }
    std::optional<bool> answered;  // a subagent's last say in what was read
    for (std::string_view line : splitBytes(bytes.substr(0, lastNewline + 1), '\n')) {
        // Tool events and limits count from every transcript; what follows the `isMain` test
        // concerns the main one alone.
        auto [uses, resultIds] = toolEvents(line);
        applyToolEvents(uses, resultIds, now);
        recordLimit(ClaudeLimitRecord::parse(line), now);
        if (!isMain) {
            // The last line that says anything decides. If none does, the answer from an earlier
            // scan stays in `agentAnswered`.
            if (auto state = agentTurnState(line)) answered = state;
            continue;
        }
        if (!resultIds.empty())
            if (auto agent = returnedAgentId(line)) returnedAgents.insert(std::move(*agent));
        // Tested before `mainTurnState`, which would see just a user record in this line and so
        // clear the interrupted flag.
        if (isUserInterrupt(line)) {
            mainTurnEnded = false;
            mainTurnInterrupted = true;
        } else if (auto state = mainTurnState(line)) {
            mainTurnEnded = *state;
            mainTurnInterrupted = false;
        }
        if (auto title = aiTitleValue(line)) aiTitle = std::move(title);
    }
    if (answered) {
        agentAnswered[path] = *answered;
        // A finished agent can be resumed: its task runs again.
        if (!*answered) returnedAgents.erase(agentIdOf(path, ".jsonl"));
    }
    // With `start` at 75812 and the last newline at 999 within `bytes`, the next read begins at
    // 76812, the first byte of the next line.
    files[path] = FileState{start + lastNewline + 1, identity};
}

void ClaudeToolTail::applyToolEvents(const std::vector<ToolUse>& uses, const std::vector<std::string>& resultIds,
                                     double now) {
    for (const auto& use : uses) {
        std::string_view name(use.name);
        if (!name.starts_with("mcp__")) continue;
        // "mcp__My-Display__open__x" splits at the first "__" after the prefix into server
        // "My-Display", looked up as "my_display", and tool "open__x".
        const std::string_view rest = name.substr(5);
        const std::size_t split = rest.find("__");
        if (split == std::string_view::npos) continue;
        std::string server = Text::asciiLowercased(rest.substr(0, split));
        std::replace(server.begin(), server.end(), '-', '_');
        auto kind = DisplayTools::kind(server, rest.substr(split + 2));
        // A pair that `DisplayTools` gives no kind for never becomes pending, so its result is
        // ignored later.
        if (!kind) continue;
        const double time = use.at.value_or(now);
        pending[use.id] = PendingTool{use.name, *kind, time};
        latest = DisplayToolActivity{*kind, use.name, true, time, std::nullopt};
    }
    for (const auto& id : resultIds) {
        // The activity ends only with the last pending use: a result for one of two leaves it in
        // flight, and an unknown id erases nothing. The end time is that of the scan, not of the
        // result line.
        if (pending.erase(id) && pending.empty() && latest) {
            latest->inFlight = false;
            latest->lastEndedAt = now;
        }
    }
}

// Ends every pending use without a result. A result that is read afterwards finds no pending id
// and changes nothing.
void ClaudeToolTail::endPendingTools(double now) {
    if (pending.empty()) return;
    pending.clear();
    if (latest && latest->inFlight) {
        latest->inFlight = false;
        latest->lastEndedAt = now;
    }
}

std::optional<DisplayToolActivity> ClaudeToolTail::displayActivity() const {
    if (!latest) return std::nullopt;
    if (pending.empty()) return latest;
    // The newest use may be over while an older one still runs: with A from 10 and B from 20, B's
    // result leaves only A pending, and A is shown. Among equal times the first one met stays.
    const PendingTool* pick = nullptr;
    for (const auto& [id, tool] : pending)
        if (!pick || tool.at > pick->at) pick = &tool;
    DisplayToolActivity shown = *latest;
    shown.kind = pick->kind;
    shown.tool = pick->name;
    shown.inFlight = true;
    return shown;
}

// --- Limits ------------------------------------------------------------------------

void ClaudeToolTail::recordLimit(const ClaudeLimitRecord::Result& result, double now) {
    switch (result.kind) {
    case ClaudeLimitRecord::Result::Case::limit: {
        const ClaudeLimitRecord& record = *result.record;
        // Files are not read in order of time, so an older limit can turn up after a newer one and
        // must not replace it. A held limit without a time gives way, and a new one without a time
        // counts as reached now.
        if (limit && limit->reachedAt.value_or(AgentTime::distantPast) > record.reachedAt.value_or(now)) return;
        limit = record;
        // Stands in for the time of the limit in `applyLimit` when the record itself has none.
        limitSeenAt = now;
        break;
    }
    case ClaudeLimitRecord::Result::Case::unreadable:
        unreadableLimit = true;
        break;
    case ClaudeLimitRecord::Result::Case::none:
        break;
    }
}

void ClaudeToolTail::clearLimit() {
    // The two belong together: a time left behind would describe a limit that is gone.
    limit.reset();
    limitSeenAt.reset();
}

void ClaudeToolTail::applyLimit(AgentThread& thread, const ClaudeRegistryRecord& record, double now) {
    if (!limit) return;
    const double limitTime = limit->reachedAt ? *limit->reachedAt : limitSeenAt.value_or(now);
    std::optional<double> statusTime;
    // The record has milliseconds, so 1700000000000 becomes 1700000000 seconds; zero or less
    // counts as no time.
    if (record.statusUpdatedAt && *record.statusUpdatedAt > 0)
        statusTime = AgentTime::fromUnix(*record.statusUpdatedAt / 1000.0);
    // A thread that is not stopped never shows the limit; here it is only decided whether the
    // limit is outdated.
    if (!thread.activity.isStopped()) {
        const bool busy = record.status && *record.status == "busy";
        if (statusTime) {
            // With the limit at 1000, a busy status from 1002 clears it, while a waiting status
            // has to be later than 1060.
            if (*statusTime > limitTime + (busy ? 1.0 : 60.0)) clearLimit();
        } else if (busy && now - limitTime > 10.0) {
            clearLimit();
        }
        return;
    }
    // A status well after the limit means the session stopped for a later reason, so the limit is
    // dropped before it can be applied.
    if (statusTime && *statusTime > limitTime + 60.0) {
        clearLimit();
        return;
    }
    // Once the reset time has passed the thread keeps its own activity, though the limit itself is
    // not cleared here.
    if (limit->resetsAt > now && configDir) {
        thread.limit = AgentLimit(AgentProvider::claude, thread.id, *configDir, limit->resetsAt, limit->window, limitTime);
        thread.activity = AgentActivity::stopped(StopReason::failed);
    }
}

// --- Subagents ------------------------------------------------------------------------

std::int64_t ClaudeToolTail::countOpenSubagents(const std::vector<std::string>& metaPaths, double since, double now) {
    // Built anew on each call and swapped in at the end, which drops the entries of meta files
    // that are gone.
    std::map<std::string, MetaEntry> fresh;
    std::int64_t count = 0;
    for (const auto& path : metaPaths) {
        auto status = ReaderFiles::statPath(path);
        if (!status) continue;
        MetaEntry entry{status->modifiedSeconds, status->modifiedNanoseconds, false};
        auto cached = metaCache.find(path);
        if (cached != metaCache.end() && cached->second.modifiedSeconds == entry.modifiedSeconds &&
            cached->second.modifiedNanoseconds == entry.modifiedNanoseconds) {
            // An unchanged modification time spares reading the file again. A file that could not
            // be read or decoded is stored as unfinished and stays so until its time changes.
            entry.finished = cached->second.finished;
        } else if (auto bytes = ReaderFiles::readWholeFile(path, 1024 * 1024)) {
            if (auto decoded = Json::decode(*bytes)) entry.finished = Json::boolean(Json::member(*decoded, "finished")).value_or(false);
        }
        // Stored before the tests that skip the agent, so that finished ones stay cached as well.
        fresh[path] = entry;
        if (entry.finished) continue;
        // Meta files carry no end of their own: the main transcript's result
        // for the task, or the agent's answer long unchanged, tells it.
        const std::string stem = path.substr(0, path.size() - std::string_view(".meta.json").size());
        if (returnedAgents.contains(agentIdOf(path, ".meta.json"))) continue;
        // Must be spelled exactly as `refresh` builds the transcript's path, because that is the
        // key of `agentAnswered`.
        const std::string transcript = stem + ".jsonl";
        auto written = fileModificationDate(transcript);
        // An agent without a transcript, or with one last written before `since`, is not counted
        // as open.
        if (!written || *written < since) continue;
        // With an answer last written at 1000, the agent still counts at 1119 and no longer at
        // 1120.
        if (auto answered = agentAnswered.find(transcript);
            answered != agentAnswered.end() && answered->second && now - *written >= kAnsweredQuietTime)
            continue;
        ++count;
    }
    metaCache = std::move(fresh);
    return count;
}

std::int64_t ClaudeToolTail::countOpenWorkflowAgents(const std::vector<std::string>& journalPaths, double since) {
    std::map<std::string, JournalEntry> fresh;
    std::int64_t count = 0;
    for (const auto& path : journalPaths) {
        auto written = fileModificationDate(path);
        // A journal skipped here does not get into `fresh` and loses its offset and ids; if it is
        // written again later, it is read from the beginning.
        if (!written || *written < since) continue;
        JournalEntry entry;
        // Carries on from the last scan: the ids gathered so far stay and only the new bytes are
        // read.
        if (auto previous = journals.find(path); previous != journals.end()) entry = previous->second;
        if (auto file = ReadOnlyFile::open(path)) {
            const std::uint64_t size = file->sizeBySeeking().value_or(0);
            // A journal that shrank was rewritten, so the ids from its old content go too.
            if (size < entry.offset) entry = JournalEntry{};
            if (size > entry.offset) {
                std::string data;
                if (file->readAt(entry.offset, static_cast<std::size_t>(size - entry.offset), data)) {
                    const std::size_t lastNewline = data.rfind('\n');
                    if (lastNewline != std::string::npos) {
                        for (std::string_view line : splitBytes(std::string_view(data).substr(0, lastNewline + 1), '\n')) {
                            auto agent = stringValue(kAgentIdPattern, line);
                            if (!agent) continue;
                            // The entry's type is looked for only near the start of the line, so
                            // that a type nested further on is not taken for it.
                            const std::string_view head = ReaderText::prefix(line, 64);
                            if (ReaderText::contains(head, "\"type\":\"started\"")) entry.started.insert(*agent);
                            else if (ReaderText::contains(head, "\"type\":\"result\"") ||
                                     ReaderText::contains(head, "\"type\":\"failed\""))
                                entry.ended.insert(*agent);
                        }
                        // Counts complete lines only; an unfinished last line is read again at the
                        // next scan.
                        entry.offset += lastNewline + 1;
                    }
                }
            }
        }
        // Both are sets, so a repeated line does not count twice: with a and b started and a
        // ended, one agent is open.
        for (const auto& id : entry.started)
            if (!entry.ended.contains(id)) ++count;
        fresh[path] = std::move(entry);
    }
    journals = std::move(fresh);
    return count;
}
