/*
 * Decides after a disarm whether the Mac slept, and if not, which power assertions to name as the
 * cause. sleptSince compares two clocks, one of which stops during sleep, and uses up the stored
 * start. The holders that sleepBlockers keeps can go to blockerNames, and those names to
 * couldNotSleepMessage. isExternalSleepInterruption stands apart: it works from its inputs alone
 * and judges whether another program asked for a sleep.
 */
#include "Quillmoor/Arming/SleepAfterDisarmWatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace {
std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

SleepAfterDisarmWatch::Outcome SleepAfterDisarmWatch::sleptSince(const Clocks& now) {
    if (!start) return {};
    const Clocks s = *start;
    // Cleared before the verdict, so a second call answers noWatch whatever the first one found.
    start.reset();
    const double awakeDelta = now.awake - s.awake;
    // Time asleep is what the continuous clock gained beyond the awake one: from 100 and 500 to
    // 130 and 533.1 is 33.1 - 30 = 3.1 s. The wall clock plays no part, so setting the time can't
    // change the answer.
    const double asleep = (now.continuous - s.continuous) - awakeDelta;
    if (asleep > 3.0) {
        return {Outcome::Case::slept, (std::isnan(awakeDelta) || awakeDelta < 0) ? 0.0 : awakeDelta};
    }
    return {Outcome::Case::didNotSleep, 0};
}

std::vector<BagCheckAssertion> SleepAfterDisarmWatch::sleepBlockers(const std::vector<BagCheckAssertion>& holders,
                                                                    bool onBattery, int32_t ownPID) {
    static const std::set<std::string> ignored{"dasd", "nsurlsessiond", "powerd", "WindowServer"};
    std::vector<BagCheckAssertion> kept;
    for (const auto& h : holders) {
        if (h.pid == ownPID || ignored.count(h.process)) continue;
        // A system sleep type counts on the charger, but on battery only with appliesOnBattery; a
        // background type counts on either.
        const bool counts = (h.appliesOnLidClose && BagCheckAssertion::isLidCloseType(h.type)) ||
                            BagCheckAssertion::isBackgroundType(h.type) ||
                            (BagCheckAssertion::isSystemSleepType(h.type) && (!onBattery || h.appliesOnBattery));
        if (counts) kept.push_back(h);
    }
    std::vector<BagCheckAssertion> foreground;
    for (const auto& h : kept) {
        if (!BagCheckAssertion::isBackgroundType(h.type)) foreground.push_back(h);
    }
    // Background holders are returned only when nothing else was kept, so they never stand beside
    // a foreground one.
    return foreground.empty() ? kept : foreground;
}

std::vector<std::string> SleepAfterDisarmWatch::blockerNames(std::vector<BagCheckAssertion> holders) {
    // Case is ignored for the order, and the pid settles equal names, so the list doesn't depend
    // on the order of the input.
    std::stable_sort(holders.begin(), holders.end(), [](const BagCheckAssertion& a, const BagCheckAssertion& b) {
        const auto la = lower(a.process), lb = lower(b.process);
        if (la != lb) return la < lb;
        return a.pid < b.pid;
    });
    std::vector<std::string> names;
    for (const auto& h : holders) {
        std::string name = h.process.empty() ? "pid " + std::to_string(h.pid) : h.process;
        // Duplicates are matched exactly: two Xcode processes give one name, while alpha and Alpha
        // both stay.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

std::string SleepAfterDisarmWatch::couldNotSleepMessage(const std::vector<std::string>& names, bool sleepDisabled) {
    if (sleepDisabled) return localized("Your Mac could not sleep: sleep is turned off on this Mac.");
    if (names.empty()) return localized("Your Mac could not sleep. macOS didn't report what kept it awake.");
    if (names.size() == 1) return localizedFormat("Your Mac could not sleep: %@ is keeping it awake.", {names[0]});
    std::vector<std::string> items{names[0], names[1]};
    // Three or more: the first two names, then "N more", as one list.
    if (names.size() > 2) items.push_back(localizedFormat("%d more", {static_cast<long>(names.size() - 2)}));
    const std::string list = localizedList(items);
    return localizedFormat("Your Mac could not sleep: %@ are keeping it awake.", {list});
}

bool isExternalSleepInterruption(const SleepInterruptionInputs& in) {
    if (!in.armed || !in.record.reason) return false;
    if (lower(trimmed(*in.record.reason)) != "software sleep") return false;
    if (!in.record.requesterPID || *in.record.requesterPID < 1 || *in.record.requesterPID == in.ownPID) return false;
    const int32_t pid = *in.record.requesterPID;
    // A sleep that follows the application's own display sleep run is not foreign. The pid alone
    // doesn't prove that, as pids are reused, so the run must also be 0 to 15 s old, both ends
    // included.
    if (in.lastDisplaySleepRequest && in.lastDisplaySleepRequest->pid == pid) {
        const double age = in.now - in.lastDisplaySleepRequest->launchedAt;
        if (age >= 0 && age <= 15) return false;
    }
    if (in.requesterBundleID) {
        // These would fail the com.apple. test below, yet they act on behalf of a user's script or
        // shortcut.
        static const std::set<std::string> automation{"com.apple.Automator", "com.apple.ScriptEditor2",
                                                      "com.apple.Shortcuts", "com.apple.shortcuts",
                                                      "com.apple.systemevents"};
        if (automation.count(*in.requesterBundleID)) return true;
        // A known bundle ID settles the matter here; the path is looked at only without one.
        return !startsWith(*in.requesterBundleID, "com.apple.");
    }
    if (in.requesterPath) {
        const auto& p = *in.requesterPath;
        if (p == "/usr/bin/pmset" || p == "/usr/bin/osascript") return true;
        return !(startsWith(p, "/System/") || startsWith(p, "/usr/libexec/"));
    }
    return true;
}
