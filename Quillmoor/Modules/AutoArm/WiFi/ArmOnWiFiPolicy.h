#pragma once

// Arm on a Wi-Fi Network's decision from one reading: whether the Mac is on
// the chosen network, bridging a drop of the Wi-Fi network for a minute
// while a drop matters.

#include <optional>
#include <string>

struct ArmOnWiFiPolicy {
    // Why the condition does not hold; the raw value is also the log text.
    enum class Idle { moduleOff, noAccess, notChosen, offNetwork, asleep };
    static std::string rawValue(Idle idle);
    static std::optional<Idle> idleFromRaw(const std::string& raw);

    struct Reading {
        bool moduleOn = false;
        bool locationGranted = false;
        std::optional<std::string> chosen;
        std::optional<std::string> current;
        bool graceAllowed = false;
    };

    bool holds = false;
    std::optional<std::string> holdingFor;
    // Seconds on the monotonic clock that counts sleep.
    std::optional<double> missingSince;
    std::optional<Idle> idle = Idle::moduleOff;

    // Updates the fields; returns `holds`.
    bool evaluate(const Reading& reading, double now);

    bool operator==(const ArmOnWiFiPolicy&) const = default;
};

// A name counts when it is not empty once white space and newlines are
// trimmed from both ends; it is compared untrimmed otherwise.
bool isPresentNetworkName(const std::optional<std::string>& name);
// Exact and case-sensitive, with canonically equivalent spellings equal.
bool sameNetworkName(const std::string& a, const std::string& b);
