// The Finish Work controller with a fake agent monitor, an app-jobs source
// of the test's own and virtual time.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkController.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace AgentAwareTest;

namespace {

// Drives a real controller through the inputs it would get in the app: published agent threads,
// app jobs read from the source's holders, stored preferences and a clock that moves only when a
// test advances the loop. Results come back through the change and end callbacks, the source's
// apps-running callback, the diagnostic log and the re-check timer, and the tests compare these
// with each other. Thread updates need an active controller, so activation comes before
// publishing. Setting a switch is not enough by itself: a test must also call the source's switch
// handler. The notification center here grants every request at once and keeps what is posted.
class Center final : public NotificationCentering {
public:
    void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) override {
        completion(Notifications::AuthorizationStatus::authorized);
    }
    void requestAuthorization(bool, const std::function<void(bool)>& completion) override { completion(true); }
    void add(const Notifications::Request& request) override { posted.push_back(request); }
    void removeDelivered(const std::vector<std::string>&) override {}
    std::vector<Notifications::Request> posted;
};

// Holds the controller together with the state its callbacks read and write. The lambdas capture
// the fixture itself, so a test changes the simulated world by assigning to finishJobsOn or
// holders and reads the effects from the vectors and the counter.
class FinishWorkControllerTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        defaults = Preferences::Defaults::standard();
        source = std::make_shared<FinishJobsSource>();
        // Read on each call, so flipping finishJobsOn takes effect at the next query. It notifies
        // nobody, which is why tests call onSwitchesChanged() after a flip.
        source->environment.isModuleOn = [this] { return finishJobsOn; };
        // The set of pids passed in is ignored and the full list returned. Where a job belongs to
        // an agent, leaving it out is therefore the work of the code that asks, not of this fake.
        source->environment.holders = [this](const std::set<std::int32_t>&) { return holders; };
        source->onAppsRunningChanged = [this](bool running) { appsRunningCalls.push_back(running); };
        controller = FinishWorkController::make(agents->service, source, defaults);
        controller->setOnChange([this] { ++changes; });
        controller->setOnEnd([this](const FinishWorkEnding& ending) { endings.push_back(ending); });
    }
    void releaseController() override { controller.reset(); }

    // A running thread whose evidence is as fresh as the virtual clock. A pid of 0 means that the
    // one thread() gave stays in place.
    static AgentThread working(const std::string& id, std::int32_t pid = 0) {
        AgentThread t = thread(id, AgentActivity::running(), now());
        if (pid) t.pid = pid;
        return t;
    }
    static BagCheckAssertion job(std::int32_t pid, const std::string& process) {
        BagCheckAssertion h;
        h.pid = pid;
        h.process = process;
        h.type = "PreventSystemSleep";
        return h;
    }
    // Activation has to come first: the service has a monitor only while somebody subscribes, and
    // an inactive controller is not subscribed.
    void activateWith(std::vector<AgentThread> threads) {
        controller->setActive(true);
        publish(std::move(threads));
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<FinishJobsSource> source;
    std::shared_ptr<FinishWorkController> controller;
    bool finishJobsOn = false;
    std::vector<BagCheckAssertion> holders;
    std::vector<bool> appsRunningCalls;
    std::vector<FinishWorkEnding> endings;
    int changes = 0;
};

// Follows one hand-off from start to end. The threads stop at 60 s and the grace is 120 s, so the
// hold runs to 180 s after the hand-off: still on at 179 s, over at 180.5 s.
TEST_F(FinishWorkControllerTest, AgentsHandedOffEndAfterTheirFollowUpGrace) {
    activateWith({working("a", 501), working("b", 502)});
    const double handoff = now();
    // The first argument says whether the lid is already shut. With true, the hand-off time also
    // becomes the lid-close time, which the ending reports below.
    ASSERT_TRUE(controller->handOff(true, handoff));
    EXPECT_TRUE(logged("finish work: handed off 2 thread(s) and 0 app job(s)"));
    EXPECT_TRUE(controller->recheckTimer().isValid()) << "a re-check at the hold policy's next deadline";
    EXPECT_EQ(controller->agentPids(), (std::set<std::int32_t>{501, 502}));
    EXPECT_FALSE(controller->handOff(true, handoff)) << "a second hand-off while one runs";

    loop->advance(60);
    auto a = thread("a", AgentActivity::stopped(StopReason::finished), now());
    auto b = thread("b", AgentActivity::stopped(StopReason::finished), now());
    // Both threads have stopped, yet the hand-off stays: a follow-up may set an agent going again,
    // and ending here would let the Mac sleep under it.
    publish({a, b});
    ASSERT_TRUE(controller->isHandedOff()) << "the follow-up grace holds";
    EXPECT_TRUE(endings.empty());

    loop->advance(119);
    EXPECT_TRUE(controller->isHandedOff());
    loop->advance(1.5);
    // Exactly one ending for two threads: outcomes are gathered into a single report instead of
    // one call per thread.
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].outcome, (FinishWorkOutcome{.finished = 2}));
    EXPECT_EQ(endings[0].handoffAt, handoff);
    EXPECT_EQ(endings[0].lidClosedAt, std::optional<double>(handoff));
    EXPECT_TRUE(logged("finish work: done (finished many; finished 2 interrupted 0 failed 0 exited 0 waiting 0 "
                       "maxHold 0 stale 0 background 0)"));
    EXPECT_FALSE(controller->isHandedOff());
    // A timer left running after the end would re-check a hand-off that no longer exists.
    EXPECT_FALSE(controller->recheckTimer().isValid());
}

// The controller is never made active here, so no agent thread can take part and the app job alone
// carries the hand-off.
TEST_F(FinishWorkControllerTest, WithTheModuleOffAnAppIsHandedOffAlone) {
    finishJobsOn = true;
    holders = {job(700, "Finder")};
    EXPECT_TRUE(controller->hasAppJobs());
    ASSERT_TRUE(controller->handOff(false, now()));
    EXPECT_TRUE(logged("finish work: handed off 0 thread(s) and 1 app job(s)"));
    EXPECT_TRUE(source->appsRunning);
    EXPECT_EQ(appsRunningCalls, std::vector<bool>{true});

    holders.clear();
    // App jobs are polled, not pushed, so the empty holder list is noticed only at a re-check.
    // These come at most 10 s apart, and a read within the cache's 3 s could still return the old
    // list.
    loop->advance(10.5);  // the next re-check, past the 3 s cache
    EXPECT_TRUE(controller->isHandedOff()) << "the grace after the last app";
    // The apps-running callback turns false as soon as the last job is seen gone, about 120 s
    // before the hand-off itself ends. The two states must not be taken for one another.
    EXPECT_EQ(appsRunningCalls, (std::vector<bool>{true, false}));
    // The grace counts from the re-check that saw no jobs, at about 10 s, so it is over at about
    // 130 s. The clock now stands at 131.5 s.
    loop->advance(121);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].outcome, (FinishWorkOutcome{.appsFinished = 1}));
    EXPECT_FALSE(endings[0].lidClosedAt);
}

// Two refusals that both return false but differ in the log: with the module off and no jobs the
// controller stays silent, while an active module that finds no suitable thread says so.
TEST_F(FinishWorkControllerTest, NothingToHandOff) {
    EXPECT_FALSE(controller->handOff(false, now())) << "module off and no app jobs";
    EXPECT_FALSE(logged("finish work: nothing to hand off"));

    AgentThread background = working("bg");
    background.isBackgroundOnly = true;
    // Neither thread is worth a hold: one works only in the background and the other had stopped
    // before the hand-off.
    activateWith({background, thread("done", AgentActivity::stopped(StopReason::finished), now())});
    EXPECT_FALSE(controller->handOff(false, now()));
    EXPECT_TRUE(logged("finish work: nothing to hand off"));
    EXPECT_FALSE(controller->isHandedOff());
}

TEST_F(FinishWorkControllerTest, TheReCheckTimerWaitsAtLeastOneSecondWithATolerance) {
    // A running thread whose evidence goes stale 0.3 s from now.
    AgentThread stale = thread("a", AgentActivity::running(), now() - 1799.7);
    // Running evidence goes stale after 1800 s. At 1799.7 s of age the policy's deadline is 0.3 s
    // away, but the timer is not set for less than 1 s.
    activateWith({stale});
    ASSERT_TRUE(controller->handOff(false, now()));
    EXPECT_DOUBLE_EQ(controller->recheckTimer().tolerance(), 0.01);
    // The thread has been stale for 0.65 s by now, and the hold goes on because nothing looks at
    // it before the timer fires.
    loop->advance(0.95);
    EXPECT_TRUE(controller->isHandedOff());
    loop->advance(0.1);
    EXPECT_FALSE(controller->isHandedOff()) << "the re-check after 1 s let the stale thread go";
    ASSERT_EQ(endings.size(), 1u);
    // Counted as a lost signal and not as a finish, since nothing reported that the agent had
    // stopped.
    EXPECT_EQ(endings[0].outcome.staleSignal, 1);

    // Waiting on the user with a 50-minute wait limit.
    defaults->set(FinishWorkKeys::waitMinutes, std::int64_t{50});
    publish({thread("w", AgentActivity::waiting(WaitReason::input), now())});
    ASSERT_TRUE(controller->handOff(false, now()));
    // The tolerance grows with the wait but not in proportion: 0.01 s for a 1 s wait would make 30
    // s for 3000 s, and 10 s is expected.
    EXPECT_DOUBLE_EQ(controller->recheckTimer().tolerance(), 10);
    // Well past the 1800 s after which a running thread goes stale. A waiting thread is held up to
    // the wait limit without fresh evidence.
    loop->advance(2999);
    EXPECT_TRUE(controller->isHandedOff());
    loop->advance(2);
    EXPECT_FALSE(controller->isHandedOff());
}

TEST_F(FinishWorkControllerTest, TurningTheModuleOffCancelsAndForgets) {
    activateWith({working("a")});
    ASSERT_TRUE(controller->handOff(false, now()));
    // Activation and the hand-off may already have reported changes, so the counter is cleared to
    // measure only what switching off does.
    changes = 0;
    controller->setActive(false);
    EXPECT_TRUE(logged("finish work: cancelled (module off)"));
    EXPECT_FALSE(controller->isHandedOff());
    EXPECT_FALSE(controller->isSubscribed());
    // The last update is dropped too. Keeping it would let the menu count agents that nobody
    // watches any more.
    EXPECT_EQ(controller->latest(), AgentActivityUpdate::empty());
    EXPECT_GE(changes, 1) << "the menu row is refreshed";
    EXPECT_FALSE(controller->recheckTimer().isValid());
    EXPECT_FALSE(agents->service->monitor) << "the last subscriber left";
    // A cancel is not an ending: the end callback stays silent, so no finished work is reported
    // for a hold that was broken off.
    EXPECT_TRUE(endings.empty());
}

TEST_F(FinishWorkControllerTest, FinishJobsOffCancelsOnlyAHandOffWithApps) {
    // The switch handler reads this preference as well. activateWith() turns the controller on
    // without storing it, so with the preference unset the handler would switch the module off and
    // the hand-off would be lost for the wrong reason.
    defaults->set(FinishWorkKeys::enabled, true);
    activateWith({working("a", 501)});
    ASSERT_TRUE(controller->handOff(false, now()));
    source->onSwitchesChanged();  // Finish Jobs is off, but no apps were handed off
    EXPECT_TRUE(controller->isHandedOff());

    controller->cancel("disarmed");
    EXPECT_TRUE(logged("finish work: cancelled (disarmed)"));
    finishJobsOn = true;
    // Two holders go in and one app job comes out: pid 501 already counts as a thread, and
    // counting it again as an app would hold the Mac twice for the same work.
    holders = {job(501, "Finder"), job(600, "Safari")};  // 501 is the agent's own
    ASSERT_TRUE(controller->handOff(false, now()));
    EXPECT_TRUE(logged("finish work: handed off 1 thread(s) and 1 app job(s)"));
    finishJobsOn = false;
    source->onSwitchesChanged();
    EXPECT_TRUE(logged("finish work: cancelled (finish jobs off)"));
    EXPECT_FALSE(controller->isHandedOff()) << "the whole hand-off, agents included";
    // One pair of calls for two hand-offs: the first had no apps and so never reported any
    // running.
    EXPECT_EQ(appsRunningCalls, (std::vector<bool>{true, false}));
}

// Goes through the unset, true and false states of the preference. An unset one counts as off, and
// each change reaches the controller when the handler runs.
TEST_F(FinishWorkControllerTest, TheSwitchHandlerFollowsTheModuleSwitch) {
    source->onSwitchesChanged();
    EXPECT_FALSE(controller->isSubscribed());
    defaults->set(FinishWorkKeys::enabled, true);
    source->onSwitchesChanged();
    EXPECT_TRUE(controller->isSubscribed());
    EXPECT_TRUE(logged("finish work: module on"));
    defaults->set(FinishWorkKeys::enabled, false);
    source->onSwitchesChanged();
    EXPECT_FALSE(controller->isSubscribed());
    EXPECT_TRUE(logged("finish work: module off"));
}

// The fields of MenuCounts are, in order, running agents, waiting agents and apps. Once an app is
// listed, running and waiting agents are added up, so 2 and 1 become "3 agents"; without apps they
// are told apart.
TEST(FinishWorkMenu, StatusLine) {
    using Counts = FinishWorkController::MenuCounts;
    // Each entry gets its own pid, so two entries named Xcode stand for two processes of one app.
    const auto apps = [](std::vector<std::string> names) {
        std::vector<FinishJobsApp> out;
        std::int32_t pid = 1;
        for (auto& n : names) out.push_back({pid++, n, n});
        return out;
    };
    // Repeated names are merged before they are counted: Xcode, Safari, Xcode and Music are three
    // apps, of which two are named and the third becomes "+1".
    const std::vector<std::pair<Counts, std::string>> rows = {
        {{1, 0, apps({"Xcode", "Safari", "Xcode", "Music"})}, "1 agent, Xcode, Safari +1"},
        {{0, 0, apps({"Finder"})}, "Finder"},
        {{2, 1, apps({"Finder"})}, "3 agents, Finder"},
        {{0, 0, {}}, "No agents working"},
        {{1, 0, {}}, "1 agent working"},
        {{4, 0, {}}, "4 agents working"},
        {{0, 1, {}}, "1 agent waiting on you"},
        {{0, 3, {}}, "3 agents waiting on you"},
        {{1, 1, {}}, "1 working, 1 waiting on you"},
    };
    for (const auto& [counts, text] : rows) EXPECT_EQ(FinishWorkController::menuStatus(counts), text);

    AgentThread sub = thread("sub", AgentActivity::running(), 0, AgentProvider::claude, true);
    AgentThread bg = thread("bg", AgentActivity::running(), 0, AgentProvider::codex, false, true);
    // Five threads go in and two are counted. The ones built with an extra flag and the stopped
    // one are left out, though two of these three are running.
    const auto counts = FinishWorkController::agentCounts(
        {thread("r", AgentActivity::running()), thread("w", AgentActivity::waiting(WaitReason::approval)), sub, bg,
         thread("s", AgentActivity::stopped(StopReason::finished))});
    EXPECT_EQ(counts, (Counts{1, 1, {}}));
}

TEST_F(FinishWorkControllerTest, TheSummaryNeedsALidCloseAndReplacesTheLastOne) {
    auto center = std::make_shared<Center>();
    setNotificationCenter(center);
    // The outcome and both times are filled in, so the absent lid close is the only thing that can
    // hold back the first summary.
    FinishWorkEnding ending{.outcome = {.finished = 2, .appsFinished = 1}, .handoffAt = 0, .endedAt = 1800};
    controller->postSummary(ending);
    EXPECT_TRUE(center->posted.empty()) << "the lid never closed";

    ending.lidClosedAt = 600;
    controller->postSummary(ending);
    ASSERT_EQ(center->posted.size(), 1u);
    // A fixed identifier lets the system put a new summary in place of one still on display,
    // instead of stacking them.
    EXPECT_EQ(center->posted[0].identifier, "com.orvane.quillmoor.finishWork");
    EXPECT_EQ(center->posted[0].title, "Your agents and apps finished");
    // Measured from the lid close and not from the hand-off: 1800 - 600 is 1200 s, or 20 min,
    // where the hand-off at 0 would give 30.
    EXPECT_EQ(center->posted[0].body, "Quillmoor let your Mac sleep after 20 min.");
    EXPECT_TRUE(center->posted[0].categoryIdentifier.empty());
    // The center was installed for the whole process, so it is taken out again before the next
    // test runs.
    setNotificationCenter(nullptr);
}

}  // namespace
