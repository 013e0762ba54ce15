// Finish Work's runtime with a fake environment: what it asks of the core
// for a hand-off from the menu row, the disarm once the work is done and the
// receipt it owes, with a fake agent monitor and virtual time.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace AgentAwareTest;

namespace {

// Runs the runtime over closures that answer from the fields below and record the requests made of
// the core in `calls`. The closures read those fields at the moment of the call, so a test can
// change `armed` or `lid` midway without rebuilding anything. The ones that only answer a
// question, and `rowChanged`, leave no trace in `calls`.
class FinishWorkRuntimeTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        defaults = Preferences::Defaults::standard();
        defaults->set(FinishWorkKeys::enabled, true);
        jobs = std::make_shared<FinishJobsSource>();
        // The jobs source sees its module off and no assertion holders, which leaves the agent
        // threads a test publishes as the work to hand off.
        jobs->environment.isModuleOn = [] { return false; };
        jobs->environment.holders = [](const std::set<std::int32_t>&) { return std::vector<BagCheckAssertion>{}; };

        FinishWorkRuntime::Environment environment;
        environment.defaults = defaults;
        environment.now = [] { return Time::now().sinceReferenceDate; };
        environment.isArmed = [this] { return armed; };
        environment.restorePending = [] { return false; };
        environment.lidClosed = [this] { return lid; };
        // With `armApplies` false the request is still recorded, but the flag and the answer both
        // stay false, as for a core that refused.
        environment.armForHandOff = [this] {
            calls.push_back("arm");
            armed = armApplies;
            return armApplies;
        };
        environment.takeOverSession = [this] { calls.push_back("take over"); };
        environment.disarmAsUser = [this] {
            calls.push_back("disarm");
            armed = false;
        };
        // An unconfirmed end is recorded like a confirmed one and leaves `armed` true, so tests
        // tell the two apart by the log and the receipt, not by `calls`.
        environment.endSession = [this](const ArmEndReason& reason) {
            calls.push_back("end " + reason.logName());
            if (endConfirms) armed = false;
            return endConfirms;
        };
        environment.refreshStatus = [this] { calls.push_back("refresh"); };
        environment.rowChanged = [] {};
        environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
        runtime = FinishWorkRuntime::make(std::move(environment), FinishWorkController::make(agents->service, jobs, defaults));
        runtime->start(false);
    }
    // The environment's closures capture this fixture, so the runtime must not outlive it.
    void releaseController() override { runtime.reset(); }

    void oneAgentWorks() { publish({thread("a", AgentActivity::running(), now())}); }
    void handBack(const std::string& reason) {
        HandBackStep step{.reason = reason};
        runtime->handBackStep(step);
    }
    // Publishing the stop is only the first half: virtual time then moves on by 121 and the loop
    // is drained, so that delayed and queued work has run before a test looks at `calls` or the
    // receipt.
    void theAgentFinishes() {
        publish({thread("a", AgentActivity::stopped(StopReason::finished), now())});
        loop->advance(121);
        loop->runUntilIdle();
    }
    // Handed off from a disarmed Mac with the lid closed, then the work ends.
    void workEndsAfterAClosedHandOff() {
        oneAgentWorks();
        lid = true;
        runtime->handOffFromMenu();
        // A fatal assertion returns from this helper only, so a calling test still runs its
        // remaining lines.
        ASSERT_TRUE(runtime->isHandedOff());
        // Drops what the hand-off itself recorded, leaving only the requests made when the work
        // ends.
        calls.clear();
        theAgentFinishes();
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<FinishJobsSource> jobs;
    std::shared_ptr<FinishWorkRuntime> runtime;
    std::vector<std::string> calls;
    bool armed = false;
    bool armApplies = true;
    bool endConfirms = true;
    // No value stands for a lid whose state is unknown, which the receipt test treats differently
    // from open.
    std::optional<bool> lid = false;
};

TEST_F(FinishWorkRuntimeTest, TheMenuRowArmsTakesOverOrGivesBackAsTheSessionAndTheWorkStand) {
    struct Row {
        const char* name;
        bool armedBefore;
        bool armApplies;
        bool work;
        std::vector<std::string> calls;
        bool handedOff;
    };
    // The expected calls show where each path stops. In the second row the refused arm is the last
    // request, without a refresh. In the third the arm succeeds before the work is found missing,
    // so it is undone by a disarm. In the last the session was already armed, so it is left alone
    // and only the status is refreshed.
    const std::vector<Row> rows = {
        {"disarmed, work to hand off", false, true, true, {"arm", "refresh"}, true},
        {"disarmed, the arm does not apply", false, false, true, {"arm"}, false},
        {"disarmed, nothing to hand off", false, true, false, {"arm", "disarm", "refresh"}, false},
        {"armed by a trigger, work to hand off", true, true, true, {"take over", "refresh"}, true},
        {"armed, nothing to hand off", true, true, false, {"refresh"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one runtime, so a hand-off left running by the row before has to be
        // cancelled first. `calls` is cleared after all the preparation, so only the menu choice
        // is compared.
        handBack("disarmed");
        publish(row.work ? std::vector<AgentThread>{thread("a", AgentActivity::running(), now())} : std::vector<AgentThread>{});
        armed = row.armedBefore;
        armApplies = row.armApplies;
        calls.clear();
        runtime->handOffFromMenu();
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(runtime->isHandedOff(), row.handedOff);
    }
}

TEST_F(FinishWorkRuntimeTest, ChoosingTheRowWhileAHandOffRunsAsksNothingOfTheCore) {
    oneAgentWorks();
    runtime->handOffFromMenu();
    ASSERT_TRUE(runtime->isHandedOff());
    calls.clear();
    // The first choice asked for an arm and a refresh; the second must not cause even a refresh.
    runtime->handOffFromMenu();
    EXPECT_TRUE(calls.empty());
}

// Of the core's hand-backs only a disarm's cancels; an opening cancels at the
// lid's own step.
TEST_F(FinishWorkRuntimeTest, EveryDisarmCancelsARunningHandOff) {
    for (const std::string reason : {"disarmed", "lid opened", "launch recovery", "quit"}) {
        SCOPED_TRACE(reason);
        // Each reason needs a new runtime and an empty log, since the later rows expect the cancel
        // line to be absent after the first has written it. This SetUp does not itself reset
        // `armed`, `calls` or `lid`, so their values can carry over between rows.
        TearDown();
        SetUp();
        oneAgentWorks();
        runtime->handOffFromMenu();
        handBack(reason);
        EXPECT_EQ(runtime->isHandedOff(), reason != "disarmed");
        EXPECT_EQ(logged("finish work: cancelled (disarmed)"), reason == "disarmed");
    }
}

// The receipt is owed only to a Mac that may have slept with the lid closed.
TEST_F(FinishWorkRuntimeTest, TheWorkDoneEndsTheSessionAndOwesAReceiptUnlessTheLidIsKnownOpen) {
    struct Row {
        const char* name;
        std::optional<bool> lidAtTheEnd;
        bool owes;
    };
    const std::vector<Row> rows = {
        {"lid closed", true, true},
        {"lid unknown", std::nullopt, true},
        {"lid open", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        oneAgentWorks();
        lid = true;
        runtime->handOffFromMenu();
        calls.clear();
        // The hand-off is made with the lid closed in every row and the lid changes only
        // afterwards, so the receipt is shown to depend on the lid when the work ends.
        lid = row.lidAtTheEnd;
        theAgentFinishes();
        EXPECT_EQ(calls, (std::vector<std::string>{"end finishWork finished"}));
        EXPECT_TRUE(logged("finish work: the handed-off work is done; disarming toward sleep"));
        EXPECT_EQ(runtime->owesReceipt(), row.owes);
    }
}

TEST_F(FinishWorkRuntimeTest, AReceiptIsShownOnceAtTheNextOpen) {
    workEndsAfterAClosedHandOff();
    ASSERT_TRUE(runtime->owesReceipt());
    LidEdgeStep opened{.phase = LidEdgeStep::Phase::opened};
    // The same step shows the receipt and clears the debt, so a later opening has nothing left to
    // show.
    runtime->lidEdgeStep(opened);
    EXPECT_TRUE(logged("finish work: receipt shown (finished)"));
    EXPECT_FALSE(runtime->owesReceipt());
    EXPECT_EQ(calls, (std::vector<std::string>{"end finishWork finished"})) << "the open asks nothing of the core";
}

TEST_F(FinishWorkRuntimeTest, AnEndTheCoreCannotConfirmOwesNoReceipt) {
    // Must be set before the helper runs, because the end is requested inside it.
    endConfirms = false;
    workEndsAfterAClosedHandOff();
    EXPECT_TRUE(logged("finish work disarm: flag clear still failing after retry; flag may persist"));
    EXPECT_FALSE(runtime->owesReceipt());
}

TEST_F(FinishWorkRuntimeTest, WorkDoneAfterTheSessionWentEndsNothing) {
    oneAgentWorks();
    lid = true;
    runtime->handOffFromMenu();
    // Only the fake core's flag changes, and the runtime is not told. It has to find out through
    // `isArmed` when the work ends, and then neither ends a session nor owes a receipt, although
    // the lid is closed.
    armed = false;  // ended elsewhere, the hand-off left running
    calls.clear();
    theAgentFinishes();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(runtime->owesReceipt());
}

}  // namespace
