// Watches that the Mac really sleeps after a disarm with the lid closed.

#include <cmath>
#include <unistd.h>

#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/DiagnosticLog.h"

// The two counters come in nanoseconds and are divided so that all three fields are in seconds:
// 2500000000 becomes 2.5.
SleepAfterDisarmWatch::Clocks AppDelegate::readClocks() {
    SleepAfterDisarmWatch::Clocks clocks;
    clocks.wall = Time::now().sinceReferenceDate;
    clocks.awake = static_cast<double>(Time::awakeNanos()) / 1e9;
    clocks.continuous = static_cast<double>(Time::continuousNanos()) / 1e9;
    return clocks;
}

void AppDelegate::startSleepAfterDisarmWatch(bool owed, bool pausing) {
    (void)pausing;
    const bool lidClosed = readLidClosed().value_or(false);
    // A real external display means no watch; built-in and placeholder ones do not count, and an
    // unreadable display list does not stop the watch. These early returns leave
    // sleepWatchOwedAfterRestore as it was: it is cleared only once a watch starts.
    if (auto displays = OnlineDisplay::current()) {
        for (const auto& d : *displays) {
            if (!d.isBuiltIn && !d.isPlaceholder()) return;
        }
    }
    if (!owed || !lidClosed) return;
    sleepWatchOwedAfterRestore = false;
    // A second start replaces the earlier baseline and its timer, so the 30 seconds count from the
    // latest disarm.
    sleepAfterDisarmWatch.start = readClocks();
    sleepAfterDisarmTimer.cancel();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    sleepAfterDisarmTimer = Dispatch::Timer::once(Dispatch::Queue::main(), 30.0, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->sleepAfterDisarmTimer.cancel();
        // Fresh clocks are compared with the baseline. A watch cancelled or settled meanwhile
        // yields noWatch and reports nothing.
        const auto outcome = s->sleepAfterDisarmWatch.sleptSince(readClocks());
        if (outcome.kind != SleepAfterDisarmWatch::Outcome::Case::noWatch) s->sleepAfterDisarmCheck(outcome);
    });
    DiagnosticLog::log("sleep after disarm: watching for 30 s");
}

void AppDelegate::cancelSleepAfterDisarmWatch(const std::string& reason) {
    if (!sleepAfterDisarmWatch.isPending()) return;
    sleepAfterDisarmWatch.start.reset();
    sleepAfterDisarmTimer.cancel();
    DiagnosticLog::log("sleep after disarm: watch cancelled (" + reason + ")");
}

// Reached from the timer and from systemPowerEvent, which passes slept with the measured seconds.
// Only didNotSleep goes on to look for what held the Mac awake and to notify the user.
void AppDelegate::sleepAfterDisarmCheck(const SleepAfterDisarmWatch::Outcome& outcome) {
    if (outcome.kind == SleepAfterDisarmWatch::Outcome::Case::slept) {
        DiagnosticLog::log("sleep after disarm: slept after disarm (" + std::to_string(std::lround(outcome.awakeSeconds)) + " s)");
        return;
    }
    if (outcome.kind != SleepAfterDisarmWatch::Outcome::Case::didNotSleep) return;
    std::vector<BagCheckAssertion> holders;
    std::map<int32_t, IOKit::CFValue> byPID;
    // If the assertions cannot be read, holders stays empty and the report still goes out, with
    // "none named" in the log. JSON object keys are strings, so process 412 is filed under "412".
    if (IOKit::IOPMCopyAssertionsByProcess(&byPID) == IOKit::kIOReturnSuccess) {
        nlohmann::json dict = nlohmann::json::object();
        for (const auto& [pid, list] : byPID) dict[std::to_string(pid)] = list;
        holders = BagCheckAssertion::holders(dict);
    }
    const bool onBattery = isOnBatteryPower();
    const auto names = SleepAfterDisarmWatch::blockerNames(
        SleepAfterDisarmWatch::sleepBlockers(holders, onBattery, static_cast<int32_t>(::getpid())));
    bool sleepDisabled = false;
    if (quillmoor) {
        auto value = IOKit::IORegistryEntryCreateCFProperty(quillmoor->rootDomain(), IOKit::kIOPMSleepDisabledKey);
        // A missing or non-boolean property counts as sleep not being disabled.
        sleepDisabled = value && value->is_boolean() && value->get<bool>();
    }
    std::string joined;
    for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
    DiagnosticLog::log(std::string("sleep after disarm: could not sleep (sleep disabled ") + (sleepDisabled ? "true" : "false") +
                       ", holders: " + (names.empty() ? "none named" : joined) + ")");
    postLocalizedNotification("com.orvane.quillmoor.couldNotSleep", "Quillmoor turned off",
                              SleepAfterDisarmWatch::couldNotSleepMessage(names, sleepDisabled));
}
