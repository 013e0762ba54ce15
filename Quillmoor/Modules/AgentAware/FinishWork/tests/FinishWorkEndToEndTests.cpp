// Finish Work in the running delegate, its runtime in the hub beside a
// recorder of the sessions: the hand-off from the menu row, the disarm
// toward sleep when the work is done, the receipt at the next lid open, the
// module switch and the menu row's model. A simulated Mac, a virtual clock,
// a fake agent monitor and an app-jobs source of the test's own.

#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/App/tests/StatusItemFixture.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"

using namespace AgentAwareTest;

namespace {

// Runs Finish Work through the delegate, so that arming, the lid, preferences and the menu act
// together and not one at a time. A test publishes threads, chooses the menu row, moves the lid or
// the clock, and pumps the loop after each step so that queued work is done before it looks. The
// recorder sits in the same hub as the runtime and notes every session start and end, which shows
// when a session was armed, kept or ended, and for what reason. The other evidence is the log, the
// posted notifications and the row's own state.
class EndRecorder final : public ModuleRuntime {
public:
    void sessionStarted(ArmSessionMode mode) override { started.push_back(mode); }
    void sessionEnded(const SessionEndReason& reason) override { ended.push_back(reason); }
    std::vector<ArmSessionMode> started;
    std::vector<SessionEndReason> ended;
};

class FinishWorkSessions : public ArmingTest::ArmingFixture {
public:
    // The order matters: fakes and preferences first, then the delegate, then the runtime, which
    // needs the delegate's host reference, and at last the arming core that starts the hub with
    // both runtimes.
    void SetUp() override {
        ArmingFixture::SetUp();
        agents = std::make_unique<FakeAgentService>();
        jobs = std::make_shared<FinishJobsSource>();
        jobs->environment.isModuleOn = [this] { return finishJobsOn; };
        jobs->environment.holders = [this](const std::set<std::int32_t>&) { return holders; };
        // Takes the shared place before the delegate and the runtime are made, so that they do not
        // start out with the real source.
        FinishJobsSource::replaceShared(jobs);
        // Stored before the core starts, so each test begins with the module on unless it changes
        // this.
        prefs()->set("finishWorkEnabled", true);

        recorder = std::make_shared<EndRecorder>();
        makeDelegate();
        finishWork = FinishWorkRuntime::make(FinishWorkRuntime::liveEnvironment(delegate->moduleHostReference()));
        // A fatal failure inside the helper returns only from the helper. The macro ends SetUp
        // too, before anything touches a half-started core.
        ASSERT_NO_FATAL_FAILURE(startArmingCoreWith(loggingHub({recorder, finishWork})));
        pump();
    }
    void TearDown() override {
        // The delegate's world is taken down while the fake agents and the test's job source still
        // exist, since the runtimes use both until they stop.
        ArmingFixture::TearDown();
        agents.reset();
        FinishJobsSource::replaceShared(nullptr);
    }

    static double now() { return Time::now().sinceReferenceDate; }
    void agentsAre(std::vector<AgentThread> threads) {
        agents->last->publish(std::move(threads));
        pump();
    }
    void oneAgentWorks() { agentsAre({thread("a", AgentActivity::running(), now())}); }
    // The 121 s carry the clock just past the 120 s follow-up grace, so on return the hand-off has
    // ended and not merely begun to end.
    void theAgentFinishes() {
        agentsAre({thread("a", AgentActivity::stopped(StopReason::finished), now())});
        loop->advance(121);
        pump();
    }
    void choose() {
        // A fresh model is built for each choice, and its handOff() is the action behind the menu
        // row, so arming is covered as well as the controller.
        menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).handOff();
        pump();
    }
    void lid(Sim::LidState state) {
        Sim::Control::setLid(state);
        pump();
    }
    // Counts log lines that begin with the given text, found by the "] " that closes the log's
    // prefix. It matches beginnings, not whole lines: "finish work: module" counts both "module
    // on" and "module off".
    size_t count(const std::string& line) {
        const std::string text = logText();
        size_t n = 0;
        for (size_t at = text.find("] " + line); at != std::string::npos; at = text.find("] " + line, at + 1)) ++n;
        return n;
    }
    bool rowOffered() { return delegate->statusMenuState({}).finishWork; }

    std::unique_ptr<FakeAgentService> agents;
    std::shared_ptr<FinishJobsSource> jobs;
    std::shared_ptr<EndRecorder> recorder;
    std::shared_ptr<FinishWorkRuntime> finishWork;
    bool finishJobsOn = false;
    std::vector<BagCheckAssertion> holders;
};

// The module is on, so choosing the row arms first and then asks for the hand-off. When that is
// refused, the session must go as well, or the Mac would stay awake for nothing.
TEST_F(FinishWorkSessions, NothingToHandOffArmsThenDisarmsAtOnce) {
    agentsAre({});
    choose();
    EXPECT_TRUE(logged("finish work: nothing to hand off"));
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(recorder->started.size(), 1u) << "the hand-off armed for the purpose";
    ASSERT_EQ(recorder->ended.size(), 1u);
    // The session ends with the user's reason and not with finishWork, which is kept for work that
    // was really handed off and done.
    EXPECT_EQ(recorder->ended[0], SessionEndReason::of(SessionEndReason::Case::user));
}

// Unlike the case with the module on and no agents, nothing is armed even for a moment: the
// recorder sees no start.
TEST_F(FinishWorkSessions, TheModuleOffAndNoAppJobsDoNothing) {
    prefs()->set("finishWorkEnabled", false);
    pump();
    EXPECT_TRUE(logged("finish work: module off"));
    // An agent does work, but the module no longer listens, so it changes neither the choice nor
    // the row.
    oneAgentWorks();
    choose();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_TRUE(recorder->started.empty());
    EXPECT_FALSE(rowOffered());
}

TEST_F(FinishWorkSessions, ATriggerModulesSessionIsTakenOverAndEndsWithFinishWork) {
    delegate->startAlwaysOnSelfArm(false);
    pump();
    // Arms the Mac on behalf of another module, so that the hand-off meets a session it did not
    // start.
    delegate->selfArmController()->conditionStarted(SelfArmOwner{"armOnWifi"}, std::string("Home"), std::nullopt);
    pump();
    ASSERT_TRUE(delegate->isArmed());
    oneAgentWorks();

    choose();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::persistent) << "the session stays as it was";
    EXPECT_TRUE(logged("self-arm: finish work took the session over from armOnWifi")) << logText();
    // The trigger module gives up its part in the session. Were it still a member, the end of its
    // own condition could decide over a session that now belongs to the hand-off.
    EXPECT_TRUE(delegate->selfArmController()->arbiter().members.empty());
    EXPECT_TRUE(finishWork->isHandedOff());

    theAgentFinishes();
    EXPECT_TRUE(logged("finish work: the handed-off work is done; disarming toward sleep"));
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(flagSet());
    ASSERT_FALSE(recorder->ended.empty());
    // Only the last end is checked; its reason tells a finished hand-off from a disarm by the
    // user.
    EXPECT_EQ(recorder->ended.back(), SessionEndReason::of(SessionEndReason::Case::finishWork));
    EXPECT_FALSE(finishWork->owesReceipt()) << "the lid never closed";
}

TEST_F(FinishWorkSessions, ChoosingItAgainWhileAHandOffRunsDoesNothing) {
    oneAgentWorks();
    choose();
    ASSERT_TRUE(finishWork->isHandedOff());
    ASSERT_TRUE(delegate->isArmed());
    // The second choice must neither restart the hand-off, which would reset its times and limits,
    // nor open another session.
    choose();
    EXPECT_EQ(count("finish work: handed off"), 1u);
    EXPECT_EQ(recorder->started.size(), 1u);
    EXPECT_TRUE(menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).handedOff);
}

TEST_F(FinishWorkSessions, WorkDoneWithTheLidOpenDisarmsWithoutAReceipt) {
    oneAgentWorks();
    choose();
    theAgentFinishes();
    EXPECT_FALSE(delegate->isArmed());
    // The disarm depends only on the work, the receipt also on a lid close: a user with the lid
    // open has no sleep to be told about.
    EXPECT_FALSE(finishWork->owesReceipt());
    EXPECT_EQ(center->count("com.orvane.quillmoor.finishWork"), 0u);
}

TEST_F(FinishWorkSessions, WorkDoneWithTheLidClosedShowsItsReceiptAtTheNextOpen) {
    oneAgentWorks();
    choose();
    // Ten minutes pass between the hand-off and the lid close, so that the receipt's duration
    // shows which of the two it counts from.
    loop->advance(600);
    lid(Sim::LidState::closed);
    ASSERT_TRUE(delegate->isArmed()) << "the closed Mac stays awake while the agent works";
    agentsAre({thread("a", AgentActivity::running(), now())});  // fresh evidence
    theAgentFinishes();
    EXPECT_FALSE(delegate->isArmed());
    // The result waits in the runtime, which holds it until the lid opens.
    ASSERT_TRUE(finishWork->owesReceipt());
    EXPECT_EQ(center->count("com.orvane.quillmoor.finishWork"), 0u) << "shown only when the lid opens";

    lid(Sim::LidState::open);
    EXPECT_TRUE(logged("finish work: receipt shown (finished)")) << logText();
    EXPECT_FALSE(finishWork->owesReceipt());
    ASSERT_EQ(center->count("com.orvane.quillmoor.finishWork"), 1u);
    EXPECT_EQ(center->posted.back().title, "Your agent finished");
    // From the lid close to the end of the grace is about 120 s, hence 2 min. Counted from the
    // hand-off it would be 12.
    EXPECT_EQ(center->posted.back().body, "Quillmoor let your Mac sleep after 2 min.");
}

// The hand-off armed a session that lasts for one lid close. The open ends that session, and the
// disarm in turn cancels the hand-off, so no receipt is owed.
TEST_F(FinishWorkSessions, OpeningTheLidBeforeTheWorkIsDoneCancelsQuietly) {
    oneAgentWorks();
    choose();
    lid(Sim::LidState::closed);
    lid(Sim::LidState::open);
    EXPECT_FALSE(finishWork->isHandedOff());
    EXPECT_FALSE(delegate->isArmed()) << "the one-close session ended with the open";
    EXPECT_TRUE(logged("finish work: cancelled (disarmed)"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.finishWork"), 0u);
}

TEST_F(FinishWorkSessions, TurningTheModuleOffEndsTheHoldButNotTheSession) {
    oneAgentWorks();
    choose();
    prefs()->set("lidCloseSoundEnabled", true);  // an unrelated preference
    pump();
    EXPECT_TRUE(finishWork->isHandedOff());
    // Any preference change reaches the runtime, so it must compare its own switch and stay still
    // when that has not moved. The prefix covers both log lines, and zero also means that the
    // start with the module on wrote none.
    EXPECT_EQ(count("finish work: module"), 0u);

    prefs()->set("finishWorkEnabled", false);
    pump();
    EXPECT_TRUE(logged("finish work: cancelled (module off)"));
    EXPECT_TRUE(logged("finish work: module off"));
    EXPECT_FALSE(finishWork->isHandedOff());
    // Switching the module off takes away the reason to end the session by itself; the session
    // stays until something else disarms it.
    EXPECT_TRUE(delegate->isArmed());
}

TEST_F(FinishWorkSessions, AppJobsAloneAreHandedOffWhileTheModuleIsOff) {
    prefs()->set("finishWorkEnabled", false);
    finishJobsOn = true;
    BagCheckAssertion finder;
    finder.pid = 4242;
    finder.process = "Finder";
    finder.type = "PreventSystemSleep";
    // With the module off this one job is all there is to hand off, so the row and its status line
    // rest on the app alone.
    holders = {finder};
    pump();
    EXPECT_TRUE(rowOffered());
    EXPECT_EQ(menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).statusLine, "Finder");
    choose();
    EXPECT_TRUE(logged("finish work: handed off 0 thread(s) and 1 app job(s)"));
    EXPECT_TRUE(delegate->isArmed());
}

TEST_F(FinishWorkSessions, TheRowIsOfferedWhileThereIsWorkToHandOff) {
    agentsAre({});
    EXPECT_FALSE(rowOffered()) << "nothing working";
    oneAgentWorks();
    EXPECT_TRUE(rowOffered());
    EXPECT_EQ(menuRow<FinishWorkMenuModel>(ModuleMenuRowKind::finishWork).statusLine, "1 agent working");

    // The probe hands out the delegate's own flag by reference. Each stretch sets it and clears it
    // again, so neither the hand-off nor the teardown runs with it set.
    testProbe(delegate).kernelRestorePending() = true;
    EXPECT_FALSE(rowOffered()) << "disarmed with a restore pending";
    testProbe(delegate).kernelRestorePending() = false;
    choose();
    testProbe(delegate).kernelRestorePending() = true;
    // The pending restore hides only the offer of a new hand-off. One already running still has to
    // be shown.
    EXPECT_TRUE(rowOffered()) << "a running hand-off keeps its row";
    testProbe(delegate).kernelRestorePending() = false;
}

class FinishWorkMenuRow : public ArmingTest::StatusItemFixture<FinishWorkSessions> {
public:
    // Rebuilds the menu as if it had just been opened and returns the row, or null when none is
    // offered. A later call rebuilds again, so a row from an earlier call should not be used after
    // it.
    QAction* openRow() {
        QMenu& menu = *delegate->statusItem()->menu();
        delegate->rebuildStatusMenu(menu, "attached");
        return testProbe(delegate).statusMenuBuilder()->finishWorkMenuItem;
    }
};

TEST_F(FinishWorkMenuRow, TheRowHandsOffAndFollowsTheControllerWhileOpen) {
    EXPECT_FALSE(openRow()) << "no work, no row";
    oneAgentWorks();
    QAction* row = openRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text().toStdString(), "Finish Work, Then Sleep\n1 agent working");
    EXPECT_TRUE(row->isEnabled());

    // From here the menu is not rebuilt by the test. The same action object must change its check
    // mark, enabled state and text while the menu stays open.
    row->trigger();
    pump();
    EXPECT_TRUE(finishWork->isHandedOff());
    EXPECT_TRUE(delegate->isArmed());
    ASSERT_TRUE(testProbe(delegate).statusMenuBuilder()->finishWorkMenuItem);
    EXPECT_TRUE(row->isChecked()) << "the open row follows the hand-off";
    EXPECT_FALSE(row->isEnabled());

    agentsAre({thread("a", AgentActivity::waiting(WaitReason::input), now())});
    // The title stays and the second line follows the agent, though the row is disabled: the
    // status keeps updating during a hand-off.
    EXPECT_EQ(row->text().toStdString(), "Finish Work, Then Sleep\n1 agent waiting on you");
}

}  // namespace
