/*
 * Checks how the simulated Mac sleeps, wakes, reboots, and keeps or rejects its saved state. Tests
 * change the machine through IOKit calls, Control or a direct transact(), then compare a snapshot
 * from state(), the trace, or the events that observers received. A snapshot held in a variable
 * does not follow later changes, so state() is called again after each step that matters. Asking
 * for the state also has effects the tests rely on: a damaged machine.json is replaced by a fresh
 * machine, and claims of dead processes are gone from the result. Observed events are collected
 * through a ManualQueue, which has to be drained before the list is compared.
 */
#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimState.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sys/stat.h>

using namespace IOKit;
using namespace Sim;
using SimTest::SimMacTest;

namespace {

// The service handle is needed only to open the connection, so it is released here while the
// connection stays usable. Callers do not close the connection; a reboot drops it, which the lid
// cases use to start clean.
io_connect_t openRootDomain() {
    io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPMrootDomain"));
    io_connect_t connect = 0;
    EXPECT_EQ(IOServiceOpen(root, mach_task_self(), 0, &connect), kIOReturnSuccess);
    EXPECT_EQ(IOObjectRelease(root), kIOReturnSuccess);
    return connect;
}

// Sends one scalar input and expects no output. A value of 1 keeps a closing lid from putting the
// Mac to sleep, and 0 takes that hold away. The result goes back unchecked because one caller
// expects an error after a reboot.
IOReturn setLidSleepFlag(io_connect_t connect, uint64_t value) {
    return IOConnectCallScalarMethod(connect, kPMSetClamshellSleepState, &value, 1, nullptr, nullptr);
}

// Uses EXPECT because GoogleTest's ASSERT macros work only in functions that return void. On
// failure the id may still be 0, and the test goes on with it.
IOPMAssertionID takeAssertion(CFDictionary properties) {
    IOPMAssertionID id = 0;
    EXPECT_EQ(IOPMAssertionCreateWithProperties(properties, &id), kIOReturnSuccess);
    return id;
}

// Turns each trace entry into one string, "call: detail", or just the call when the detail is
// empty. Searches in the tests match on this joined form.
std::vector<std::string> traceCalls() {
    std::vector<std::string> calls;
    for (auto& e : readTrace()) calls.push_back(e.call + (e.detail.empty() ? "" : ": " + e.detail));
    return calls;
}

// Searches the whole trace, not just what the last step added, so the needle must be specific
// enough not to match an earlier entry.
bool traceHas(const std::string& needle) {
    for (auto& c : traceCalls())
        if (c.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace

// One way to arrange the Mac before the lid closes. setup runs with the lid open, on AC and with
// sleep enabled; sleeps says whether closing the lid must then put the Mac to sleep.
struct LidCase {
    const char* name;
    std::function<void()> setup;
    bool sleeps;
};

TEST_F(SimMacTest, ClosingTheLidSleepsUnlessSomethingKeepsTheMacAwake) {
    // The pairs show what each hold depends on. A PreventSystemSleep assertion holds on AC but not
    // on battery, unless it also carries SensorsActive; at level 0 it does not hold even on AC. An
    // external display holds on AC only, and a placeholder display does not count as one. An
    // idle-sleep assertion has no say when the lid closes.
    const std::vector<LidCase> cases = {
        {"nothing holds it", [] {}, true},
        {"lid-sleep flag set", [] { setLidSleepFlag(openRootDomain(), 1); }, false},
        {"idle-sleep assertion only", [] { IOPMAssertionID id; ASSERT_EQ(IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "idle", &id), kIOReturnSuccess); }, true},
        {"system-sleep assertion on AC",
         [] { takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "s"}}); }, false},
        {"system-sleep assertion on battery",
         [] {
             Control::setAdapter(AdapterState::battery);
             takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "s"}});
         },
         true},
        {"system-sleep assertion on battery that applies on lid close",
         [] {
             Control::setAdapter(AdapterState::battery);
             takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "s"}, {"AssertLevel", 255}, {"SensorsActive", true}});
         },
         false},
        {"system-sleep assertion at level 0",
         [] { takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "s"}, {"AssertLevel", 0}}); }, true},
        {"external display on AC", [] { Control::addDisplay(Control::DisplayKind::external); }, false},
        {"external display on battery",
         [] {
             Control::addDisplay(Control::DisplayKind::external);
             Control::setAdapter(AdapterState::battery);
         },
         true},
        {"placeholder display on AC", [] { Control::addDisplay(Control::DisplayKind::placeholder); }, true},
        {"sleep disabled", [] { Control::setSleepDisabled(true); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reboot clears the flag, assertions, connections and last sleep of the case before.
        // Added displays survive a reboot, so they are removed separately, and lid, adapter and
        // sleep setting are put back explicitly. Without this, one case's hold could decide the
        // next.
        ASSERT_EQ(Control::reboot(), Control::Result::done);
        Control::setLid(LidState::open);
        Control::setAdapter(AdapterState::ac);
        Control::setSleepDisabled(false);
        for (auto& d : state().displays)
            if (!d.builtIn) Control::removeDisplay(d.id);
        // A failed ASSERT inside a setup leaves only that lambda, so the lid still closes and the
        // checks below still run.
        c.setup();
        Control::setLid(LidState::closed);
        auto s = state();
        EXPECT_EQ(s.phase == PowerPhase::asleep, c.sleeps);
        // The reboot at the top of the loop cleared lastSleep, so a value found here belongs to
        // this case.
        if (c.sleeps) {
            ASSERT_TRUE(s.lastSleep.has_value());
            EXPECT_EQ(s.lastSleep->reason, "Clamshell Sleep");
        }
    }
}

TEST_F(SimMacTest, AClosedLidSleepsOnceWhatHeldItGoesAndWakesWhenOpened) {
    // Two independent holds are taken, so that dropping them one at a time shows that each is
    // enough by itself.
    io_connect_t connect = openRootDomain();
    ASSERT_EQ(setLidSleepFlag(connect, 1), kIOReturnSuccess);
    IOPMAssertionID hold = takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "hold"}});
    Control::setLid(LidState::closed);
    EXPECT_EQ(state().phase, PowerPhase::awake);
    // The built-in panel is offline while closed; only the placeholder is listed.
    ASSERT_EQ(state().onlineDisplays().size(), 1u);
    EXPECT_EQ(state().onlineDisplays()[0].id, Sim::placeholderDisplayID);
    EXPECT_FALSE(state().externalDisplayOnline());

    ASSERT_EQ(setLidSleepFlag(connect, 0), kIOReturnSuccess);
    EXPECT_EQ(state().phase, PowerPhase::awake) << "the assertion still holds it";
    // The lid does not move here. Releasing the last hold must itself make the Mac look again at
    // the closed lid and go to sleep.
    ASSERT_EQ(IOPMAssertionRelease(hold), kIOReturnSuccess);
    EXPECT_EQ(state().phase, PowerPhase::asleep);

    Control::setLid(LidState::open);
    auto s = state();
    EXPECT_EQ(s.phase, PowerPhase::awake);
    EXPECT_EQ(s.onlineDisplays().size(), 1u);
}

TEST_F(SimMacTest, TheAwakeClockStopsWhileAsleep) {
    auto before = currentClocks();
    ASSERT_TRUE(before);
    ASSERT_EQ(Control::sleepNow().result, Control::Result::done);
    // The second argument is the number of seconds to have slept; the test does not wait that
    // long.
    ASSERT_EQ(Control::wake(true, 120), Control::Result::done);
    auto after = currentClocks();
    ASSERT_TRUE(after);
    // The continuous clock runs through sleep and the awake clock does not, so the difference
    // between their advances is the time asleep. If they advance 121 s and 1 s, the result is 120
    // s. The upper limits leave up to 5 s for the time the test itself takes.
    double asleep = double((after->continuousNs - before->continuousNs) - (after->awakeNs - before->awakeNs)) / 1e9;
    EXPECT_GE(asleep, 120.0);
    EXPECT_LT(asleep, 125.0);
    EXPECT_LT(double(after->awakeNs - before->awakeNs) / 1e9, 5.0);
    EXPECT_GE(after->wallUnixSeconds - before->wallUnixSeconds, 120.0);
}

TEST_F(SimMacTest, RebootResetsKernelStateAndKeepsTheRest) {
    io_connect_t connect = openRootDomain();
    ASSERT_EQ(setLidSleepFlag(connect, 1), kIOReturnSuccess);
    takeAssertion({{"AssertType", "PreventUserIdleSystemSleep"}, {"AssertName", "a"}});
    Control::setBatteryPercent(42);
    Control::addDisplay(Control::DisplayKind::external);
    Control::injectFailure("assertion.list", std::nullopt);
    transact([](Transaction& tx) { tx.state.section("nvram")["BootPreference"] = "%01"; });
    // An hour asleep sets lastSleep and puts the continuous clock past 3600 s. The later check for
    // under 60 s can then pass only if the reboot restarted that clock.
    Control::sleepNow();
    Control::wake(true, 3600);
    std::ofstream(stateDirectory() / "keep.txt") << "file";

    ASSERT_EQ(Control::reboot(), Control::Result::done);
    auto s = state();
    EXPECT_EQ(s.bootNumber, 2u);
    EXPECT_FALSE(s.lidSleepDisabled);
    EXPECT_TRUE(s.assertions.empty());
    EXPECT_TRUE(s.connections.empty());
    EXPECT_FALSE(s.lastSleep.has_value());
    EXPECT_LT(readClocks(s).continuousNs, int64_t(60e9)) << "boot time starts over";
    EXPECT_EQ(s.batteryPercent, 42);
    EXPECT_EQ(s.displays.size(), 2u);
    // The failure was injected without a count, so it has no run limit, and the reboot does not
    // lift it either.
    EXPECT_EQ(s.failures.count("assertion.list"), 1u);
    EXPECT_EQ(s.section("nvram")["BootPreference"], "%01");
    EXPECT_TRUE(std::filesystem::exists(stateDirectory() / "keep.txt"));
    EXPECT_EQ(setLidSleepFlag(connect, 1), MACH_SEND_INVALID_DEST) << "connections do not survive a reboot";
}

TEST_F(SimMacTest, ClaimsOfAReusedPidAreReleased) {
    // An owner with this pid but another start time is a process that died
    // and whose pid came back.
    transact([](Transaction& tx) {
        // The ghost has this process's pid but a start time one higher, so a check by pid alone
        // would take it for alive. It owns assertion 77 and connection 78, while the real caller
        // owns 79, the only claim that may remain.
        Owner ghost = tx.caller();
        ghost.process.startTime += 1;
        ghost.name = "ghost";
        tx.state.assertions.push_back({77, ghost, {{"AssertType", "PreventSystemSleep"}, {"AssertName", "stale"}, {"AssertLevel", 255}}, 0});
        tx.state.connections.push_back({78, "IOPMrootDomain", 0, ghost});
        tx.state.assertions.push_back({79, tx.caller(), {{"AssertType", "PreventSystemSleep"}, {"AssertName", "mine"}, {"AssertLevel", 255}}, 0});
    });
    auto s = state();
    ASSERT_EQ(s.assertions.size(), 1u);
    EXPECT_EQ(s.assertions[0].id, 79u);
    EXPECT_TRUE(s.connections.empty());
    // The release also has to leave a trace entry naming both the assertion and its dead owner.
    EXPECT_TRUE(traceHas("\"stale\" of ghost"));
}

TEST_F(SimMacTest, ChangesWhileAsleepReachObserversAfterTheWakeMessages) {
    SimTest::ManualQueue queue;
    std::vector<std::string> seen;
    // All three observers write to the same list, so the order between kinds of event can be
    // checked too. Workspace events carry their name and power events their message number; a
    // power source event is recorded by its kind alone.
    auto record = [&](const Event& e) {
        std::string what = e.kind;
        if (e.kind == "workspace") what += ":" + e.data.value("name", "");
        if (e.kind == "systemPower") what += ":" + std::to_string(e.data.value("message", 0u));
        seen.push_back(what);
    };
    KindObserver power("systemPower", queue.executor(), record);
    KindObserver workspace("workspace", queue.executor(), record);
    KindObserver sources("powerSource", queue.executor(), record);

    Control::sleepNow();
    // Delivers the messages of going to sleep and then forgets them, so the list holds only what
    // follows the adapter change.
    queue.drain();
    seen.clear();
    Control::setAdapter(AdapterState::battery);
    queue.drain();
    EXPECT_TRUE(seen.empty()) << "nothing runs while the Mac sleeps";
    Control::wake(true);
    queue.drain();
    // The adapter changed before the wake, yet its event comes last: first the two system power
    // messages, then the workspace notifications, then the change that was held back.
    std::vector<std::string> expected = {
        "systemPower:" + std::to_string(kIOMessageSystemWillPowerOn), "systemPower:" + std::to_string(kIOMessageSystemHasPoweredOn),
        "workspace:NSWorkspaceDidWakeNotification", "workspace:NSWorkspaceScreensDidWakeNotification", "powerSource"};
    EXPECT_EQ(seen, expected);
}

TEST_F(SimMacTest, AnUnreadableStateFileStartsAFreshMachine) {
    const auto file = stateDirectory() / "machine.json";
    const auto aside = stateDirectory() / "machine.json.unreadable";
    struct Case { const char* name; std::function<void()> make; };
    const Case cases[] = {
        {"not json", [&] { std::ofstream(file) << "{ not json"; }},
        {"a wrongly typed element", [&] { std::ofstream(file) << R"({"power":{"batteryPercent":10},"powerClients":[52]})"; }},
        {"a fifo", [&] {
             // mkfifo fails if the path is already taken, so the regular file has to go first.
             // Opening a fifo for reading normally blocks until a writer appears, so this case
             // also shows that loading the state does not hang.
             std::filesystem::remove(file);
             ::mkfifo(file.c_str(), 0600);
         }},
    };
    for (const auto& c : cases) {
        // Moves the charge away from the 80 of a fresh machine, so carrying on with the old state
        // would be noticed.
        Control::setBatteryPercent(10);
        // Removes what an earlier case set aside; otherwise the check for that file could pass
        // without this case having done anything.
        std::filesystem::remove(aside);
        c.make();
        auto s = state();
        // The file with the wrongly typed element holds a readable charge of 10. Getting 80 shows
        // that one bad element rejects the whole file and that no part of it is kept.
        EXPECT_EQ(s.batteryPercent, 80) << c.name;
        // Looks at the directory entry itself without opening it or following a link, so a fifo
        // that was moved aside counts as present.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside))) << c.name;
    }
}

// A number too large for its field, negative in an unsigned one or
// fractional in a whole one is damage: the file is set aside and the trace
// says why, rather than the number being bent into another one.
TEST_F(SimMacTest, ANumberThatDoesNotFitItsFieldSetsTheStateFileAside) {
    const auto file = stateDirectory() / "machine.json";
    const auto aside = stateDirectory() / "machine.json.unreadable";
    // kind picks the row of badNumbers to try. It must be one of the map's keys, since at() throws
    // for any other.
    struct Field { const char* kind; const char* json; };  // "@" stands for the number
    const Field fields[] = {
        {"int32", R"({"rootDomain":{"setBy":{"pid":@}}})"},
        {"int32", R"({"failures":{"assertion.create":{"code":@}}})"},
        {"int32", R"({"lastSleep":{"requesterPID":@}})"},
        {"int", R"({"power":{"batteryPercent":@}})"},
        {"int", R"({"magSafe":{"services":@}})"},
        {"uint32", R"({"counters":{"assertion":@}})"},
        {"uint32", R"({"displays":[{"id":@}]})"},
        {"uint32", R"({"lastSleep":{"acknowledgedBy":[@]}})"},
        {"uint64", R"({"bootNumber":@})"},
        {"uint64", R"({"assertions":[{"id":1,"owner":{"pid":1,"startTime":@}}]})"},
        {"int64", R"({"clock":{"offsetNs":@}})"},
        {"int64", R"({"clock":{"sleepStartedNs":@}})"},
        {"size", R"({"lastSleep":{"clientCount":@}})"},
    };
    // Rows hold values just past a limit, far too large, or fractional, and -1 for the unsigned
    // kinds. For int32 the range ends at 2147483647 and -2147483648, so 2147483648 and -2147483649
    // are the nearest whole numbers that do not fit.
    const std::map<std::string, std::vector<const char*>> badNumbers = {
        {"int32", {"2147483648", "-2147483649", "1e300", "-1e300", "1.5"}},
        {"int", {"2147483648", "-2147483649", "1e300", "2.5"}},
        {"uint32", {"4294967296", "-1", "1e300", "7.25"}},
        {"uint64", {"18446744073709551616", "-1", "1e300", "3.5"}},
        {"int64", {"9223372036854775808", "-1e19", "1e300", "-1e300", "0.5"}},
        {"size", {"18446744073709551616", "-1", "1e300", "0.5"}},
    };
    for (const auto& field : fields) {
        for (const char* number : badNumbers.at(field.kind)) {
            std::string text = field.json;
            // The number goes in as text, so the JSON reader meets it exactly as written. With -1,
            // {"bootNumber":@} becomes {"bootNumber":-1}.
            text.replace(text.find('@'), 1, number);
            SCOPED_TRACE(text);
            Control::setBatteryPercent(10);
            std::filesystem::remove(aside);
            std::ofstream(file) << text;
            EXPECT_EQ(state().batteryPercent, 80) << "a fresh machine";
            EXPECT_TRUE(std::filesystem::exists(aside));
            const auto said = traceCalls();
            ASSERT_FALSE(said.empty());
            // The trace keeps growing over the loop, so the search runs backwards to find the
            // newest start. Adding one to a reverse iterator moves to the entry before it, which
            // is where the reason for setting the file aside must stand.
            const auto why = std::find(said.rbegin(), said.rend(), "machine started: boot 1") + 1;
            // If the start were the oldest entry, why would equal rend() and could not be
            // dereferenced below.
            ASSERT_LT(why - said.rbegin(), std::ptrdiff_t(said.size()));
            EXPECT_NE(why->find("machine.json set aside as machine.json.unreadable: "), std::string::npos) << *why;
            EXPECT_NE(why->find("does not fit its field"), std::string::npos) << *why;
        }
    }
    // The same fields with numbers that fit still read.
    std::ofstream(file) << R"({"bootNumber":18446744073709551615,"power":{"batteryPercent":42.0},"clock":{"offsetNs":-9223372036854775808},)"
                           R"("counters":{"assertion":4294967295},"magSafe":{"services":3}})";
    // Clears the file set aside by the last bad number. The new machine.json is judged only when
    // state() reads it, so a file found after that would mean these values were rejected.
    std::filesystem::remove(aside);
    auto s = state();
    EXPECT_FALSE(std::filesystem::exists(aside));
    // These values sit on the edge of their range: the largest uint64 and the smallest int64 must
    // come back exactly. The charge was written as 42.0, which counts as whole and reads as 42.
    EXPECT_EQ(s.bootNumber, 18446744073709551615ull);
    EXPECT_EQ(s.batteryPercent, 42);
    EXPECT_EQ(s.offsetNs, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(s.magSafeServices, 3);
}

// A scheduled event whose time is no whole number of seconds is passed over
// by every reader, as any other hand-edited entry is.
TEST_F(SimMacTest, AScheduledEventNeedsAWholeSecondTime) {
    struct Case { const char* time; bool counts; };
    // 1700000000.0 counts because its value is whole, although it is written with a fraction.
    // 9223372036854775808 is one more than an int64 can hold, and a string is not accepted as a
    // time.
    const Case cases[] = {{"1700000000", true}, {"1700000000.0", true}, {"1e300", false}, {"-1e300", false},
                          {"1700000000.5", false}, {"9223372036854775808", false}, {"\"soon\"", false}};
    for (const auto& c : cases) {
        const Json entry = Json::parse(std::string(R"({"type":"wake","by":"t","time":)") + c.time + "}");
        EXPECT_EQ(isScheduledPowerEvent(entry), c.counts) << c.time;
    }
}

TEST_F(SimMacTest, InjectedFailuresCountDown) {
    // With a count of 2, the next two creations return the injected code and the third succeeds.
    // The used-up entry then disappears from failures instead of staying there at zero.
    ASSERT_EQ(Control::injectFailure("assertion.create", kIOReturnNotPermitted, 2), Control::Result::done);
    IOPMAssertionID id = 0;
    EXPECT_EQ(IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "a", &id), kIOReturnNotPermitted);
    EXPECT_EQ(IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "a", &id), kIOReturnNotPermitted);
    EXPECT_EQ(IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "a", &id), kIOReturnSuccess);
    EXPECT_TRUE(state().failures.empty());
    EXPECT_EQ(Control::injectFailure("no.such.point", std::nullopt), Control::Result::invalid);
}

TEST_F(SimMacTest, IdleSleepIsRefusedByAnIdleSleepAssertion) {
    IOPMAssertionID id = 0;
    ASSERT_EQ(IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, "work", &id), kIOReturnSuccess);
    // Unlike closing the lid, idle sleep does respect this assertion. The refusal comes with a
    // reason that names the assertion type, and the same request succeeds once the assertion is
    // released.
    auto refused = Control::idleSleep();
    EXPECT_EQ(refused.result, Control::Result::invalid);
    EXPECT_NE(refused.why.find("PreventUserIdleSystemSleep"), std::string::npos);
    ASSERT_EQ(IOPMAssertionRelease(id), kIOReturnSuccess);
    EXPECT_EQ(Control::idleSleep().result, Control::Result::done);
    EXPECT_EQ(state().lastSleep->reason, "Idle Sleep");
}

TEST_F(SimMacTest, DisplaySleepIsReportedOnceWhetherAloneOrWithTheSystem) {
    SimTest::ManualQueue queue;
    std::vector<std::string> seen;
    KindObserver workspace("workspace", queue.executor(), [&](const Event& e) { seen.push_back(e.data.value("name", "")); });

    // The second request changes nothing and must not post a second notification. The system sleep
    // that follows finds the displays already dark, so the expected list has a single
    // ScreensDidSleep.
    EXPECT_EQ(Control::setDisplaysAsleep(true), Control::Result::done);
    EXPECT_EQ(Control::setDisplaysAsleep(true), Control::Result::unchanged);
    Control::sleepNow();
    EXPECT_EQ(Control::setDisplaysAsleep(false), Control::Result::invalid) << "not while the system sleeps";
    Control::wake(true);
    queue.drain();
    std::vector<std::string> expected = {"NSWorkspaceScreensDidSleepNotification", "NSWorkspaceWillSleepNotification",
                                         "NSWorkspaceDidWakeNotification", "NSWorkspaceScreensDidWakeNotification"};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(state().displaysAsleep);
}

TEST_F(SimMacTest, OpeningTheLidLightsADisplayPutToSleepWhileItWasClosed) {
    SimTest::ManualQueue queue;
    std::vector<std::string> seen;
    KindObserver workspace("workspace", queue.executor(), [&](const Event& e) { seen.push_back(e.data.value("name", "")); });
    // Without this hold, closing the lid would put the whole Mac to sleep, and setting display
    // sleep by itself would then be refused as invalid.
    IOPMAssertionID hold = takeAssertion({{"AssertType", "PreventSystemSleep"}, {"AssertName", "hold"}});
    Control::setLid(LidState::closed);
    ASSERT_EQ(Control::setDisplaysAsleep(true), Control::Result::done);
    Control::setLid(LidState::open);
    queue.drain();
    EXPECT_FALSE(state().displaysAsleep);
    EXPECT_EQ(state().phase, PowerPhase::awake);
    const std::vector<std::string> expected = {"NSWorkspaceScreensDidSleepNotification", "NSWorkspaceScreensDidWakeNotification"};
    EXPECT_EQ(seen, expected);

    SCOPED_TRACE("an open lid leaves display sleep alone");
    ASSERT_EQ(Control::setDisplaysAsleep(true), Control::Result::done);
    // The lid is already open, so this call is no opening and must not light the displays. Only
    // the change from closed to open did that above.
    Control::setLid(LidState::open);
    EXPECT_TRUE(state().displaysAsleep);
    EXPECT_EQ(IOPMAssertionRelease(hold), kIOReturnSuccess);
}

TEST_F(SimMacTest, SectionsOfOtherStandInsGetTheirClaimsReleasedAndTheirReboot) {
    SectionHooks hooks;
    // Goes through the leases and keeps those whose process is still alive. erase() returns the
    // iterator after the removed element, so the loop steps forward itself only when it keeps one.
    hooks.releaseDeadOwners = [](Json& section, const std::function<bool(const ProcessIdentity&)>& alive, Transaction&) {
        auto& leases = section["leases"];
        for (auto it = leases.begin(); it != leases.end();)
            it = alive(ownerFromJson(*it).process) ? std::next(it) : leases.erase(it);
    };
    hooks.reboot = [](Json& section, Transaction&) { section["fanMode"] = "auto"; };
    hooks.describe = [](const Json& section) { return std::vector<std::string>{"fans " + section.value("fanMode", "?")}; };
    // Registered before any lease is written, so that the hooks are in place when the state is
    // next read.
    registerSection("testFans", hooks);

    transact([](Transaction& tx) {
        Owner gone = tx.caller();
        gone.process.startTime += 1;
        auto& section = tx.state.section("testFans");
        section["fanMode"] = "manual";
        // Both leases carry the same pid, but the second has a start time one higher, so just the
        // caller's own lease may be left.
        section["leases"] = Json::array({toJson(tx.caller()), toJson(gone)});
    });
    auto s = state();
    EXPECT_EQ(s.section("testFans")["leases"].size(), 1u) << "the dead owner's lease is gone";

    Control::reboot();
    // Takes a new snapshot, as the old one still says manual. The auto value comes from the
    // section's own reboot hook.
    s = state();
    EXPECT_EQ(s.section("testFans")["fanMode"], "auto");
}
