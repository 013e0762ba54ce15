#pragma once

// Tells, after a disarm with the lid closed, whether the Mac really slept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Quillmoor/Arming/BagCheckAssertion.h"

struct SleepAfterDisarmWatch {
    struct Clocks {
        double wall = 0;        // seconds since the 2001 reference date
        double awake = 0;       // seconds; stops while the Mac sleeps
        double continuous = 0;  // seconds; runs through sleep
        bool operator==(const Clocks&) const = default;
    };

    struct Outcome {
        enum class Case { noWatch, didNotSleep, slept };
        Case kind = Case::noWatch;
        double awakeSeconds = 0;  // slept only
        bool operator==(const Outcome&) const = default;
    };

    std::optional<Clocks> start;

    bool isPending() const { return start.has_value(); }

    // Consumes the watch; slept when more than 3 s passed asleep.
    Outcome sleptSince(const Clocks& now);

    static std::vector<BagCheckAssertion> sleepBlockers(const std::vector<BagCheckAssertion>& holders,
                                                        bool onBattery, int32_t ownPID);
    static std::vector<std::string> blockerNames(std::vector<BagCheckAssertion> holders);
    static std::string couldNotSleepMessage(const std::vector<std::string>& names, bool sleepDisabled);
};

// The application's own last "pmset displaysleepnow" run.
struct DisplaySleepRequest {
    int32_t pid = 0;
    double launchedAt = 0;  // seconds since the 2001 reference date
    bool operator==(const DisplaySleepRequest&) const = default;

    // What the root power domain reports about the last sleep request.
    struct Record {
        std::optional<std::string> reason;
        std::optional<int32_t> requesterPID;
        std::optional<std::string> sleepWakeUUID;
    };
};

// Whether a will-sleep during an armed session was another program's
// software sleep, which interrupts the closed-lid part of the session.
struct SleepInterruptionInputs {
    bool armed = false;
    DisplaySleepRequest::Record record;
    int32_t ownPID = 0;
    std::optional<std::string> requesterBundleID;
    std::optional<std::string> requesterPath;
    std::optional<DisplaySleepRequest> lastDisplaySleepRequest;
    double now = 0;
};
bool isExternalSleepInterruption(const SleepInterruptionInputs& in);
