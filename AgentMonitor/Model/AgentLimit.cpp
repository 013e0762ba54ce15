/*
 * Builds the account key under which limits are grouped, and turns limit data read from outside
 * into a window and a reset time. Unrecognised input falls back to the other window or to no date.
 */
#include "AgentMonitor/Model/AgentLimit.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "AgentMonitor/Support/TimeBase.h"

std::string AgentLimit::account() const {
    std::string out(rawValue(provider));
    // No provider raw text contains a colon, so the first one always ends the provider part.
    out += ':';
    out += scope;
    return out;
}

AgentLimit::Window AgentLimit::windowFromMinutes(std::optional<std::int64_t> minutes) {
    if (minutes == 300) return Window::fiveHour;
    if (minutes == 10080) return Window::weekly;
    return Window::other;
}

AgentLimit::Window AgentLimit::windowFromClaudeRateLimitType(std::optional<std::string_view> type) {
    if (!type) return Window::other;
    std::string lower(*type);
    // Lowers ASCII letters only, independent of locale, so "Seven_Day_x" still matches seven_day
    // below.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.starts_with("five_hour")) return Window::fiveHour;
    if (lower.starts_with("seven_day")) return Window::weekly;
    if (lower.find("week") != std::string::npos) return Window::weekly;
    return Window::other;
}

std::size_t std::hash<AgentLimit>::operator()(const AgentLimit& l) const noexcept {
    std::size_t h = std::hash<int>()(static_cast<int>(l.provider));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(l.threadId));
    mix(std::hash<std::string>()(l.scope));
    mix(std::hash<double>()(l.resetsAt));
    mix(std::hash<std::string_view>()(rawValue(l.window)));
    mix(std::hash<double>()(l.reachedAt));
    return h;
}

std::optional<double> limitDate(const nlohmann::json* value) {
    if (!value || !value->is_number()) return std::nullopt;  // booleans are not numbers here
    const double v = value->get<double>();
    if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
    // 1700000000 stays as seconds; 1700000000000 is above 1e11 and is divided down to the same
    // 1700000000.
    const double seconds = v > 1e11 ? v / 1000.0 : v;
    return AgentTime::fromUnix(seconds);
}
