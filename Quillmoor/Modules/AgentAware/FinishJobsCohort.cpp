/*
 * Decides how long handed-off apps keep the Mac awake. A cohort is made once at the hand-off, then
 * fed lists of busy apps, which set or clear each member's settle time. The verdict is worked out
 * from those times and the given clock value without changing the cohort, so observations must
 * come first for it to be current. Times are in seconds here, while the preferences hold minutes.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"

#include <cmath>

#include <algorithm>
#include <cctype>

namespace {

// Goes through unsigned char because tolower is undefined for negative values, which bytes of
// UTF-8 text can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Seconds: the longest wait before the next check while the hold lasts.
constexpr double recheckAtMost = 10;

// The key's minutes, limited to the range, in seconds (a stored 0 reads as
// the minimum; the key's default lies inside the range).
double storedMinutes(const Preferences::Defaults& defaults, const Preferences::Key<std::int64_t>& key, std::int64_t low,
                     std::int64_t high) {
    return static_cast<double>(std::clamp(defaults.value(key), low, high)) * 60;
}

}  // namespace

void sortFinishJobsApps(std::vector<FinishJobsApp>& apps) {
    std::stable_sort(apps.begin(), apps.end(), [](const FinishJobsApp& a, const FinishJobsApp& b) {
        // Names that differ in case alone compare equal here, so the pid decides their order.
        const auto la = lower(a.name), lb = lower(b.name);
        if (la != lb) return la < lb;
        return a.pid < b.pid;
    });
}

std::optional<std::string> finishJobsAppNames(const std::vector<FinishJobsApp>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps)
        if (std::find(names.begin(), names.end(), app.name) == names.end()) names.push_back(app.name);
    if (names.empty()) return std::nullopt;
    std::string text = names[0];
    if (names.size() > 1) text += ", " + names[1];
    if (names.size() > 2) text += " +" + std::to_string(names.size() - 2);
    return text;
}

FinishJobsCohort FinishJobsCohort::handOff(const std::vector<FinishJobsApp>& apps, double now, double grace,
                                           double maxHold) {
    FinishJobsCohort cohort;
    cohort.handoffAt = now;
    cohort.grace = grace;
    cohort.maxHold = maxHold;
    for (const auto& app : apps) cohort.members.push_back({app, std::nullopt});
    return cohort;
}

bool FinishJobsCohort::hasPendingMembers() const {
    return std::any_of(members.begin(), members.end(), [](const Member& m) { return !m.settledAt; });
}

void FinishJobsCohort::observe(const std::vector<FinishJobsApp>& apps, double now) {
    for (auto& member : members) {
        // Both must match, so a pid reused by another process does not pass for the member; the
        // shown name may change freely.
        const bool working = std::any_of(apps.begin(), apps.end(), [&](const FinishJobsApp& a) {
            return a.pid == member.app.pid && a.process == member.app.process;
        });
        if (working) {
            member.settledAt.reset();
        } else if (!member.settledAt) {
            // Set once per settling, so repeated observations do not push the grace back. An app
            // that works again clears it and gets a fresh time later.
            member.settledAt = now;
        }
    }
}

FinishJobsCohort::Verdict FinishJobsCohort::verdict(double now) const {
    const double deadline = handoffAt + maxHold;
    const double soon = now + recheckAtMost;
    Verdict v;
    bool working = false;
    std::optional<double> latestSettle;
    for (const auto& member : members) {
        if (member.settledAt) {
            ++v.finished;
            latestSettle = std::max(latestSettle.value_or(*member.settledAt), *member.settledAt);
        } else if (now >= deadline) {
            // Past the limit an unsettled member no longer holds, and it gives no settle time, so
            // it starts no grace.
            ++v.holdLimitReached;
        } else {
            working = true;
        }
    }
    // A working app outranks the grace of those already settled. With a limit at 1800 and now at
    // 1795, the next check is 1800, not 1805.
    if (working) {
        v.holds = true;
        v.nextCheck = std::min(deadline, soon);
    } else if (latestSettle && now < *latestSettle + grace) {
        v.holds = true;
        v.nextCheck = std::min(*latestSettle + grace, soon);
    }
    // With neither a working app nor a running grace, the verdict keeps its defaults: no hold and
    // no next check. An empty cohort ends here at once.
    return v;
}

double FinishJobsCohort::graceSeconds(const Preferences::Defaults& defaults) {
    return storedMinutes(defaults, FinishJobsKeys::graceMinutes, 1, 30);
}

double FinishJobsCohort::maxHoldSeconds(const Preferences::Defaults& defaults) {
    return storedMinutes(defaults, FinishJobsKeys::maxHoldMinutes, 30, 720);
}

void FinishJobsCohort::storeGraceMinutes(double minutes, Preferences::Defaults& defaults) {
    // Rounds to the nearest minute, halves away from zero: 7.4 is stored as 7 and 7.5 as 8.
    defaults.set(FinishJobsKeys::graceMinutes, static_cast<std::int64_t>(std::llround(minutes)));
}

void FinishJobsCohort::storeMaxHoldMinutes(double minutes, Preferences::Defaults& defaults) {
    defaults.set(FinishJobsKeys::maxHoldMinutes, static_cast<std::int64_t>(std::llround(minutes)));
}
