#pragma once

// Agent Light's pure decisions: which of five states the agents are in, how
// long "done" stays green, which LED value each state asks for, and when the
// light is left to macOS's charging display. No system access.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "Platform/Time/Clock.h"


inline const Preferences::Key<std::int64_t> agentLightGreenMinutesKey{"agentLightGreenMinutes", 60};

class AgentLightState {
public:
    // Declared in the order of the LED table.
    enum Case { none, done, limit, working, needsYou };

    constexpr AgentLightState(Case value = none) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<AgentLightState, 5>& allCases();
    static std::optional<AgentLightState> fromRawValue(const std::string& raw);
    std::string rawValue() const;
    // 0 gives the light back to macOS; 3 green, 4 amber, 5 a few amber
    // blinks, 7 blinking amber.
    int ledValue() const;

    static AgentLightState decide(const std::vector<AgentThread>& threads, Time::Date now, double greenWindow);
    // The latest `since` among the stopped top-level threads.
    static std::optional<Time::Date> latestFinish(const std::vector<AgentThread>& threads);
    // Seconds: 60 minutes without a stored value, else 15 to 720 minutes.
    static double greenWindow(const Preferences::Defaults& defaults);

private:
    Case value_;
};

// The power readings that decide whether macOS's charging display is due.
struct AgentLightCharge {
    std::optional<Time::Date> pluggedInAt;
    bool falling = false;
    std::optional<bool> onBattery;
    std::optional<int> percent;

    static constexpr double plugInDisplaySeconds = 5.0;

    // True when this reading is the move from battery to the charger.
    bool observe(bool onBattery, std::optional<int> percent, Time::Date at);
    bool showsCharge(Time::Date at) const;
    std::optional<Time::Date> chargeShownUntil(Time::Date at) const;

    bool operator==(const AgentLightCharge&) const = default;
};
