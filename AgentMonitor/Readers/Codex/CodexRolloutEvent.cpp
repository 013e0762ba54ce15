/*
 * Turns one rollout line into a typed event, doing the cheap work first. A byte search over the
 * start of the line collects its type values, and a line without a relevant one is given up at
 * once. Tool outputs are answered from the bytes alone, so their possibly long content is not
 * decoded. Other relevant lines are decoded as JSON and sorted by the record's type and, for
 * events and response items, by the payload's type. Lines that lack a needed field become Other,
 * and no state is kept between calls.
 */
#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"

#include "AgentMonitor/Readers/Common/ReaderText.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"

#include <array>
#include <nlohmann/json.hpp>

namespace {

using TurnContextValue = CodexRolloutEvent::TurnContext;

// These patterns match compact JSON only: with a space after the colon, a key is not found.
constexpr std::string_view kTypePattern = "\"type\":\"";
constexpr std::string_view kCallIdPattern = "\"call_id\":\"";
constexpr std::string_view kTimestampPattern = "\"timestamp\":\"";
// The opening brace is part of the pattern, so a record with "rate_limits":null does not match and
// is dropped before decoding.
constexpr std::string_view kRateLimitsPattern = "\"rate_limits\":{";

// The prefilter's list. A type missing here gives Other before the branches of parse are reached,
// so a newly handled type must be added in both places.
constexpr std::array<std::string_view, 11> kRelevantTypes{
    "session_meta",     "turn_context",         "task_started",         "task_complete",
    "turn_aborted",     "function_call",        "custom_tool_call",     "local_shell_call",
    "function_call_output", "custom_tool_call_output", "token_count"};
constexpr std::array<std::string_view, 2> kOutputTypes{"function_call_output", "custom_tool_call_output"};
// Compared with the qualified tool name, not with the bare one.
constexpr std::array<std::string_view, 4> kCommandTools{"exec_command", "shell", "shell_command", "local_shell"};

template <std::size_t N> bool among(const std::array<std::string_view, N>& set, std::string_view value) {
    for (auto s : set)
        if (s == value) return true;
    return false;
}

std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
    return Json::string(Json::member(object, key));
}

std::optional<double> timestampOf(const nlohmann::json& line) {
    auto t = text(line, "timestamp");
    if (!t) return std::nullopt;
    return Iso8601::parse(*t);
}

CodexRolloutEvent sessionMeta(const nlohmann::json& payload) {
    CodexRolloutEvent::SessionMeta meta;
    meta.threadId = text(payload, "id");
    meta.originator = text(payload, "originator");
    meta.cwd = text(payload, "cwd");
    // The source is either a plain string or an object whose member name tells the kind:
    // {"subagent":{...}} gives "subagent".
    const nlohmann::json* source = Json::member(payload, "source");
    if (source && source->is_string()) {
        meta.source = source->get<std::string>();
    } else if (source && source->is_object() && !source->empty()) {
        // The smallest member name; nlohmann keeps object members sorted.
        meta.source = source->begin().key();
    }
    meta.parentThreadId = text(payload, "parent_thread_id");
    // A parent named directly in the payload wins; the one nested under the source is a fallback.
    if (!meta.parentThreadId && source && source->is_object()) {
        const nlohmann::json* spawn = Json::member(Json::member(source, "subagent"), "thread_spawn");
        if (spawn && spawn->is_object()) meta.parentThreadId = text(*spawn, "parent_thread_id");
    }
    return meta;
}

// The patch of a call: its raw input, or the text members of its JSON
// arguments (a patch tool's "input", a shell command's "cmd" or "command").
std::vector<std::string> patchPathsOf(const nlohmann::json& payload) {
    std::vector<std::string> paths;
    // Any text may be passed in, because patchFilePaths ignores lines that don't begin with a
    // patch header.
    auto add = [&](std::string_view text) {
        for (auto& p : patchFilePaths(text)) paths.push_back(std::move(p));
    };
    if (auto input = text(payload, "input")) add(*input);
    if (auto arguments = text(payload, "arguments")) {
        // The arguments are a string that itself holds JSON. Only decoding it turns its escaped \n
        // into real line feeds, which patchFilePaths needs to find the header lines.
        if (auto decoded = Json::decode(*arguments); decoded && decoded->is_object()) {
            for (const auto& [key, value] : decoded->items()) {
                if (value.is_string()) add(value.get_ref<const std::string&>());
                else if (value.is_array())
                    for (const auto& part : value)
                        if (part.is_string()) add(part.get_ref<const std::string&>());
            }
        }
    }
    return paths;
}

TurnContextValue turnContext(const nlohmann::json& payload) {
    TurnContextValue context{text(payload, "approval_policy"), text(payload, "approvals_reviewer"), {}, {}, {}};
    context.cwd = text(payload, "cwd");
    // The policy is either a bare name or an object with a type. The bare form carries no folders,
    // so writableRoots stays empty.
    const nlohmann::json* sandbox = Json::member(payload, "sandbox_policy");
    if (sandbox && sandbox->is_string()) {
        context.sandboxPolicy = sandbox->get<std::string>();
    } else if (sandbox && sandbox->is_object()) {
        context.sandboxPolicy = text(*sandbox, "type");
        if (const nlohmann::json* roots = Json::member(sandbox, "writable_roots"); roots && roots->is_array())
            for (const auto& root : *roots)
                if (root.is_string()) context.writableRoots.push_back(root.get<std::string>());
        // Codex's sandbox also lets it write the shared temporary folder unless told not to.
        if (Json::boolean(Json::member(sandbox, "exclude_slash_tmp")) == false) context.writableRoots.push_back("/tmp");
    }
    return context;
}

CodexRolloutEvent toolCall(const nlohmann::json& line, const nlohmann::json& payload, const std::string& callType) {
    auto callId = text(payload, "call_id");
    // The id is what later matches an output to its call; a call without one could never be ended.
    if (!callId) return CodexRolloutEvent::Other{};
    // When the call has no name, its type stands in for it, as in "local_shell_call".
    std::string name = text(payload, "name").value_or(callType);
    auto ns = text(payload, "namespace");
    std::string qualified = DisplayTools::qualifiedName(
        name, ns ? std::optional<std::string_view>(*ns) : std::nullopt);
    auto input = text(payload, "input");
    // Both places a call can carry its text are joined, so each search below covers them together.
    const std::string body = text(payload, "arguments").value_or("") + input.value_or("");

    CodexRolloutEvent::ToolCall call;
    call.callId = *callId;
    call.asksEscalation = ReaderText::contains(body, "require_escalated") ||
                          ReaderText::contains(body, "\"with_escalated_permissions\":true");
    // A patch comes either from the patch tool itself or from another call, such as a shell
    // command, whose text mentions apply_patch.
    const bool patch = qualified == "apply_patch" || ReaderText::contains(body, "apply_patch");
    // For a patch this is provisional: CodexRolloutReader::apply may set it back to false once it
    // has compared the paths with the turn's sandbox.
    call.escalated = call.asksEscalation || patch;
    // A call that asks for escalation stays escalated wherever its files lie, so its paths are not
    // collected.
    if (patch && !call.asksEscalation) call.patchPaths = patchPathsOf(payload);
    call.runsCommand = callType == "local_shell_call" || among(kCommandTools, qualified) ||
                       ReaderText::contains(body, "exec_command");
    call.at = timestampOf(line);
    call.display = DisplayTools::codexCall(qualified, std::string_view(callType),
                                           input ? std::optional<std::string_view>(*input) : std::nullopt);
    // Moved last, since the tests and the display lookup above still read the name.
    call.name = std::move(qualified);
    return call;
}

} // namespace

// For {"type":"event_msg","payload":{"type":"token_count"}} this gives "event_msg" and
// "token_count". JSON quoted inside a string doesn't match, because its quotes are preceded by
// backslashes.
std::vector<std::string> rawTypeValues(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = ReaderText::find(bytes, kTypePattern, at)) != std::string_view::npos) {
        const std::size_t start = at + kTypePattern.size();
        const std::size_t quote = bytes.find('"', start);
        if (quote == std::string_view::npos) break;
        out.push_back(Text::repairUtf8(bytes.substr(start, quote - start)));
        at = quote + 1;
    }
    return out;
}

// The end of the range is where a value begins when the pattern ends with an opening quote, which
// is how the callers here use it.
std::optional<std::pair<std::size_t, std::size_t>> firstRange(std::string_view pattern, std::string_view buffer) {
    const std::size_t at = ReaderText::find(buffer, pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return std::make_pair(at, at + pattern.size());
}

std::vector<std::string> patchFilePaths(std::string_view patch) {
    static constexpr std::array<std::string_view, 4> kHeaders{"*** Add File: ", "*** Update File: ", "*** Delete File: ",
                                                              "*** Move to: "};
    std::vector<std::string> paths;
    for (std::string_view line : splitBytes(patch, '\n')) {
        // A patch with CRLF line ends would otherwise leave the carriage return on the line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (auto header : kHeaders) {
            if (!line.starts_with(header)) continue;
            std::string path = Text::trimmed(Text::repairUtf8(line.substr(header.size())));
            if (!path.empty()) paths.push_back(std::move(path));
            // The headers exclude one another, so a line yields at most one path. A file named on
            // two lines is listed twice.
            break;
        }
    }
    return paths;
}

std::optional<double> scanTimestamp(std::string_view bytes) {
    auto range = firstRange(kTimestampPattern, bytes);
    if (!range) return std::nullopt;
    const std::size_t quote = bytes.find('"', range->second);
    // An unclosed or empty value counts as no timestamp.
    if (quote == std::string_view::npos || quote == range->second) return std::nullopt;
    return Iso8601::parse(Text::repairUtf8(bytes.substr(range->second, quote - range->second)));
}

CodexRolloutEvent CodexRolloutEvent::parse(std::string_view line) {
    // The payload's type has to be complete within these 512 bytes too: "event_msg" and
    // "response_item" are not in the relevant list themselves, so such a line passes only by its
    // payload's type.
    const std::vector<std::string> types = rawTypeValues(ReaderText::prefix(line, 512));
    bool relevant = false, output = false, tokenCount = false;
    for (const auto& t : types) {
        relevant = relevant || among(kRelevantTypes, t);
        output = output || among(kOutputTypes, t);
        tokenCount = tokenCount || t == "token_count";
    }
    if (!relevant) return Other{};

    // Comes before decoding, since an output can be very long. The call id must lie within the
    // first 4096 bytes, otherwise the line is dropped.
    if (output) {
        const std::string_view head = ReaderText::prefix(line, 4096);
        auto range = firstRange(kCallIdPattern, head);
        if (!range) return Other{};
        const std::size_t quote = head.find('"', range->second);
        if (quote == std::string_view::npos || quote == range->second) return Other{};
        ToolOutput out;
        out.callId = Text::repairUtf8(head.substr(range->second, quote - range->second));
        // A missing time doesn't drop the output; the call still has to be ended.
        out.at = scanTimestamp(ReaderText::prefix(line, 128));
        return out;
    }
    // Token counts without limits are of no use here, and this spares decoding them.
    if (tokenCount && !ReaderText::contains(ReaderText::prefix(line, 16384), kRateLimitsPattern)) return Other{};

    auto decoded = Json::decode(line);
    if (!decoded || !decoded->is_object()) return Other{};
    const nlohmann::json& root = *decoded;
    // Static, because payload below is a reference and needs an object that lasts. A missing
    // payload then reads as one without fields instead of needing a check in each branch.
    static const nlohmann::json emptyObject = nlohmann::json::object();
    const nlohmann::json* payloadMember = Json::member(root, "payload");
    const nlohmann::json& payload = payloadMember && payloadMember->is_object() ? *payloadMember : emptyObject;
    auto recordType = text(root, "type");
    if (!recordType) return Other{};

    if (*recordType == "session_meta") return sessionMeta(payload);
    if (*recordType == "turn_context") return turnContext(payload);
    if (*recordType == "event_msg") {
        auto turnId = text(payload, "turn_id");
        auto payloadType = text(payload, "type");
        if (!payloadType) return Other{};
        if (*payloadType == "task_started") return TurnStarted{turnId};
        if (*payloadType == "task_complete")
            return TurnCompleted{turnId, parseCodexErrorInfo(Json::member(payload, "error"))};
        if (*payloadType == "turn_aborted")
            return TurnAborted{turnId, text(payload, "reason"), parseCodexErrorInfo(Json::member(payload, "error"))};
        if (*payloadType == "token_count") {
            // The time comes from the outer record, not from the payload that holds the limits.
            auto limits = parseCodexRateLimits(Json::member(payload, "rate_limits"), timestampOf(root));
            if (!limits) return Other{};
            return RateLimits{*limits};
        }
        return Other{};
    }
    if (*recordType == "response_item") {
        auto callType = text(payload, "type");
        // Outputs have been returned above, so only the three call types are left to handle.
        if (!callType || (*callType != "function_call" && *callType != "custom_tool_call" &&
                          *callType != "local_shell_call"))
            return Other{};
        return toolCall(root, payload, *callType);
    }
    return Other{};
}
