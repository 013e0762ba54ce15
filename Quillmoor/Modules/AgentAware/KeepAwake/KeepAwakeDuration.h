#pragma once

// The choices of Keep Awake: how long a session lasts and how the menu
// writes it, whether the screen may sleep, the lengths the menu offers, and
// how long handed-off agents hold a "while agents work" session.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Summary/AgentCohort.h"
#include "AgentMonitor/Summary/HoldPolicy.h"
#include "Platform/Preferences/Preferences.h"

// The module's preferences, declared once.
namespace KeepAwakeKeys {
inline const Preferences::Key<bool> enabled{"keepAwakeEnabled", false};
inline const Preferences::Key<Preferences::Array> lengths{
    "keepAwakeLengths", Preferences::Array{Preferences::Value(60), Preferences::Value(120), Preferences::Value(240)}};
inline const Preferences::Key<std::string> screen{"keepAwakeScreen", "staysOn"};
}  // namespace KeepAwakeKeys

struct KeepAwakeDuration {
    enum class Case { timed, indefinitely, whileAgentsWork };
    Case kind = Case::indefinitely;
    std::int64_t minutes = 0;  // timed only, at least 1

    static KeepAwakeDuration timed(std::int64_t minutes) { return {Case::timed, minutes}; }
    static KeepAwakeDuration indefinitely() { return {Case::indefinitely, 0}; }
    static KeepAwakeDuration whileAgentsWork() { return {Case::whileAgentsWork, 0}; }

    // "indefinitely", "whileAgentsWork" or a positive whole number of
    // minutes followed by "m" ("90m"); anything else is none.
    static std::optional<KeepAwakeDuration> fromToken(const std::string& token);
    std::string token() const;

    // "keepAwakeLengths" brought into 15...720, deduplicated, ascending, at
    // most five; 60, 120, 240 when nothing usable is stored.
    static std::vector<std::int64_t> lengths(const Preferences::Defaults& defaults);
    // Indefinitely, then each length.
    static std::vector<KeepAwakeDuration> menuChoices(const Preferences::Defaults& defaults);

    bool operator==(const KeepAwakeDuration&) const = default;
};

enum class KeepAwakeScreen : std::uint8_t { staysOn, canSleep };

namespace KeepAwakeScreens {
const char* rawValue(KeepAwakeScreen screen);  // "staysOn", "canSleep"
std::optional<KeepAwakeScreen> fromRaw(const std::string& raw);
// "keepAwakeScreen": exactly "canSleep" is canSleep, anything else staysOn.
KeepAwakeScreen stored(const Preferences::Defaults& defaults);
}  // namespace KeepAwakeScreens

// The agents followed by a "while agents work" session.
struct KeepAwakeAgentHold {
    struct Verdict {
        bool holds = false;
        std::optional<double> nextCheck;  // seconds since 2001
        std::string reason;               // for the log
        bool operator==(const Verdict&) const = default;
    };

    AgentCohort cohort;

    // Up to 4 hours a thread, stale after 30 minutes without evidence,
    // background-only work does not count, every wait and uncertainty does.
    static const HoldPolicy& policy();
    // The hold policy's decision, plus 120 s of grace after the last member
    // ended, never past 4 hours after the hand-off.
    Verdict verdict(double now) const;

    bool operator==(const KeepAwakeAgentHold&) const = default;
};
