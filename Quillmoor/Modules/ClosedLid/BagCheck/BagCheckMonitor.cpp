/*
 * Follows a closed Mac and reports when it stayed awake though it should have slept. Closing the
 * lid starts a fresh tracker and a repeating timer, each tick feeds one sample to the tracker, and
 * opening the lid takes the incident out and reports it. Turning the module off drops the period
 * without a report. The second half posts the notification and reads the live sample from the
 * system.
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/IOKit/PowerSources.h"
#include "Quillmoor/Arming/DurationText.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"

// The constructor is private, which std::make_shared cannot call. The monitor must be owned by a
// shared_ptr, since startTimer relies on weak_from_this.
std::shared_ptr<BagCheckMonitor> BagCheckMonitor::make(Environment env, int32_t ownPID) {
    return std::shared_ptr<BagCheckMonitor>(new BagCheckMonitor(std::move(env), ownPID));
}

// A second close without an opening between them starts over: the old tracker and any incident in
// it are discarded and the timer is replaced.
void BagCheckMonitor::lidClosed() {
    if (!env.moduleEnabled()) return;
    const BagCheckSample sample = env.sample();
    reset();
    tracker.isTracking = true;
    // The first sample of a period cannot open an incident.
    (void)tracker.step(sample);
    startTimer();
}

void BagCheckMonitor::startTimer() {
    timer.cancel();
    // The monitor owns the timer, so a strong pointer in its handler would form a cycle and keep
    // both alive.
    std::weak_ptr<BagCheckMonitor> weak = weak_from_this();
    timer = Dispatch::Timer::repeating(
        Dispatch::Queue::main(), sampleInterval,
        [weak] {
            if (auto self = weak.lock()) self->tick();
        },
        sampleTolerance);
}

// Checks the switch on each tick, so a module turned off during a period stops here even if no one
// called stopIfModuleOff. The log line is written only when the tracker's step returns true; the
// report waits for the lid to open.
void BagCheckMonitor::tick() {
    if (!env.moduleEnabled()) {
        stopIfModuleOff();
        return;
    }
    const BagCheckSample sample = env.sample();
    if (!tracker.step(sample)) return;
    // An unreadable wake state is logged as unknown and not taken for a dark wake.
    const char* wake = !sample.fullWake ? "unknown" : (*sample.fullWake ? "full" : "dark");
    env.log(std::string("bag check: closed Mac still awake while not armed (") + wake + " wake); recording");
}

// Called by the tick and by the runtime's switch watcher. With nothing tracked and no timer it
// leaves the state alone.
void BagCheckMonitor::stopIfModuleOff() {
    if (env.moduleEnabled()) return;
    if (tracker.isTracking || hasTimer()) {
        timer.cancel();
        reset();
    }
}

// The timer is cancelled before any early return, so no tick follows an opening. With the module
// off the period is thrown away unreported.
void BagCheckMonitor::lidOpened() {
    timer.cancel();
    if (!env.moduleEnabled()) {
        reset();
        return;
    }
    const BagCheckSample sample = env.sample();
    std::optional<BagCheckIncident> incident;
    if (tracker.isTracking) {
        // The time up to the opening counts too.
        (void)tracker.step(sample);
        // Copied out before the reset, which replaces the tracker and the incident in it. A second
        // opening in a row then finds nothing to report.
        incident = tracker.incident;
        reset();
    }
    if (!incident) return;
    // The cast cuts off the fraction: 659 seconds are logged as 10 minutes.
    env.log("bag check: awake " + std::to_string(static_cast<long long>(incident->awakeSeconds / 60.0)) +
            " min with the lid closed, " + std::to_string(incident->holders.size()) + " holder(s), sleep disabled " +
            (incident->sleepDisabled ? "true" : "false"));
    env.report(*incident);
}

// ---- the notification

std::string bagCheckNotificationTitle(const BagCheckIncident& incident) {
    return localizedFormat("Your Mac stayed awake for %@ with the lid closed", {durationText(incident.awakeSeconds)});
}

void postBagCheckNotification(const BagCheckIncident& incident) {
    auto center = notificationCenter();
    if (!center) return;
    // The identifier serves as the category too, which is how BagCheckRuntime recognises the
    // response.
    const Notifications::Request request{bagCheckNotificationID, bagCheckNotificationTitle(incident), incident.reportText(),
                                         bagCheckNotificationID};
    // The status arrives through a callback, so the lambda holds its own copies of the center and
    // the request.
    center->getAuthorizationStatus([center, request](Notifications::AuthorizationStatus status) {
        deliverNotification(status, center, request);
    });
}

// ---- the live sample

namespace {

// A missing property or one that is not a boolean reads as false.
bool boolProperty(IOKit::io_registry_entry_t root, const char* key) {
    auto value = IOKit::IORegistryEntryCreateCFProperty(root, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Tests the graphics bit: set means a full wake, clear a dark one. A missing, non-integer or
// negative value gives none. Unsigned values are read as such, since a large one would not fit
// int64_t.
std::optional<bool> readFullWake(IOKit::io_registry_entry_t root) {
    auto value = IOKit::IORegistryEntryCreateCFProperty(root, IOKit::kIOPMSystemCapabilitiesKey);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return (value->get<uint64_t>() & IOKit::kIOPMSystemCapabilityGraphics) != 0;
    const auto signedValue = value->get<int64_t>();
    if (signedValue < 0) return std::nullopt;
    return (static_cast<uint64_t>(signedValue) & IOKit::kIOPMSystemCapabilityGraphics) != 0;
}

// An unknown power source counts as not on battery.
bool providingBatteryPower() {
    auto info = IOKit::IOPSCopyPowerSourcesInfo();
    if (!info) return false;
    auto type = IOKit::IOPSGetProvidingPowerSourceType(*info);
    return type && *type == IOKit::kIOPSBatteryPowerValue;
}

// Process identifiers become text because JSON object keys are strings: 501 turns into "501". If
// the system call fails, the sample simply has no holders.
std::vector<BagCheckAssertion> assertionsByProcess() {
    std::map<int32_t, IOKit::CFValue> byPID;
    if (IOKit::IOPMCopyAssertionsByProcess(&byPID) != IOKit::kIOReturnSuccess) return {};
    nlohmann::json dict = nlohmann::json::object();
    for (const auto& [pid, list] : byPID) dict[std::to_string(pid)] = list;
    return BagCheckAssertion::holders(dict);
}

}  // namespace

// Collects one reading of everything the tracker judges. The caller supplies armed and
// restorePending, which come from the module host and not from the registry entry.
BagCheckSample BagCheckSample::current(IOKit::io_registry_entry_t root, bool armed, bool restorePending) {
    BagCheckSample sample;
    sample.fullWake = readFullWake(root);
    sample.wall = Time::now();
    // Both clocks go from nanoseconds to seconds: 1500000000 becomes 1.5.
    sample.awake = static_cast<double>(Time::awakeNanos()) / 1e9;
    sample.continuous = static_cast<double>(Time::continuousNanos()) / 1e9;
    // Either sign is enough: an external display online or the registry's DesktopMode flag.
    sample.docked = OnlineDisplay::externalDisplayOnline() || boolProperty(root, "DesktopMode");
    sample.battery = internalBatteryPercent();
    sample.onBattery = providingBatteryPower();
    sample.sleepDisabled = boolProperty(root, IOKit::kIOPMSleepDisabledKey);
    sample.assertions = assertionsByProcess();
    sample.armed = armed;
    sample.restorePending = restorePending;
    return sample;
}
