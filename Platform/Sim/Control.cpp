/*
 * Changes the simulated Mac's stored state by hand: hardware settings, displays, sleep and wake,
 * passing time, reboots and injected failures. A typical change checks its arguments, answers
 * `unchanged` when the state already matches, writes a trace line and edits the state, inside one
 * transaction started by `run`. Functions that return more than a Result, such as a display's id
 * or the reason a sleep was refused, call `transact` themselves and carry the answer out in a
 * captured local. Injecting a failure just records it in the state under a name taken from the two
 * fixed tables.
 */
#include "Platform/Sim/Control.h"

#include "Platform/HID/Hinge.h"
#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Sim/SimState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace Sim::Control {

Result run(const std::function<Result(Transaction&)>& change) {
    Result result = Result::failed;
    // When `transact` reports failure, whatever `change` answered is dropped, so a `done` reaches
    // the caller only together with a successful transaction.
    if (!transact([&](Transaction& tx) { result = change(tx); })) return Result::failed;
    return result;
}

namespace {

std::string describeAssertion(const MachineState& s, uint32_t id) {
    for (auto& a : s.assertions)
        if (a.id == id) {
            // Sixteen characters are enough: "0x", at most eight hex digits and the terminator
            // make eleven. Id 32769 reads as 0x8001.
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", a.id);
            return std::string("assertion ") + hex + " " + a.properties.value("AssertType", "") + " of " + a.owner.name + "[" +
                   std::to_string(a.owner.process.pid) + "]";
        }
    return "an assertion";
}

// One field of the machine set by hand, traced when it changes.
template <class T>
Result setField(T MachineState::*field, const T& value, const char* command, const std::string& detail) {
    return run([&](Transaction& tx) {
        // Compared before tracing, so setting the same value twice leaves a single trace line.
        if (tx.state.*field == value) return Result::unchanged;
        tx.traceSim(command, detail);
        tx.state.*field = value;
        return Result::done;
    });
}

std::string secondsText(double seconds) {
    char buf[32];
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06. The text goes into trace
    // lines; the clock arithmetic uses the double itself.
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

}  // namespace

Result setLid(LidState lid) {
    // The hinge is told after the transaction has ended, and only if the lid really moved: an
    // `unchanged` or `failed` answer leaves it alone.
    const Result r = setField(&MachineState::lid, lid, "lid", toString(lid));
    // The hinge follows a lid opened or closed by hand.
    if (r == Result::done) Hinge::lidChanged(lid);
    return r;
}

Result setAdapter(AdapterState adapter) {
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        if (s.adapter == adapter) return Result::unchanged;
        tx.traceSim("power", toString(adapter));
        s.adapter = adapter;
        if (adapter == AdapterState::battery) s.charging = false;
        // Missing battery telemetry counts as 0 %, so plugging in then starts charging, while a
        // battery at 100 stays idle.
        if (adapter == AdapterState::ac) s.charging = s.batteryPercent.value_or(0) < 100;
        return Result::done;
    });
}

Result setBatteryPercent(std::optional<int> percent) {
    // Refused before a transaction is opened, so an out-of-range value such as 101 leaves neither
    // a trace nor a change. None passes this check and means that telemetry is missing.
    if (percent && (*percent < 0 || *percent > 100)) return Result::invalid;
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        if (s.batteryPercent == percent) return Result::unchanged;
        tx.traceSim("battery", percent ? std::to_string(*percent) + "%" : "telemetry missing");
        s.batteryPercent = percent;
        // A full battery ends charging. Going back down to 99 does not start it again here; that
        // takes `setCharging` or a change of adapter.
        if (percent == 100) s.charging = false;
        return Result::done;
    });
}

Result setCharging(bool charging) {
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        // Charging needs a power source, so switching it on is refused on battery, while switching
        // it off is accepted with any adapter.
        if (charging && s.adapter == AdapterState::battery) return Result::invalid;
        if (s.charging == charging) return Result::unchanged;
        tx.traceSim("charging", charging ? "on" : "off");
        s.charging = charging;
        return Result::done;
    });
}

Result setThermal(Thermal thermal) {
    return setField(&MachineState::thermal, thermal, "thermal", toString(thermal));
}

Result setMagSafe3Port(bool present) {
    return setField(&MachineState::hasMagSafe3Port, present, "magsafe port", present ? "present" : "absent");
}

Result setMagSafeCableIn(bool in) {
    return run([&](Transaction& tx) {
        // Without a port both positions of the cable are refused, so this check has to come before
        // the comparison with the current one.
        if (!tx.state.hasMagSafe3Port) return Result::invalid;
        if (tx.state.magSafeCableIn == in) return Result::unchanged;
        tx.traceSim("magsafe cable", in ? "in" : "out");
        tx.state.magSafeCableIn = in;
        return Result::done;
    });
}

Result setMagSafeServices(int count) {
    if (count < 1 || count > 4) return Result::invalid;
    return setField(&MachineState::magSafeServices, count, "magsafe services", std::to_string(count));
}

Result setSleepDisabled(bool disabled) {
    return setField(&MachineState::sleepDisabled, disabled, "sleep disabled", disabled ? "on" : "off");
}

Result setOSVersion(const std::string& version) {
    // Limits the major number to 1-999 without a leading zero and the other parts to three digits,
    // so std::stoi below cannot overflow. Groups 3 and 5 hold the bare digits, groups 2 and 4 the
    // same with their dot.
    static const std::regex pattern(R"(([1-9][0-9]{0,2})(\.([0-9]{1,3}))?(\.([0-9]{1,3}))?)");
    std::smatch m;
    if (!std::regex_match(version, m, pattern)) return Result::invalid;
    int major = std::stoi(m[1]);
    int minor = m[3].matched ? std::stoi(m[3]) : 0;
    int patch = m[5].matched ? std::stoi(m[5]) : 0;
    // The version is stored in one normal form: "15" and "15.0" both become "15.0.0", and "14.06"
    // becomes "14.6.0". Since `setField` compares this text, another spelling of the current
    // version answers `unchanged`.
    std::string normal = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    return setField(&MachineState::osVersion, normal, "os", normal);
}

Result setRootDomainProperty(const std::string& key, std::optional<Json> value) {
    return run([&](Transaction& tx) {
        auto& extra = tx.state.extraRootProperties;
        // An optional holding a JSON null is still a value, so it is stored as an override; only
        // an empty optional erases the key. No comparison is made with the old value, so the call
        // is traced and answers `done` even if it changes nothing.
        if (value)
            extra[key] = *value;
        else
            extra.erase(key);
        tx.traceSim("root domain property", key + (value ? " = " + value->dump() : " restored"));
        return Result::done;
    });
}

std::optional<uint32_t> addDisplay(DisplayKind kind, std::optional<uint32_t> id) {
    std::optional<uint32_t> added;
    transact([&](Transaction& tx) {
        auto& s = tx.state;
        uint32_t next = 1;
        // One above the highest id in use, so gaps are not refilled: with displays 1 and 5 the
        // next is 6, and with none it is 1.
        for (auto& d : s.displays) next = std::max(next, d.id + 1);
        uint32_t newID = id.value_or(next);
        // Id 0 is refused because `mirrors` uses 0 for "mirrors nothing". Returning here leaves
        // `added` empty, so the caller gets none for a zero or taken id just as for an unusable
        // state directory.
        if (newID == 0 || std::any_of(s.displays.begin(), s.displays.end(), [&](auto& d) { return d.id == newID; })) return;
        DisplayRecord d;
        d.id = newID;
        switch (kind) {
        case DisplayKind::builtIn:
            d.builtIn = true, d.vendor = 0x610, d.model = 0xA050;
            break;
        case DisplayKind::external:
            d.vendor = 0x10AC, d.model = 0x4201;
            break;
        case DisplayKind::placeholder:
            d.vendor = 0x756E6B6E, d.model = 0x76697274;
            break;
        }
        s.displays.push_back(d);
        const char* kindText = kind == DisplayKind::builtIn ? "built-in" : kind == DisplayKind::external ? "external" : "placeholder";
        tx.traceSim("display add", std::string(kindText) + " " + std::to_string(newID));
        added = newID;
    });
    return added;
}

Result removeDisplay(uint32_t id) {
    return run([&](Transaction& tx) {
        auto& list = tx.state.displays;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& d) { return d.id == id; });
        if (it == list.end()) return Result::notFound;
        list.erase(it);
        // Displays that mirrored the removed one go back to standing alone. Otherwise they would
        // point at an id that no longer exists, or that a later `addDisplay` may hand out again.
        for (auto& d : list)
            if (d.mirrors == id) d.mirrors = 0;
        tx.traceSim("display remove", std::to_string(id));
        return Result::done;
    });
}

Result mirrorDisplay(uint32_t id, uint32_t of) {
    return run([&](Transaction& tx) {
        auto& list = tx.state.displays;
        auto find = [&](uint32_t want) { return std::find_if(list.begin(), list.end(), [&](auto& d) { return d.id == want; }); };
        auto it = find(id);
        // `of` is looked up only when it is not 0, as 0 names no display. This check precedes the
        // self-mirroring one, so an unknown id answers `notFound` even when both arguments are
        // equal.
        if (it == list.end() || (of != 0 && find(of) == list.end())) return Result::notFound;
        if (of == id) return Result::invalid;
        if (it->mirrors == of) return Result::unchanged;
        it->mirrors = of;
        tx.traceSim("display mirror", of ? std::to_string(id) + " mirrors " + std::to_string(of) : std::to_string(id) + " stops mirroring");
        return Result::done;
    });
}

SleepResult sleepNow(std::optional<int32_t> requesterPID) {
    SleepResult out;
    bool ok = transact([&](Transaction& tx) {
        auto& s = tx.state;
        // Dark wake is not `asleep`, so a request made during it goes on to a real sleep.
        if (s.phase == PowerPhase::asleep) {
            out.result = Result::unchanged;
            return;
        }
        // Traced before the refusal below, so the log shows the request as well as its outcome.
        // Assertions are not consulted on this path; only the sleep-disabled setting stops a
        // software sleep, unlike in `idleSleep`.
        tx.traceSim("sleep", requesterPID ? "requested by pid " + std::to_string(*requesterPID) : "");
        if (s.sleepDisabled) {
            tx.traceMachine("sleep refused", "sleep is disabled");
            out = {Result::invalid, "sleep is disabled on this Mac"};
            return;
        }
        // Without a named requester the sleep is put down to the process that runs this
        // transaction.
        tx.sleep("Software Sleep", requesterPID.value_or(tx.caller().process.pid));
        out.result = Result::done;
    });
    if (!ok) out.result = Result::failed;
    return out;
}

SleepResult idleSleep() {
    SleepResult out;
    bool ok = transact([&](Transaction& tx) {
        auto& s = tx.state;
        if (s.phase == PowerPhase::asleep) {
            out.result = Result::unchanged;
            return;
        }
        tx.traceSim("sleep", "idle");
        // Clients are asked before the blockers are examined, so this message goes out, and uses
        // up a notification id, even when the sleep is then refused.
        tx.post("systemPower", {{"message", IOKit::kIOMessageCanSystemSleep}, {"notificationID", s.nextNotificationID++}});
        std::string why;
        // The setting outranks the assertions: with `why` already filled, the loop below stops at
        // its first pass. Otherwise the first blocking assertion in list order gives the reason.
        if (s.sleepDisabled) why = "sleep is disabled on this Mac";
        for (auto& a : s.assertions) {
            if (!why.empty()) break;
            auto level = a.properties.find("AssertLevel");
            // An assertion whose level is missing, not a number or below 1 counts as switched off
            // and does not hold the Mac awake.
            if (level == a.properties.end() || !level->is_number() || level->get<double>() < 1) continue;
            // `AssertionTrueType` wins where it is present, then `AssertType`; with neither the
            // type is empty and matches nothing below.
            std::string type = a.properties.value("AssertionTrueType", a.properties.value("AssertType", ""));
            bool limited = a.properties.value("AppliesToLimitedPower", false);
            // The two idle-sleep types block on any power source. The two system-sleep types block
            // on battery only if the assertion sets `AppliesToLimitedPower`: a plain
            // PreventSystemSleep keeps the Mac awake on the adapter, but lets it sleep once the
            // adapter is `battery`.
            if (type == "PreventUserIdleSystemSleep" || type == "NoIdleSleepAssertion" ||
                ((type == "PreventSystemSleep" || type == "InternalPreventSleep") && (s.adapter != AdapterState::battery || limited)))
                why = describeAssertion(s, a.id);
        }
        if (!why.empty()) {
            // Takes back the question posted above, so that clients which prepared for sleep learn
            // that it is off. It carries id 0 and does not advance the counter.
            tx.post("systemPower", {{"message", IOKit::kIOMessageSystemWillNotSleep}, {"notificationID", 0}});
            tx.traceMachine("idle sleep prevented", why);
            out = {Result::invalid, why};
            return;
        }
        tx.sleep("Idle Sleep", std::nullopt);
        out.result = Result::done;
    });
    if (!ok) out.result = Result::failed;
    return out;
}

Result wake(bool full, double asleepSeconds) {
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        // A dark wake can be raised to a full one, but asking for a dark wake while already in one
        // changes nothing.
        if (s.phase == PowerPhase::awake || (!full && s.phase == PowerPhase::darkWake)) return Result::unchanged;
        tx.traceSim("wake", std::string(full ? "full" : "dark") + (asleepSeconds > 0 ? ", " + secondsText(asleepSeconds) + " s asleep" : ""));
        // The skipped time is added while the phase is still `asleep`, before `tx.wake`, so that
        // it falls within the sleep. An argument of 60 adds 60,000,000,000 ns to `offsetNs`, which
        // moves the wall and continuous clocks together in `readClocks`.
        if (s.phase == PowerPhase::asleep && asleepSeconds > 0) s.offsetNs += int64_t(asleepSeconds * 1e9);
        tx.wake(full, "Sim Wake");
        return Result::done;
    });
}

Result passTime(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values. The upper
    // bound keeps the result at 1e18 ns or less, within int64_t, whose limit is about 9.2e18.
    if (!(seconds > 0) || seconds > 1e9) return Result::invalid;
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        double step = seconds;
        if (s.phase == PowerPhase::asleep) {
            // A sleeping Mac wakes at the first scheduled wake on the way.
            const double now = tx.wallSeconds();
            if (const Json* events = s.listIn("tools", "events")) {
                for (const auto& e : *events) {
                    // Skips entries that are not valid scheduled events before their time is read,
                    // as `at` and `get` throw on a missing or mistyped field.
                    if (!isScheduledPowerEvent(e)) continue;
                    const std::string type = e.value("type", "");
                    if (type != "wake" && type != "wakepoweron") continue;
                    const double at = e.at("time").get<double>() - now;
                    // Keeps the earliest wake whatever the list order. Asked for 3600 s with wakes
                    // 1200 s and 600 s ahead, `step` falls to 1200 and then 600. A wake time
                    // already past gives 0, so the clock does not move and does not run backwards
                    // either.
                    if (at < step) step = std::max(0.0, at);
                }
            }
        }
        // `step` is below `seconds` only if a scheduled wake cut it short, which the trace then
        // says.
        tx.traceSim("pass", secondsText(step) + " s" + (step < seconds ? " (until a scheduled wake)" : ""));
        // Rounded up so that the clock stands at the scheduled time, not a hair before it.
        s.offsetNs += int64_t(std::ceil(step * 1e9));
        return Result::done;
    });
}

Result setDisplaysAsleep(bool asleep) {
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        // The phase is tested before the comparison, so during system sleep even a request for the
        // current display state is `invalid`.
        if (s.phase == PowerPhase::asleep) return Result::invalid;
        if (s.displaysAsleep == asleep) return Result::unchanged;
        tx.traceSim("display", asleep ? "sleep" : "wake");
        s.displaysAsleep = asleep;
        // Posted only on a real change, so observers do not see the same notification twice in a
        // row from repeated calls.
        tx.post("workspace", {{"name", asleep ? "NSWorkspaceScreensDidSleepNotification" : "NSWorkspaceScreensDidWakeNotification"}});
        return Result::done;
    });
}

Result reboot() {
    return run([&](Transaction& tx) {
        auto& s = tx.state;
        tx.traceSim("reboot");
        s.bootNumber += 1;
        // The continuous clock is measured from this point and so restarts at 0. `offsetNs` is
        // left as it is, which keeps the wall clock from jumping at a reboot.
        s.bootMonotonicNs = tx.monotonicNs();
        // The sleep totals have to go together with the boot time, since `readClocks` subtracts
        // them from the time since boot. With 100 s of old sleep kept, the awake clock would stand
        // at 0 for the first 100 s of the new boot.
        s.asleepTotalNs = 0;
        s.sleepStartedNs.reset();
        s.phase = PowerPhase::awake;
        s.displaysAsleep = false;
        s.lastSleep.reset();
        s.lastWakeWall.reset();
        s.lidSleepDisabled = false;
        s.lidSleepSetBy.reset();
        s.assertions.clear();
        s.connections.clear();
        s.sections.erase("kernel.connectionsClosedByExit");
        s.powerClients.clear();
        s.deferredEvents.clear();
        std::error_code ec;
        // The request file is emptied and the stored journal offset set back to 0 in the same
        // step, so that a position from the last boot is not carried over. Taking an error_code
        // keeps a missing file from throwing.
        std::filesystem::resize_file(stateDirectory() / "lid-sleep-requests", 0, ec);
        s.signalJournalOffset = 0;
        // Hooks run after the fields above are reset, so they see the new boot. The count check
        // limits them to sections that exist; without it `sections[name]` would create empty ones.
        for (auto& [name, hooks] : registeredSections())
            if (hooks.reboot && s.sections.count(name)) hooks.reboot(s.sections[name], tx);
        tx.traceMachine("machine started", "boot " + std::to_string(s.bootNumber));
        return Result::done;
    });
}

const std::vector<FailurePoint>& failurePoints() {
    // Built once and kept for the life of the process, so the pointers `findFailurePoint` returns
    // into this table stay valid. The number in a row is the code used when the caller of
    // `injectFailure` gives none.
    static const std::vector<FailurePoint> points = {
        {"rootDomain.lookup", IOKit::kIOReturnNotFound, "no service matches IOPMrootDomain"},
        {"rootDomain.open", IOKit::kIOReturnNotPrivileged, "IOServiceOpen on the root domain is refused"},
        {"lidSleep.set", IOKit::kIOReturnNotPrivileged, "selector 12 with input 1 (set the lid-sleep flag) is refused"},
        {"lidSleep.clear", IOKit::kIOReturnNotPrivileged, "selector 12 with input 0 (clear the lid-sleep flag) is refused"},
        {"assertion.create", IOKit::kIOReturnNoMemory, "IOPMAssertionCreateWithName/WithProperties are refused"},
        {"assertion.release", IOKit::kIOReturnNotFound, "IOPMAssertionRelease is refused"},
        {"assertion.list", IOKit::kIOReturnError, "IOPMCopyAssertionsByProcess fails"},
        {"systemPower.register", IOKit::kIOReturnError, "IORegisterForSystemPower returns no port"},
        {"notificationPort.create", IOKit::kIOReturnNoMemory, "IONotificationPortCreate returns no port"},
        {"interest.register", IOKit::kIOReturnNoResources, "IOServiceAddInterestNotification is refused"},
        {"powerSources.info", IOKit::kIOReturnError, "IOPSCopyPowerSourcesInfo returns nothing"},
        {"powerSources.notification", IOKit::kIOReturnError, "IOPSNotificationCreateRunLoopSource returns nothing"},
        {"displays.list", 1000, "CGGetOnlineDisplayList fails (kCGErrorFailure)"},
        {"smc.lookup", IOKit::kIOReturnNotFound, "no service matches AppleSMC"},
        {"smc.open", IOKit::kIOReturnNotPrivileged, "IOServiceOpen on the AppleSMC service is refused"},
        {"smc.call", IOKit::kIOReturnError, "AppleSMC structure calls fail in the kernel"},
        {"magSafe.match", IOKit::kIOReturnError, "matching the MagSafe 3 port's service finds nothing"},
        {"pm.schedule", IOKit::kIOReturnError, "IOPMSchedulePowerEvent is refused"},
        {"sysctl.waketime", 2, "reading kern.waketime by name fails (ENOENT)"},
    };
    return points;
}

const std::vector<FailurePoint>& standInFailurePoints() {
    static const std::vector<FailurePoint> points = {
        {"notifications.add", 1, "the notification centre refuses a request"},
        {"loginItems.register", 1, "registering or unregistering the application as a login item fails"},
        {"loginwindow.send", -1712, "the lock-screen Apple event cannot be sent"},
        {"loginwindow.ignore", 1, "the lock-screen event is sent but the screen does not lock"},
        {"displayServices.load", 1, "the display-services library does not load"},
        {"displayServices.symbols", 1, "the display-services brightness functions are missing"},
        {"displayServices.get", 1, "reading the panel brightness fails"},
        {"displayServices.set", 1, "setting the panel brightness fails"},
        {"displayServices.ignore", 1, "setting the panel brightness answers success but changes nothing"},
        {"screens.safeArea", 1, "the built-in screen reports no safe-area inset (no notch)"},
        {"events.globalMonitor", 1, "the global flags-changed monitor cannot be installed"},
        {"events.keyPress", 1, "a key press of the simulated keyboard reaches no window"},
        {"hid.open", IOKit::kIOReturnNotPermitted, "opening the hinge-angle sensor fails"},
        {"hid.reopen", IOKit::kIOReturnNotPermitted, "opening the hinge-angle sensor again, while it is open, fails"},
        {"accessibility.read", 1, "reading the display accessibility options fails (all read as off)"},
        {"calendar.notify", 1, "a clock, time-zone or locale change posts no notification"},
        {"coreWLAN.monitorSSID", -3930, "monitoring Wi-Fi network-name changes fails with the code"},
        {"coreWLAN.monitorLink", -3930, "monitoring Wi-Fi link changes fails with the code"},
        {"volumes.resourceValues", 1, "reading a volume's resource values fails"},
        {"diskArbitration.session", 1, "a DiskArbitration session cannot be created"},
        {"diskArbitration.unmount", static_cast<int32_t>(0xF8DA0008u), "an unmount request is refused with the code as dissenter"},
        {"diskArbitration.mount", static_cast<int32_t>(0xF8DA0008u), "a mount request is refused with the code as dissenter"},
        {"workspace.appUserInfo", 1, "application launch and quit notifications carry no application"},
        {"workspace.open", 1, "opening an application fails"},
        {"bluetooth.load", 1, "the IOBluetooth framework does not open"},
        {"bluetooth.symbols", 1, "the IOBluetooth framework lacks the controller power functions"},
        {"bluetooth.ignore", 1, "a Bluetooth power change is accepted and never happens"},
        {"updates.check", 1, "software-update checks cannot reach the network"},
        {"network.request", 1, "the next network requests fail as if the Mac were offline"},
        {"hidSystem.open", IOKit::kIOReturnNotPrivileged, "opening the HID system's parameter connection is refused"},
        {"hidSystem.get", IOKit::kIOReturnError, "reading the Caps Lock lock state fails"},
        {"hidSystem.set", IOKit::kIOReturnError, "setting the Caps Lock lock state (and light) fails"},
        {"eventTap.create", 1, "an event tap cannot be created (even when trusted)"},
        {"eventTap.source", 1, "an event tap's run-loop source cannot be made"},
        {"accessibility.focus", 1, "reading the focused accessibility element fails"},
        {"audio.read", 0x77686174, "the next sound-device property read fails (kAudioHardwareUnspecifiedError)"},
        {"sound.play", 1, "a sound does not start playing"},
        {"audio.write", 0x77686174, "the next sound-device property write fails (kAudioHardwareUnspecifiedError)"},
        {"audio.listen", 0x77686174, "adding a sound-system property listener fails (kAudioHardwareUnspecifiedError); nothing is registered"},
        {"sleepRequest.connect", IOKit::kIOReturnNotFound, "IOPMFindPowerManagement returns no connection"},
        {"sleepRequest.sleep", IOKit::kIOReturnNotPermitted, "IOPMSleepSystem is refused with the code"},
        {"activity.cpu", 5, "host_statistics for the processor load fails"},
        {"activity.interfaces", 1, "getifaddrs fails"},
        {"activity.drivers", IOKit::kIOReturnError, "the block-storage drivers cannot be listed"},
        {"loginAccounting.read", 1, "the login accounting database cannot be opened (no records are read)"},
        {"windowServer.list", 1, "reading the window list returns nothing"},
        {"systemSettings.open", 1, "opening a System Settings pane shows nothing"},
        {"systemSettings.drop", 1, "the Accessibility list refuses a dropped application"},
        {"tmutil.status", 1, "tmutil status exits with the code and prints nothing"},
        {"launchd.keepAlive", 1, "a keep-alive job that ends is not started again"},
    };
    return points;
}

const FailurePoint* findFailurePoint(const std::string& name) {
    // Both tables share one namespace, and this one is searched first, so a name present in both
    // would resolve here. A new row needs a name found in neither.
    for (auto& p : failurePoints())
        if (name == p.name) return &p;
    for (auto& p : standInFailurePoints())
        if (name == p.name) return &p;
    return nullptr;
}

Result injectFailure(const std::string& point, std::optional<int32_t> code, int times) {
    const FailurePoint* p = findFailurePoint(point);
    // Zero times would record a failure that never happens, so it is refused like an unknown name.
    if (!p || times == 0) return Result::invalid;
    return run([&](Transaction& tx) {
        int32_t c = code.value_or(p->defaultCode);
        // Replaces an earlier injection at the same point, including what was left of its count.
        // Negative counts are stored as -1, so -5 and -1 both mean every call, while 3 is stored
        // as 3.
        tx.state.failures[point] = {c, times < 0 ? -1 : times};
        tx.traceSim("fail", point + " with " + IOKit::ioReturnName(c) + (times < 0 ? std::string(", every call") : ", " + std::to_string(times) + " time(s)"));
        return Result::done;
    });
}

Result clearFailure(const std::string& point) {
    // Separates a misspelt name, which is `invalid`, from a known point with nothing injected,
    // which is `unchanged`.
    if (!findFailurePoint(point)) return Result::invalid;
    return run([&](Transaction& tx) {
        // `erase` returns the number of entries removed, so one call both tests for the injection
        // and clears it.
        if (!tx.state.failures.erase(point)) return Result::unchanged;
        tx.traceSim("fail clear", point);
        return Result::done;
    });
}

Result clearFailures() {
    return run([&](Transaction& tx) {
        // With nothing injected no trace line is written, as when clearing a single point.
        if (tx.state.failures.empty()) return Result::unchanged;
        tx.state.failures.clear();
        tx.traceSim("fail clear", "all");
        return Result::done;
    });
}

}  // namespace Sim::Control
