/*
 * Tests the sleep rules and off answers on the bare policy, then the runtime built around it. The
 * runtime tests use a fake switch that holds each completion until the test answers it, so the
 * state between a call and its answer can be checked. Results are read from three places: the
 * calls the switch received, the exact log lines, and the journal entry that must exist for as
 * long as Bluetooth still has to come back on.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffWhileClosed.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ArmableHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

using Phase = BluetoothOffPolicy::Phase;

// Calls wait until the test answers them.
struct FakeSwitch : BluetoothPowerSwitching {
    bool available = true;
    // Names in the order the calls were made, not the order they were answered.
    std::vector<std::string> calls;
    // Oldest call first, one queue for each kind of call. A completion that is left here is never
    // run, which stands for a call still under way.
    std::deque<std::function<void(bool, std::optional<bool>)>> offs;
    std::deque<std::function<void(std::optional<bool>)>> ons, reads;

    bool powerCallsAvailable() const override { return available; }
    void readPower(std::function<void(std::optional<bool>)> c) override { calls.push_back("read"), reads.push_back(std::move(c)); }
    void turnOff(std::function<void(bool, std::optional<bool>)> c) override { calls.push_back("off"), offs.push_back(std::move(c)); }
    void turnOn(std::function<void(std::optional<bool>)> c) override { calls.push_back("on"), ons.push_back(std::move(c)); }

    template <class Queue, class... Args>
    static void answer(Queue& queue, Args... args) {
        // A fatal check returns only from this helper; the test that called it runs on.
        ASSERT_FALSE(queue.empty());
        // Taken out of the queue before it runs, because an answer may start another call at once:
        // a turn-off answer can lead straight to a turn-on.
        auto c = std::move(queue.front());
        queue.pop_front();
        c(args...);
    }
};

// The rows also set what later rules would catch, so they pin the order as well as the reasons.
// The first row has an armed session and a display too, yet "lid open" must win; the display row
// lacks access and power calls, yet the display is named.
TEST(BluetoothOffPolicy, TheFirstRuleThatAppliesLeavesBluetoothAlone) {
    struct Case {
        BluetoothOffPolicy::World world;
        BluetoothOffPolicy::Conditions conditions;
        Phase phase;
        std::string reason;  // empty: turn off
    };
    // In order: module on, access granted, power calls available. The module is on in every row;
    // the runtime tests cover it being off.
    const BluetoothOffPolicy::Conditions ok{true, true, true};
    const Case cases[] = {
        {{false, true, true, true}, ok, Phase::idle(), "lid open"},
        {{true, true, true, true}, ok, Phase::idle(), "armed"},
        {{true, false, true, true}, ok, Phase::idle(), "session active"},
        {{true, false, true, false}, {true, false, false}, Phase::idle(), "external display"},
        {{true, false, false, false}, {true, false, false}, Phase::idle(), "no Bluetooth access"},
        {{true, false, false, false}, {true, true, false}, Phase::idle(), "power call unavailable"},
        {{true, false, false, false}, ok, Phase::off(true), "already changed"},
        {{true, false, false, false}, ok, Phase::turningOn(), "already changed"},
        {{true, false, false, false}, ok, Phase::idle(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        BluetoothOffPolicy policy;
        policy.phase = c.phase;
        const auto decided = policy.decision(c.world, c.conditions);
        if (c.reason.empty()) EXPECT_TRUE(std::holds_alternative<std::monostate>(decided));
        else EXPECT_EQ(std::get<std::string>(decided), c.reason);
    }
}

// A turn-off that found Bluetooth off goes to idle and drops the entry, even if a restore was
// asked for. If it was on, a waiting restore turns it back on; otherwise the phase is off, and
// seenOff is true only when the last reading was really off, not when it was on or missing.
TEST(BluetoothOffPolicy, OffAnswersMoveThePhase) {
    using A = BluetoothOffPolicy::Action;
    struct Case {
        bool restoreAfterOff;
        bool wasOn;
        std::optional<bool> nowOn;
        Phase phase;
        A action;
    };
    const Case cases[] = {
        {false, false, false, Phase::idle(), A::dropAndSettle},
        {true, false, false, Phase::idle(), A::dropAndSettle},
        {true, true, false, Phase::turningOn(), A::turnOn},
        {false, true, false, Phase::off(true), A::settle},
        {false, true, true, Phase::off(false), A::settle},
        {false, true, std::nullopt, Phase::off(false), A::settle},
    };
    for (const auto& c : cases) {
        BluetoothOffPolicy policy{Phase::turningOff(), c.restoreAfterOff};
        EXPECT_EQ(policy.offAnswered(c.wasOn, c.nowOn), c.action);
        EXPECT_EQ(policy.phase, c.phase);
        // The answer uses up the request to restore; if it stayed set, it would carry over into
        // the next turn-off.
        EXPECT_FALSE(policy.restoreAfterOff);
    }
    // An answer that arrives when no turn-off is under way changes nothing.
    BluetoothOffPolicy idle;
    EXPECT_EQ(idle.offAnswered(true, false), A::settle);
    EXPECT_EQ(idle.phase, Phase::idle());
}

// Builds the runtime on a temporary home, a real journal and the fake switch. Tests drive it by
// calling the event methods themselves.
class BluetoothOffRuntimeTest : public ::testing::Test {
public:
    // Also called by hand between cases to start afresh. It does not reset access, display or
    // lidClosed, so a test that changes them has to set them again where it matters.
    void SetUp() override {
        // Destroys the old home first. Assignment alone would build the new one while the old
        // still exists, and the old destructor would run last.
        home.reset();
        home = std::make_unique<TempHome>();
        defaults = Preferences::Defaults::standard();
        defaults->set(BluetoothOffWhileClosedRuntime::enabledKey, true);
        journal = RestoreJournal::make(defaults);
        power = std::make_shared<FakeSwitch>();
        // The runtime holds its host weakly, so the fixture has to keep it alive.
        host = std::make_shared<ArmableHost>(false);
        lines.clear();
    }

    // The callbacks read the fixture's members when called, so a test can change the access,
    // display or lid after the start. No observe callback is given; a test that flips the
    // preference calls switchChanged itself.
    std::shared_ptr<BluetoothOffWhileClosedRuntime> started() {
        BluetoothOffWhileClosedRuntime::Environment env;
        env.defaults = defaults;
        env.journal = journal;
        env.power = power;
        env.isReleased = [] { return true; };
        env.accessGranted = [this] { return access; };
        // A fixed time, so that the recorded entry can be compared whole.
        env.now = [] { return Time::Date{5000}; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.externalDisplayConnected = [this] { return display; };
        env.lidClosed = [this] { return lidClosed; };
        auto runtime = BluetoothOffWhileClosedRuntime::make(host, env);
        runtime->start(false);
        return runtime;
    }

    // Asleep with the lid closed, Bluetooth was on and is now off.
    std::shared_ptr<BluetoothOffWhileClosedRuntime> turnedOff() {
        auto runtime = started();
        runtime->willSleep(true, false, false);
        // Was on and now reads off, which leaves the phase at off(true), with the journal entry
        // still in place.
        FakeSwitch::answer(power->offs, true, std::optional<bool>(false));
        return runtime;
    }

    // Matches a whole line, logged at any point since the last SetUp.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<FakeSwitch> power;
    std::shared_ptr<ArmableHost> host;
    bool access = true;
    bool display = false;
    // An empty value stands for a lid that can't be read.
    std::optional<bool> lidClosed = true;
    std::vector<std::string> lines;
};

TEST_F(BluetoothOffRuntimeTest, AClosedSleepTurnsBluetoothOffAndOpeningTurnsItBackOn) {
    auto runtime = started();
    runtime->willSleep(true, false, false);
    // The turn-off has been asked for but not answered, so the entry can't depend on the answer.
    EXPECT_EQ(journal->storedValue<BluetoothOffJournalEntry>(bluetoothOffModuleID), BluetoothOffJournalEntry{Time::Date{5000}})
        << "recorded before Bluetooth is touched";
    EXPECT_EQ(power->calls, std::vector<std::string>{"off"});
    EXPECT_TRUE(logged("bluetooth off while closed: will sleep with the lid closed, turning Bluetooth off"));
    FakeSwitch::answer(power->offs, true, std::optional<bool>(false));
    EXPECT_TRUE(logged("bluetooth off while closed: off answered (was on: true, now on: false)"));
    EXPECT_EQ(runtime->policy.phase, Phase::off(true));

    // A second sleep in the off phase must not begin another turn-off, whose "was on: false"
    // answer would drop the entry and lose the restore.
    runtime->willSleep(true, false, false);
    EXPECT_TRUE(logged("bluetooth off while closed: will sleep, Bluetooth left alone (already changed)"));

    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(logged("bluetooth off while closed: turning Bluetooth back on (lid open)"));
    EXPECT_TRUE(journal->contains(bluetoothOffModuleID)) << "kept until it is on";
    FakeSwitch::answer(power->ons, std::optional<bool>(true));
    EXPECT_FALSE(journal->contains(bluetoothOffModuleID));
    EXPECT_EQ(runtime->policy.phase, Phase::idle());
}

TEST_F(BluetoothOffRuntimeTest, ABluetoothAlreadyOffStaysOff) {
    auto runtime = started();
    runtime->willSleep(true, false, false);
    // The entry was written before it was known whether Bluetooth was on. This answer shows there
    // is nothing to restore, so it is removed again.
    FakeSwitch::answer(power->offs, false, std::optional<bool>(false));
    EXPECT_TRUE(logged("bluetooth off while closed: off answered (was on: false, now on: false)"));
    EXPECT_FALSE(journal->contains(bluetoothOffModuleID));
    runtime->lidChanged(false, false, false);
    // The phase is idle by now, so opening the lid asks for nothing and the user's choice stands.
    EXPECT_EQ(power->calls, std::vector<std::string>{"off"});
}

TEST_F(BluetoothOffRuntimeTest, SleepsThatLeaveBluetoothAlone) {
    struct Case {
        const char* reason;
        std::function<void(BluetoothOffRuntimeTest&)> arrange;
        bool armedEvent;
        bool displayEvent;
    };
    // The two flags are passed in with the sleep event, while "session active" comes from the
    // host, whether it is armed or its session is suspended.
    const Case cases[] = {
        {"armed", [](auto&) {}, true, false},
        {"session active", [](auto& t) { t.host->armed = true; }, false, false},
        {"session active", [](auto& t) { t.host->suspended = ArmSessionMode::persistent; }, false, false},
        {"external display", [](auto&) {}, false, true},
        {"no Bluetooth access", [](auto& t) { t.access = false; }, false, false},
        {"power call unavailable", [](auto& t) { t.power->available = false; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        access = true;
        // Runs after SetUp, which replaces the host and the switch; changes made earlier would be
        // lost.
        c.arrange(*this);
        auto runtime = started();
        runtime->willSleep(true, c.armedEvent, c.displayEvent);
        EXPECT_TRUE(logged(std::string("bluetooth off while closed: will sleep, Bluetooth left alone (") + c.reason + ")"));
        EXPECT_TRUE(power->calls.empty());
        EXPECT_FALSE(journal->contains(bluetoothOffModuleID));
    }
    SetUp();
    // Set before the runtime starts, so it never sees the module on.
    defaults->set(BluetoothOffWhileClosedRuntime::enabledKey, false);
    started()->willSleep(true, false, false);
    EXPECT_TRUE(lines.empty()) << "a module that is off says nothing";
}

TEST_F(BluetoothOffRuntimeTest, OpeningDuringTheTurnOffTurnsItOnOnceTheOffAnswers) {
    auto runtime = started();
    runtime->willSleep(true, false, false);
    // With the turn-off still under way, opening only notes the wish to restore. No "on" is sent
    // until the "off" has answered.
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(runtime->policy.restoreAfterOff);
    EXPECT_EQ(power->calls, std::vector<std::string>{"off"});
    FakeSwitch::answer(power->offs, true, std::optional<bool>(false));
    EXPECT_EQ(power->calls, (std::vector<std::string>{"off", "on"}));
    // The entry stays through both calls, so a run that ends between them still leaves a record
    // for the next launch.
    EXPECT_TRUE(journal->contains(bluetoothOffModuleID));
    FakeSwitch::answer(power->ons, std::optional<bool>(true));
    EXPECT_FALSE(journal->contains(bluetoothOffModuleID));
}

TEST_F(BluetoothOffRuntimeTest, WakesTurnBackOnOrNoticeTheUserTurnedItOn) {
    struct Case {
        const char* name;
        std::optional<bool> lid;
        bool display;
        bool full;
        std::string logs;
    };
    // An open lid is enough even on a dark wake, while a display counts only on a full one. The
    // last case has a display but no full wake and no lid reading, so the runtime just reads the
    // power state.
    const Case cases[] = {
        {"lid open", false, false, false, "bluetooth off while closed: turning Bluetooth back on (wake with the lid open)"},
        {"external display", true, true, true, "bluetooth off while closed: turning Bluetooth back on (full wake with an external display)"},
        {"unreadable lid, dark wake", std::nullopt, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        lidClosed = c.lid;
        display = c.display;
        // The sleep event carries its own lid and display values, so the turn-off goes ahead
        // whatever this case has set for the wake.
        auto runtime = turnedOff();
        runtime->didWake(c.full);
        if (c.logs.empty()) {
            EXPECT_EQ(power->calls.back(), "read");
        } else {
            EXPECT_TRUE(logged(c.logs));
            EXPECT_EQ(power->calls.back(), "on");
        }
    }

    // A dark wake with the lid closed after the user turned Bluetooth on.
    SetUp();
    auto runtime = turnedOff();
    runtime->didWake(false);
    // Bluetooth had been seen off, so reading it as on means that it was turned on since. The
    // entry goes, and a later lid open has nothing to do.
    FakeSwitch::answer(power->reads, std::optional<bool>(true));
    EXPECT_TRUE(logged("bluetooth off while closed: turned on while closed; left on"));
    EXPECT_FALSE(journal->contains(bluetoothOffModuleID));
    EXPECT_EQ(runtime->policy.phase, Phase::idle());

    // An unconfirmed turn-off read as on is left to the lid-open rule.
    SetUp();
    runtime = started();
    runtime->willSleep(true, false, false);
    // Still on when the wait ended, so the phase is off(false). A later "on" may simply be a
    // turn-off that never showed, and can't be taken for the user's doing.
    FakeSwitch::answer(power->offs, true, std::optional<bool>(true));
    runtime->didWake(false);
    FakeSwitch::answer(power->reads, std::optional<bool>(true));
    EXPECT_EQ(runtime->policy.phase, Phase::off(false));
    EXPECT_TRUE(journal->contains(bluetoothOffModuleID));
}

TEST_F(BluetoothOffRuntimeTest, SessionStartSwitchOffAndQuitTurnBackOn) {
    auto runtime = turnedOff();
    runtime->sessionStarted(ArmSessionMode::oneClose);
    EXPECT_TRUE(logged("bluetooth off while closed: turning Bluetooth back on (session started)"));

    SetUp();
    runtime = turnedOff();
    // switchChanged takes no value, so the preference has to hold the new one before the call.
    defaults->set(BluetoothOffWhileClosedRuntime::enabledKey, false);
    runtime->switchChanged();
    EXPECT_TRUE(logged("bluetooth off while closed: turned off"));
    EXPECT_TRUE(logged("bluetooth off while closed: turning Bluetooth back on (module off)"));

    SetUp();
    runtime = turnedOff();
    runtime->appWillQuit();
    EXPECT_TRUE(logged("bluetooth off while closed: turning Bluetooth back on (quit)"));
    // Not back on: the entry stays for the next trigger or launch.
    FakeSwitch::answer(power->ons, std::optional<bool>());
    EXPECT_TRUE(logged("bluetooth off while closed: Bluetooth not back on yet; tried again at the next lid open or launch"));
    EXPECT_TRUE(journal->contains(bluetoothOffModuleID));
    // Back to off rather than idle, so the next trigger can try again.
    EXPECT_EQ(runtime->policy.phase, Phase::off(true));
}

TEST_F(BluetoothOffRuntimeTest, TheLaunchAfterAnUnfinishedSessionTurnsBluetoothBackOn) {
    // Runs once with a confirmed turn-on and once with Bluetooth still off.
    for (std::optional<bool> nowOn : {std::optional<bool>(true), std::optional<bool>(false)}) {
        SCOPED_TRACE(nowOn.value());
        SetUp();
        // Poses as a run that died with Bluetooth off: the entry is recorded and then taken into
        // the last-run snapshot, both before the runtime starts.
        ASSERT_TRUE(journal->record(bluetoothOffModuleID, BluetoothOffJournalEntry{Time::Date{10}}));
        journal->snapshotLastRun();
        auto runtime = started();
        EXPECT_TRUE(logged("bluetooth off while closed: turning Bluetooth back on (launch after an unfinished session)"));
        // The completion is held while the turn-on is under way and released by its answer,
        // whether that succeeded or not.
        EXPECT_TRUE(runtime->replaySettled) << "waits for the answer";
        FakeSwitch::answer(power->ons, nowOn);
        EXPECT_FALSE(runtime->replaySettled);
        // Answered on, the entry is gone; answered off, it stays for another try.
        EXPECT_EQ(journal->contains(bluetoothOffModuleID), !*nowOn);
    }
    // Without a journal entry the runtime starts idle and turns nothing on.
    SetUp();
    // The snapshot is taken here too, so the missing entry is the only difference from the cases
    // above.
    journal->snapshotLastRun();
    auto runtime = started();
    EXPECT_EQ(runtime->policy.phase, Phase::idle());
    EXPECT_TRUE(power->calls.empty());
}

}  // namespace
