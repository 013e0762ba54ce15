/*
 * Reduces the agent threads to one light state and that state to an LED value, and separately
 * judges from power readings when macOS's charging display is due. decide uses the seconds from
 * greenWindow and turns to latestFinish only when no thread is waiting, working or limited.
 * AgentLightCharge needs its readings in time order, because observe compares each with what the
 * earlier ones left.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightState.h"

#include <algorithm>

#include "Platform/Preferences/Preferences.h"

const std::array<AgentLightState, 5>& AgentLightState::allCases() {
    static const std::array<AgentLightState, 5> cases{none, done, limit, working, needsYou};
    return cases;
}

std::string AgentLightState::rawValue() const {
    switch (value_) {
    case none: return "none";
    case done: return "done";
    case limit: return "limit";
    case working: return "working";
    case needsYou: return "needsYou";
    }
    return "none";
}

std::optional<AgentLightState> AgentLightState::fromRawValue(const std::string& raw) {
    for (auto state : allCases())
        if (state.rawValue() == raw) return state;
    return std::nullopt;
}

int AgentLightState::ledValue() const {
    // Indexed by the enum's declaration order, so moving or adding a case must change this table
    // too: working is 3 and gives 4.
    static constexpr int values[] = {0, 3, 5, 4, 7};
    return values[static_cast<int>(value_)];
}

std::optional<Time::Date> AgentLightState::latestFinish(const std::vector<AgentThread>& threads) {
    std::optional<double> latest;
    for (const auto& thread : threads) {
        if (thread.isSubagent || !thread.activity.isStopped()) continue;
        if (!latest || thread.since > *latest) latest = thread.since;
    }
    if (!latest) return std::nullopt;
    return Time::Date{*latest};
}

AgentLightState AgentLightState::decide(const std::vector<AgentThread>& threads, Time::Date now, double greenWindow) {
    bool waiting = false, working = false, limited = false;
    for (const auto& thread : threads) {
        if (thread.isSubagent) continue;
        if (thread.activity.isWaiting()) waiting = true;
        if (thread.activity.isRunning() && !thread.isBackgroundOnly) working = true;
        if (thread.isStoppedOnLimit()) limited = true;
    }
    // One waiting thread outranks any number of working ones, and a limit shows only when neither
    // is present.
    if (waiting) return needsYou;
    if (working) return AgentLightState::working;
    if (limited) return limit;
    // With a window of 3600 s, a finish 3599 s ago is still done; at exactly 3600 s it is none.
    const auto finish = latestFinish(threads);
    if (!finish) return none;
    // A finish stamped in the future is within the window.
    return now.sinceReferenceDate - finish->sinceReferenceDate < greenWindow ? done : none;
}

double AgentLightState::greenWindow(const Preferences::Defaults& defaults) {
    const auto minutes = std::clamp<std::int64_t>(defaults.value(agentLightGreenMinutesKey), 15, 720);
    return static_cast<double>(minutes) * 60.0;
}

bool AgentLightCharge::observe(bool battery, std::optional<int> reading, Time::Date at) {
    if (battery) {
        falling = false;
        onBattery = true;
        if (reading) percent = reading;
        return false;
    }
    // An unset onBattery doesn't equal true, so a first reading taken on the charger isn't
    // mistaken for plugging in.
    if (onBattery == true) {
        pluggedInAt = at;
        falling = false;
        onBattery = false;
        if (reading) percent = reading;
        return true;
    }
    onBattery = false;
    if (!reading) return false;
    // An equal reading leaves falling as it was: on the charger 80, 79, 79 stays falling, and a
    // following 80 clears it.
    if (percent && *percent != *reading) falling = *reading < *percent;
    percent = reading;
    return false;
}

bool AgentLightCharge::showsCharge(Time::Date at) const {
    if (falling) return true;
    return pluggedInAt && at.sinceReferenceDate < pluggedInAt->sinceReferenceDate + plugInDisplaySeconds;
}

// Covers the plug-in display only. A falling charge has no known end, so showsCharge can be true
// while this is absent.
std::optional<Time::Date> AgentLightCharge::chargeShownUntil(Time::Date at) const {
    if (!pluggedInAt) return std::nullopt;
    const Time::Date until{pluggedInAt->sinceReferenceDate + plugInDisplaySeconds};
    if (until.sinceReferenceDate > at.sinceReferenceDate) return until;
    return std::nullopt;
}
