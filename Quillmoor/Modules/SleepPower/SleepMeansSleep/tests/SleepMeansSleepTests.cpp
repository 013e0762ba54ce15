// Sleep Means Sleep: the policy as tables of replies, and the runtime with a
// helper and a restore journal of the test's own.

#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleep.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/ModuleFramework/Helper/tests/FakeModuleHelper.h"
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Policy = SleepMeansSleepPolicy;
using R = HelperSettingResult;
using A = Policy::Action;

// Stands for a helper that can take a request at once.
const auto ready = [] { return true; };

// Sends one engage per case and checks what each possible reply leaves behind. Only engaged,
// alreadyAtTarget and unsupported count as written; of these, only engaged still owes a restore.
TEST(SleepMeansSleepPolicy, RepliesToAnEngageDecideWhatIsOwedAndHeld) {
    struct Case {
        std::optional<R> reply;
        bool written, owes;
        std::optional<Policy::HeldOff> held;
    };
    const std::vector<Case> cases = {
        {R::engaged, true, true, std::nullopt},
        {R::alreadyAtTarget, true, false, std::nullopt},
        {R::unsupported, true, false, std::nullopt},
        {R::restored, false, true, Policy::HeldOff{A::engage, Policy::Hold::untilLaunch}},
        {R::failed, false, true, Policy::HeldOff{A::engage, Policy::Hold::untilLaunch}},
        {R::refused, false, true, Policy::HeldOff{A::engage, Policy::Hold::untilLaunch}},
        {std::nullopt, false, true, Policy::HeldOff{A::engage, Policy::Hold::untilRetry}},
    };
    for (const auto& c : cases) {
        // Names the failing case by the reply's number; a missing reply shows as 0.
        SCOPED_TRACE(c.reply ? int(*c.reply) : 0);
        Policy p;
        // The world is {wanted, sessionRunning}. This has to be an ASSERT, because handleReply is
        // only meaningful with an engage out.
        ASSERT_EQ(p.nextAction({true, false}, ready), A::engage);
        EXPECT_EQ(p.phase, Policy::Phase::engaging);
        // The switch is still on, so no reply may trigger another request straight away, not even
        // a failure.
        EXPECT_EQ(p.handleReply(c.reply, {true, false}, ready), A::none);
        EXPECT_EQ(p.written, c.written);
        EXPECT_EQ(p.owesRestore, c.owes);
        EXPECT_EQ(p.heldOff, c.held);
    }
}

TEST(SleepMeansSleepPolicy, RestoresWhatItOwesOnceTheSessionAndTheHelperAllow) {
    Policy p;
    // The debt is set by hand. The two refusals below have to leave it standing, or the third call
    // would find nothing to restore.
    p.owesRestore = true;
    EXPECT_EQ(p.nextAction({false, true}, ready), A::none) << "never during a session";
    EXPECT_EQ(p.nextAction({false, false}, [] { return false; }), A::none) << "the helper is not ready";
    EXPECT_EQ(p.nextAction({false, false}, ready), A::restore);
    // The user changed the setting meanwhile and keeps it, which settles the debt just as a
    // restore would.
    EXPECT_EQ(p.handleReply(R::keptUserChange, {false, false}, ready), A::none);
    EXPECT_FALSE(p.owesRestore);

    // Turned off while an engage is out: the reply leads to a restore.
    Policy q;
    // The reply arrives in a world where the switch is already off, so handleReply itself returns
    // the restore.
    ASSERT_EQ(q.nextAction({true, false}, ready), A::engage);
    EXPECT_EQ(q.handleReply(R::engaged, {false, false}, ready), A::restore);

    // A failed engage is held until the wish changes.
    Policy f;
    f.nextAction({true, false}, ready);
    f.handleReply(R::failed, {true, false}, ready);
    EXPECT_EQ(f.nextAction({true, false}, ready), A::none);
    // The hold covers engage only, so the restore isn't blocked by it.
    EXPECT_EQ(f.nextAction({false, false}, ready), A::restore) << "owed since the engage went out";
}

// Keeps each request and its callback instead of answering, so a test can look at the state while
// a reply is still out. There is room for one callback: a second request before answer() replaces
// the first.
class FakeDriver final : public FakeHelperUsers<BatteryWakeSourcesDriving> {
public:
    void setBatteryWakeSources(HelperSettingRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) override {
        sent.push_back(request);
        pending = std::move(reply);
    }
    void answer(std::optional<HelperSettingResult> r) {
        // The callback is moved out and pending cleared before the call, because the runtime may
        // send its next request from within the reply. Clearing afterwards would wipe that new
        // callback. A request has to be pending, or the empty function throws.
        auto reply = std::move(pending);
        pending = nullptr;
        reply(r);
    }
    std::vector<HelperSettingRequest> sent;
    std::function<void(std::optional<HelperSettingResult>)> pending;
};

class SleepMeansSleep : public ::testing::Test {
public:
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        journal = RestoreJournal::make(defaults);
        driver = std::make_shared<FakeDriver>();
        host = std::make_shared<SleepPowerHost>();
        host->armed = false;
    }
    // Leaves observe unset, so no preference change reaches the runtime by itself; turn() reports
    // it instead.
    std::shared_ptr<SleepMeansSleepRuntime> make() {
        SleepMeansSleepRuntime::Environment env;
        env.defaults = defaults;
        env.journal = journal;
        env.driver = driver;
        env.isReleased = [] { return true; };
        // A fixed time, so the journal entry's date can be compared exactly.
        env.now = [] { return Time::Date{800'000'000}; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        auto r = SleepMeansSleepRuntime::make(host, env);
        r->start(false);
        return r;
    }
    // Stores the switch first and then notifies, the order in which a real preference change is
    // seen.
    void turn(bool on) {
        defaults->set(SleepMeansSleepRuntime::enabledKey, on);
        runtime->defaultsChanged();
    }
    // Matches whole lines, so a changed word in a log message fails the test.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<FakeDriver> driver;
    std::shared_ptr<SleepPowerHost> host;
    std::shared_ptr<SleepMeansSleepRuntime> runtime;
    std::vector<std::string> lines;
};

TEST_F(SleepMeansSleep, TurningOnChangesOnceAndTurningOffHandsBack) {
    runtime = make();
    turn(true);
    EXPECT_TRUE(logged("sleep means sleep: turned on"));
    ASSERT_EQ(driver->sent, (std::vector<HelperSettingRequest>{HelperSettingRequest::engage}));
    // Checked before answer(), which proves that the entry exists while the helper's reply is
    // still out. A crash at this point would leave a record to restore from.
    EXPECT_EQ(journal->storedValue<SleepMeansSleepJournalEntry>("sleepMeansSleep")->since.sinceReferenceDate, 800'000'000)
        << "recorded before the helper is asked";
    driver->answer(R::engaged);
    EXPECT_TRUE(defaults->value(SleepMeansSleepRuntime::writtenKey));
    // Neither quitting nor the end of a session may restore or engage again while the switch stays
    // on.
    runtime->appWillQuit();
    runtime->sessionEnded(SessionEndReason{});
    EXPECT_EQ(driver->sent.size(), 1u) << "once per on period; kept at quit";

    turn(false);
    ASSERT_EQ(driver->sent.back(), HelperSettingRequest::restore);
    driver->answer(R::restored);
    // The restored reply clears all three traces: the journal entry, the written flag and the
    // module's place among the helper's users.
    EXPECT_FALSE(journal->contains("sleepMeansSleep"));
    EXPECT_FALSE(defaults->value(SleepMeansSleepRuntime::writtenKey));
    EXPECT_FALSE(driver->isUser("sleepMeansSleep"));
    EXPECT_TRUE(logged("sleep means sleep: helper replied restored"));
}

TEST_F(SleepMeansSleep, WaitsForTheSessionToEndAndRetriesAfterASilentHelper) {
    runtime = make();
    // Armed before the switch goes on, so the request is due but has to wait.
    host->armed = true;
    turn(true);
    EXPECT_TRUE(driver->sent.empty());
    host->armed = false;
    runtime->sessionEnded(SessionEndReason{});
    ASSERT_EQ(driver->sent.size(), 1u);
    // An empty answer plays the silent helper. It holds the engage until a retry, and meanwhile
    // the module doesn't claim the helper.
    driver->answer(std::nullopt);
    EXPECT_FALSE(runtime->usesPrivilegedHelper()) << "held until a retry";
    // A wake that isn't full leaves the count at 1; the full wake below brings it to 2.
    runtime->didWake(false);
    EXPECT_EQ(driver->sent.size(), 1u);
    runtime->didWake(true);
    EXPECT_EQ(driver->sent.size(), 2u);
}

TEST_F(SleepMeansSleep, AnEntryFromTheLastRunIsKeptWhileOnAndRestoredWhenOff) {
    // Sets up by hand what an earlier run would leave: switch on, written flag and journal entry.
    // The snapshot comes after the record and before the runtime starts, so the entry counts as
    // one from the last run.
    defaults->set(SleepMeansSleepRuntime::enabledKey, true);
    defaults->set(SleepMeansSleepRuntime::writtenKey, true);
    ASSERT_TRUE(journal->record("sleepMeansSleep", SleepMeansSleepJournalEntry{{1}}));
    journal->snapshotLastRun();
    runtime = make();
    EXPECT_TRUE(driver->sent.empty());
    EXPECT_TRUE(logged("sleep means sleep: values from the last run kept (still on)"));
    EXPECT_TRUE(journal->contains("sleepMeansSleep"));

    // The next launch with the module off restores.
    runtime.reset();
    // The old runtime is gone before the switch changes, so the restore can only come from the new
    // one. The new journal is built on the same defaults and finds the entry there.
    defaults->set(SleepMeansSleepRuntime::enabledKey, false);
    journal = RestoreJournal::make(defaults);
    journal->snapshotLastRun();
    runtime = make();
    ASSERT_EQ(driver->sent, (std::vector<HelperSettingRequest>{HelperSettingRequest::restore}));
    driver->answer(R::keptUserChange);
    EXPECT_FALSE(journal->contains("sleepMeansSleep"));
}

}  // namespace
