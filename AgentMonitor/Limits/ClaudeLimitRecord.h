#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "AgentMonitor/Model/AgentLimit.h"

// A usage-limit record in a Claude Code transcript.
struct ClaudeLimitRecord {
    double resetsAt = 0;
    AgentLimit::Window window = AgentLimit::Window::other;
    std::optional<double> reachedAt;

    bool operator==(const ClaudeLimitRecord&) const = default;

    // The outcome of reading one line: a usable record, not a limit record, or
    // a line that claims to be one but cannot be used.
    struct Result;

    // The bytes of one transcript line, without its line end.
    static Result parse(std::string_view line);
    // "error":"rate_limit", compact, searched within the first 16384 bytes.
    static std::string_view marker();
};

struct ClaudeLimitRecord::Result {
    enum class Case { limit, none, unreadable };
    Case kind = Case::none;
    std::optional<ClaudeLimitRecord> record;  // present for `limit`

    static Result none() { return {}; }
    static Result unreadable() { return {Case::unreadable, std::nullopt}; }
    static Result limit(ClaudeLimitRecord r) { return {Case::limit, r}; }
    bool operator==(const Result&) const = default;
};
