#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The rate-limit state Codex writes into its rollouts.
struct CodexRateLimits {
    struct Window {
        std::string slot;  // "primary" or "secondary"
        std::optional<double> usedPercent;
        std::optional<std::int64_t> minutes;
        std::optional<double> resetsAt;
        bool operator==(const Window&) const = default;
    };

    std::vector<Window> windows;
    std::optional<std::string> reachedType;
    std::optional<double> at;
    std::optional<std::string> limitId;

    // At least one window.
    bool isReadable() const { return !windows.empty(); }
    // No limit id, or the account's own "codex".
    bool isAccountLimit() const { return !limitId || *limitId == "codex"; }
    bool isReached() const;
    std::optional<Window> limitingWindow() const;
    std::optional<Window> activeLimit(double now) const;

    bool operator==(const CodexRateLimits&) const = default;
};

// The "rate_limits" member of a token-count event, with the event's time.
std::optional<CodexRateLimits> parseCodexRateLimits(const nlohmann::json* value, std::optional<double> eventTime);
// Whether an event's "error" member names a usage or rate limit.
bool parseCodexErrorInfo(const nlohmann::json* value);
// The Codex home of a rollout: the path before its last "/sessions/", else its folder.
std::string codexHome(std::string_view rolloutPath);
