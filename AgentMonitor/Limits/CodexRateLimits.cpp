/*
 * Turns the rate-limit JSON of Codex events into windows and decides which window is holding the
 * account back. The parser fills the record that the member functions later query: limitingWindow
 * picks the most relevant window regardless of the current time, and activeLimit accepts only one
 * whose reset is still ahead. Two separate helpers recognise limit errors and derive the Codex
 * home from a rollout path.
 */
#include "AgentMonitor/Limits/CodexRateLimits.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"

namespace {
// Numbers, with booleans counting as 1 and 0 as the platform reader gives them.
std::optional<double> looseNumber(const nlohmann::json* v) {
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    return std::nullopt;
}

bool reached(const CodexRateLimits::Window& w) { return w.usedPercent && *w.usedPercent >= 100; }
}  // namespace

std::optional<CodexRateLimits> parseCodexRateLimits(const nlohmann::json* value, std::optional<double> eventTime) {
    if (!value || !value->is_object()) return std::nullopt;
    CodexRateLimits out;
    // Primary is stored first, and limitingWindow relies on that order when it takes the first
    // match.
    for (const char* slot : {"primary", "secondary"}) {
        const auto* w = Json::member(*value, slot);
        if (!w || !w->is_object()) continue;
        CodexRateLimits::Window window;
        window.slot = slot;
        // limitDate rejects booleans on its own.
        window.resetsAt = limitDate(Json::member(*w, "resets_at"));
        if (!window.resetsAt) {
            auto in = looseNumber(Json::member(*w, "resets_in_seconds"));
            // A relative reset needs the event's time: an event at 1000 with 300 seconds to go
            // resets at 1300. Without that time the window has no reset.
            if (in && std::isfinite(*in) && *in >= 0 && eventTime) window.resetsAt = *eventTime + *in;
        }
        if (auto p = looseNumber(Json::member(*w, "used_percent")); p && std::isfinite(*p)) window.usedPercent = *p;
        if (auto m = looseNumber(Json::member(*w, "window_minutes"))) window.minutes = Json::truncatedInt64(*m);
        // The window is kept even if none of its fields could be read, so the record still counts
        // as readable.
        out.windows.push_back(std::move(window));
    }
    // An empty type is treated as absent, because isReached takes any stored type as proof of a
    // reached limit.
    if (auto t = Json::string(Json::member(*value, "rate_limit_reached_type")); t && !t->empty()) out.reachedType = t;
    if (auto id = Json::string(Json::member(*value, "limit_id")); id && !id->empty()) out.limitId = id;
    out.at = eventTime;
    return out;
}

bool CodexRateLimits::isReached() const {
    if (reachedType) return true;
    for (const auto& w : windows)
        if (reached(w)) return true;
    return false;
}

std::optional<CodexRateLimits::Window> CodexRateLimits::limitingWindow() const {
    std::vector<const Window*> candidates;
    // Windows without a reset time are left out, so the dereferences below are valid. The pointers
    // refer to the member vector, and the result is returned as a copy.
    for (const auto& w : windows)
        if (w.resetsAt) candidates.push_back(&w);
    if (reachedType) {
        const std::string type = Text::asciiLowercased(*reachedType);
        for (const auto* w : candidates)
            if (type.find(w->slot) != std::string::npos) return *w;
        // A week is 7 * 24 * 60 = 10080 minutes and five hours are 300. If no window has that
        // length, the choice falls through to the percentages.
        if (type.find("week") != std::string::npos)
            for (const auto* w : candidates)
                if (w->minutes == 10080) return *w;
        if (type.find("five") != std::string::npos)
            for (const auto* w : candidates)
                if (w->minutes == 300) return *w;
    }
    const Window* pick = nullptr;
    // Among full windows the latest reset wins, since the account stays blocked until then: with
    // resets at 500 and 900, the one at 900 is chosen.
    for (const auto* w : candidates)
        if (reached(*w) && (!pick || *w->resetsAt > *pick->resetsAt)) pick = w;
    if (pick) return *pick;
    if (candidates.empty()) return std::nullopt;
    pick = candidates.front();
    // With no full window, the highest percentage wins and a tie goes to the later reset. A
    // missing percentage counts as 0.
    for (const auto* w : candidates) {
        const double p = w->usedPercent.value_or(0), best = pick->usedPercent.value_or(0);
        if (best < p || (best == p && *pick->resetsAt < *w->resetsAt)) pick = w;
    }
    return *pick;
}

std::optional<CodexRateLimits::Window> CodexRateLimits::activeLimit(double now) const {
    const Window* pick = nullptr;
    for (const auto& w : windows)
        if (w.resetsAt && *w.resetsAt > now && reached(w) && (!pick || *w.resetsAt > *pick->resetsAt)) pick = &w;
    if (pick) return *pick;
    // Covers a record that names a reached limit while no window with a future reset shows 100
    // percent. Either way, a returned window has a reset later than now.
    if (reachedType) {
        auto limiting = limitingWindow();
        if (limiting && limiting->resetsAt && *limiting->resetsAt > now) return limiting;
    }
    return std::nullopt;
}

bool parseCodexErrorInfo(const nlohmann::json* value) {
    if (!value || !value->is_object()) return false;
    const auto* info = Json::member(*value, "codex_error_info");
    std::vector<std::string> entries;
    // The error is either a plain string or an object whose keys are the names to test.
    if (info && info->is_string()) entries.push_back(info->get<std::string>());
    else if (info && info->is_object())
        for (const auto& item : info->items()) entries.push_back(item.key());
    for (auto& e : entries) {
        std::string folded = Text::asciiLowercased(e);
        // Dropping case and underscores makes "usage_limit_reached" and "UsageLimitReached" the
        // same text.
        std::erase(folded, '_');
        if (folded.find("usagelimit") != std::string::npos || folded.find("ratelimit") != std::string::npos) return true;
    }
    return false;
}

std::string codexHome(std::string_view rolloutPath) {
    const auto at = rolloutPath.rfind("/sessions/");
    if (at != std::string_view::npos) return std::string(rolloutPath.substr(0, at));
    // As the platform removes a last path component.
    std::string_view p = rolloutPath;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    // Without a sessions folder the parent is used: "/a/b/c.jsonl" gives "/a/b", "/c.jsonl" gives
    // "/", and a bare file name gives an empty string.
    const auto slash = p.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(p.substr(0, slash));
}
