#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "AgentMonitor/Limits/CodexRateLimits.h"
#include "AgentMonitor/Model/DisplayTools.h"

// One line of a Codex rollout, reduced to what tells whether the session is
// working, waiting or stopped. Lines of no interest are dropped by a byte
// prefilter before any JSON is decoded.
struct CodexRolloutEvent {
    struct SessionMeta {
        std::optional<std::string> threadId;
        std::optional<std::string> originator;
        std::optional<std::string> source;
        std::optional<std::string> parentThreadId;
        std::optional<std::string> cwd;
        bool operator==(const SessionMeta&) const = default;
    };
    struct TurnStarted {
        std::optional<std::string> turnId;
        bool operator==(const TurnStarted&) const = default;
    };
    struct TurnCompleted {
        std::optional<std::string> turnId;
        bool limitError = false;
        bool operator==(const TurnCompleted&) const = default;
    };
    struct TurnAborted {
        std::optional<std::string> turnId;
        std::optional<std::string> reason;
        bool limitError = false;
        bool operator==(const TurnAborted&) const = default;
    };
    struct RateLimits {
        CodexRateLimits limits;
        bool operator==(const RateLimits&) const = default;
    };
    struct TurnContext {
        std::optional<std::string> approvalPolicy;
        std::optional<std::string> approvalsReviewer;
        // What the turn's sandbox lets Codex do by itself: its kind
        // ("workspace-write", "read-only", "danger-full-access"), the folders
        // it may write besides `cwd`, and the turn's working folder.
        std::optional<std::string> sandboxPolicy;
        std::vector<std::string> writableRoots;
        std::optional<std::string> cwd;
        bool operator==(const TurnContext&) const = default;
    };
    struct ToolCall {
        std::string callId;
        std::string name;
        bool escalated = false;
        std::optional<double> at;
        std::optional<DisplayToolCall> display;
        bool runsCommand = false;
        // The call asks for escalated permissions itself; `escalated` without
        // it means the call applies a patch, which reaches the user only when
        // the turn's policy sends it there (see CodexRolloutReader).
        bool asksEscalation = false;
        // The files the patch names, as written in it.
        std::vector<std::string> patchPaths;
        bool operator==(const ToolCall&) const = default;
    };
    struct ToolOutput {
        std::string callId;
        std::optional<double> at;
        bool operator==(const ToolOutput&) const = default;
    };
    struct Other {
        bool operator==(const Other&) const = default;
    };

    using Value = std::variant<SessionMeta, TurnStarted, TurnCompleted, TurnAborted, RateLimits, TurnContext,
                               ToolCall, ToolOutput, Other>;
    Value value = Other{};

    CodexRolloutEvent() = default;
    template <class T> CodexRolloutEvent(T v) : value(std::move(v)) {}

    // One line without its line feed; anything unusable gives `other`.
    static CodexRolloutEvent parse(std::string_view line);

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    bool isOther() const { return is<Other>(); }
    // turnStarted, turnCompleted or turnAborted.
    bool isTurnEvent() const { return is<TurnStarted>() || is<TurnCompleted>() || is<TurnAborted>(); }

    bool operator==(const CodexRolloutEvent&) const = default;
};

// Every text that directly follows `"type":"` up to the next quote, in order;
// a value cut off by the end of the buffer is dropped.
std::vector<std::string> rawTypeValues(std::string_view bytes);

// The [begin, end) range of the first occurrence of `pattern` in `buffer`,
// relative to the buffer; none for an empty or longer pattern.
std::optional<std::pair<std::size_t, std::size_t>> firstRange(std::string_view pattern, std::string_view buffer);

// The files a patch text names on its "*** Add File: ", "*** Update File: ",
// "*** Delete File: " and "*** Move to: " lines, in order.
std::vector<std::string> patchFilePaths(std::string_view patch);

// The point in time written after `"timestamp":"` in the buffer.
std::optional<double> scanTimestamp(std::string_view bytes);
