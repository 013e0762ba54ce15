#pragma once

// The apps busy with a long job (a download, an export, a backup) when the
// user hands work off, followed until they settle. Pure values: the hand-off
// feeds them observations and acts on the verdict.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"

struct FinishJobsApp {
    std::int32_t pid = 0;
    std::string process;  // as the power-assertion list reports it
    std::string name;     // shown to the user
    bool operator==(const FinishJobsApp&) const = default;
};

// By lower-cased name, then pid.
void sortFinishJobsApps(std::vector<FinishJobsApp>& apps);

// The distinct names in order, the first two joined with ", ", then " +"
// and the number of further names; none for no apps.
std::optional<std::string> finishJobsAppNames(const std::vector<FinishJobsApp>& apps);

namespace FinishJobsKeys {
inline const Preferences::Key<bool> enabled{"finishJobsEnabled", false};
inline const Preferences::Key<std::int64_t> graceMinutes{"finishJobsGraceMinutes", 2};
inline const Preferences::Key<std::int64_t> maxHoldMinutes{"finishJobsMaxHoldMinutes", 480};
}  // namespace FinishJobsKeys

struct FinishJobsCohort {
    struct Member {
        FinishJobsApp app;
        std::optional<double> settledAt;  // first seen without a job
        bool operator==(const Member&) const = default;
    };

    struct Verdict {
        bool holds = false;
        std::optional<double> nextCheck;  // present exactly when it holds
        std::int64_t finished = 0;
        std::int64_t holdLimitReached = 0;
        bool operator==(const Verdict&) const = default;
    };

    double handoffAt = 0;
    double grace = 120;     // after the last app settled
    double maxHold = 28800; // from the hand-off
    std::vector<Member> members;

    // One unsettled member per app.
    static FinishJobsCohort handOff(const std::vector<FinishJobsApp>& apps, double now, double grace, double maxHold);

    bool hasPendingMembers() const;
    // An app counts as still working when the list holds the same pid and
    // process; apps that are not members are not waited for.
    void observe(const std::vector<FinishJobsApp>& apps, double now);
    Verdict verdict(double now) const;

    // The grace: 1...30 min, 2 min when unset.
    static double graceSeconds(const Preferences::Defaults& defaults);
    // The longest hold: 30...720 min, 8 h when unset.
    static double maxHoldSeconds(const Preferences::Defaults& defaults);
    // The settings' writers: the nearest whole number of minutes, stored as
    // an integer (the slots keep the values inside their ranges).
    static void storeGraceMinutes(double minutes, Preferences::Defaults& defaults);
    static void storeMaxHoldMinutes(double minutes, Preferences::Defaults& defaults);

    bool operator==(const FinishJobsCohort&) const = default;
};
