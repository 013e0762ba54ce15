#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "AgentMonitor/Model/AgentModel.h"

// A usage limit an agent hit: which account, seen on which thread, which
// window, when it was reached and when it resets.
struct AgentLimit {
    enum class Window : std::uint8_t { fiveHour = 0, weekly = 1, other = 2 };

    AgentProvider provider = AgentProvider::claude;
    std::string threadId;
    std::string scope;
    double resetsAt = 0;
    Window window = Window::other;
    double reachedAt = 0;

    AgentLimit() = default;
    AgentLimit(AgentProvider provider, std::string threadId, std::string scope, double resetsAt, Window window,
               double reachedAt)
        : provider(provider), threadId(std::move(threadId)), scope(std::move(scope)), resetsAt(resetsAt),
          window(window), reachedAt(reachedAt) {}

    // Provider raw text, ":", scope.
    std::string account() const;

    // 300 minutes is five hours, 10080 a week; anything else (or none) is other.
    static Window windowFromMinutes(std::optional<std::int64_t> minutes);
    // Claude Code's "rateLimitType": five_hour…, seven_day… or anything with "week".
    static Window windowFromClaudeRateLimitType(std::optional<std::string_view> type);

    bool operator==(const AgentLimit&) const = default;
};

template <> struct EnumRawTexts<AgentLimit::Window> {
    static constexpr std::array<std::string_view, 3> texts{"fiveHour", "weekly", "other"};
};

template <> struct std::hash<AgentLimit> {
    std::size_t operator()(const AgentLimit& l) const noexcept;
};

// A JSON number (never a boolean) as a point in time: Unix seconds, or
// milliseconds above 1e11; zero, negatives and non-finite values give none.
std::optional<double> limitDate(const nlohmann::json* value);
