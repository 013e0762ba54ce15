/*
 * Exercises the hub that passes lid, power, wake and session events to module runtimes, using
 * recorders that write the calls they get into one shared trace. A test feeds the hub and compares
 * the whole trace, so missing, surplus and misordered calls all fail. Two paths are covered:
 * events, which are queued and held while a core transition is open, and core steps, which hand a
 * record straight through the runtimes and bring their replies back to the caller. The fixture's
 * hub reads time and the screen lock from plain fields and logs into a list, so tests move the
 * clock by hand.
 */
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <QAction>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// The mode is set on the finished kind, because the factory used here takes the case alone.
SessionEventKind pausedKind(ArmSessionMode m) { auto k = SessionEventKind::of(SessionEventKind::Case::paused); k.mode = m; return k; }
SessionEventKind resumedKind(ArmSessionMode m) { auto k = SessionEventKind::of(SessionEventKind::Case::resumed); k.mode = m; return k; }

std::string describe(const SessionEndReason& r) { return r.description(); }
// Any mode other than oneClose is written as "persistent", so a further mode would need its own
// word to be told apart in a trace.
std::string describe(ArmSessionMode m) { return m == ArmSessionMode::oneClose ? "oneClose" : "persistent"; }

// Records every call as "name.event" into a shared trace; hooks let a test
// act from inside a handler.
class Recorder : public ModuleRuntime {
public:
    // Holds a reference to the trace, which therefore has to outlive the recorder. Sharing one
    // trace is what makes the order between runtimes visible.
    Recorder(std::string name, Trace& trace) : name(std::move(name)), trace(trace) {}
    void start(bool lidClosed) override { note(std::string("start ") + (lidClosed ? "closed" : "open")); }
    // The two further flags are not written down, so a trace says nothing about them.
    void lidChanged(bool closed, bool, bool) override { note(std::string("lid ") + (closed ? "closed" : "open")); }
    void willSleep(bool, bool, bool) override { note("willSleep"); }
    void didWake(bool full) override { note(full ? "didWake full" : "didWake dark"); }
    // An unknown percentage is written as "-", which keeps it distinct from a reading of 0.
    void powerChanged(bool onBattery, std::optional<int> percent) override {
        note(std::string("power ") + (onBattery ? "battery" : "ac") + " " + (percent ? std::to_string(*percent) : "-"));
    }
    void thermalChanged(ThermalPressure p) override { note("thermal " + std::string(Thermal::rawValue(p))); }
    void sessionStarted(ArmSessionMode m) override { note("started " + describe(m)); }
    void sessionPaused(ArmSessionMode m) override { note("paused " + describe(m)); }
    void sessionResumed(ArmSessionMode m) override { note("resumed " + describe(m)); }
    void closedSessionStarted() override { note("closedStarted"); }
    void closedSessionEnded(const SessionEndReason& r) override { note("closedEnded " + describe(r)); }
    // The call is recorded before the hook runs, so whatever the hook sets off appears behind this
    // line in the trace.
    void sessionWillEnd(const SessionEndReason& r) override { note("willEnd " + describe(r)); if (onWillEnd) onWillEnd(); }
    void sessionEnded(const SessionEndReason& r) override { note("ended " + describe(r)); }
    bool wantsScreenLockEvents() const override { return wantsLock; }
    void screenLockChanged(bool locked) override { note(locked ? "locked" : "unlocked"); }
    void helperBecameReady() override { note("helperReady"); }
    bool usesPrivilegedHelper() const override { return usesHelper; }
    std::optional<std::string> automationArmRefusal(AutomationArmKind) override { return refusal; }
    void endOpenLidHold(const std::string& reason) override { note("endHold " + reason); }
    void launchStep(LaunchStep& step) override { note(coreStepPhaseName(step.phase)); }
    // The record is read before it is written: the trace shows the sound an earlier runtime left
    // there, and this recorder's own answer becomes visible to the ones after it.
    void lidEdgeStep(LidEdgeStep& step) override {
        if (step.phase == LidEdgeStep::Phase::opened) return note("lidOpened");
        note(std::string("closing ") + (step.armed ? "armed" : "disarmed") +
             (step.soundPlaysFor ? " sound " + std::to_string(*step.soundPlaysFor) : ""));
        if (startsSound) step.soundPlaysFor = startsSound;
    }
    // Replies are raised to true or left alone, so a runtime with nothing to say cannot undo an
    // earlier yes. The released phase takes no reply.
    void panelStep(PanelStep& step) override {
        switch (step.phase) {
        case PanelStep::Phase::question:
            note("keepsPanelOn");
            if (keepsPanelOn) step.keptOn = true;
            break;
        case PanelStep::Phase::released: note("releasePanel " + step.reason); break;
        case PanelStep::Phase::atSignal:
            note("mayHoldPanel");
            if (holdsPanel) step.mayBeHeld = true;
            break;
        }
    }
    // The reading is put together once, as in "battery 20" or "ac -", and the two source phases
    // add it to their own word. The low-battery phase is recorded without it.
    void powerStep(PowerStep& step) override {
        const std::string reading = std::string(step.onBattery ? "battery" : "ac") + " " +
                                    (step.percent ? std::to_string(*step.percent) : "-");
        switch (step.phase) {
        case PowerStep::Phase::sourceChanging: note("powerChanging " + reading); break;
        case PowerStep::Phase::sourceHandled: note(std::string("powerSource ") + (step.pluggedIn ? "plugged in " : "") + reading); break;
        case PowerStep::Phase::lowBatteryDisarmedOnCharger: note("lowBatteryOnCharger"); break;
        }
    }
    void wakeStep(WakeStep& step) override { note(step.phase == WakeStep::Phase::system ? "systemWoke" : "screensWoke"); }
    void handBackStep(HandBackStep& step) override { note("handBack " + step.reason); }
    void statusStep(StatusStep& step) override {
        note(step.phase == StatusStep::Phase::refreshing ? "statusRefreshing" : "stateRefreshed " + step.reason);
    }
    // The restore phase returns early because it takes no reply. The hand-back phase sets the flag
    // when this recorder is told to, and otherwise leaves it as it came.
    void quitStep(QuitStep& step) override {
        if (step.phase == QuitStep::Phase::lidSleepRestored) return note("afterLidSleepRestore");
        note("helperHandBack");
        if (handsBackThroughHelper) step.handedBackThroughHelper = true;
    }
    std::optional<ModuleMenuSlot> statusMenuSlot() const override { return slot; }
    // Counts the requests, so a test can show that a runtime whose slot was already taken was not
    // asked to build an item.
    StatusMenuItem statusMenuItem() override {
        ++itemsBuilt;
        auto item = std::make_shared<QAction>(QString::fromStdString(name));
        return item;
    }

    // Writes the line first and calls the hook second. The hook fires for whatever is recorded,
    // including calls that its own action causes, so a hook that posts events has to check the
    // text or it would answer itself without end.
    void note(const std::string& what) {
        trace.push_back(name + "." + what);
        if (onCall) onCall(what);
    }

    std::string name;
    Trace& trace;
    std::function<void(const std::string&)> onCall;
    std::function<void()> onWillEnd;
    bool wantsLock = false;
    bool usesHelper = false;
    std::optional<std::string> refusal;
    std::optional<ModuleMenuSlot> slot;
    std::optional<double> startsSound;
    bool keepsPanelOn = false;
    bool holdsPanel = false;
    bool handsBackThroughHelper = false;
    int itemsBuilt = 0;
};

// The hub's log names the refusing runtime by its class, so this class name is part of an expected
// log line and cannot be changed alone.
class LidShortcutsRuntime : public ModuleRuntime {
public:
    std::optional<std::string> automationArmRefusal(AutomationArmKind) override { return "a shortcut is running"; }
};

struct HubFixture : ::testing::Test {
    Trace trace;
    std::vector<std::string> logLines;
    // Counted in seconds and moved by the tests: adding 0.0789 is logged as 78 ms.
    double clock = 100;
    bool screenLocked = false;
    std::vector<bool> pollingChanges;
    std::shared_ptr<Recorder> a = std::make_shared<Recorder>("a", trace);
    std::shared_ptr<Recorder> b = std::make_shared<Recorder>("b", trace);
    std::shared_ptr<Recorder> c = std::make_shared<Recorder>("c", trace);
    // Declared last and so destroyed first, while the fields its lambdas read through the captured
    // pointer still exist.
    std::unique_ptr<ModuleRuntimeHub> hub;

    // Replaces the hub that SetUp built. The recorders, the trace and the clock carry over, while
    // the polling observer has to be attached again because it belongs to the hub object.
    void make(std::vector<std::shared_ptr<ModuleRuntime>> runtimes) {
        hub = std::make_unique<ModuleRuntimeHub>(
            std::move(runtimes), [this] { return screenLocked; },
            [this](const std::string& line) { logLines.push_back(line); }, [this] { return clock; });
        hub->setScreenLockPollingObserver([this](bool on) { pollingChanges.push_back(on); });
    }
    void SetUp() override { make({a, b, c}); }
    // Drops the "start" lines, so a trace begins with what the test itself does. The lid state
    // given here is also what later lid changes are compared with.
    void startQuietly(bool lidClosed = false) { hub->start(lidClosed); trace.clear(); }
    // The arming core's bracket around a session end, as the disarm routine runs it.
    void endSession(SessionEndReason reason) {
        hub->beginCoreTransition();
        // A pre-ending pass without a session calls nobody, so it has to come before the disarmed
        // event that ends the session.
        hub->runPreEndingHooks(reason);
        hub->receive({SessionEventKind::disarmed(reason)});
        hub->endCoreTransition();
    }
};

const SessionEndReason user = SessionEndReason::of(SessionEndReason::Case::user);

TEST_F(HubFixture, StartsEveryRuntimeOnceWithTheLidStateThenDeliversInRegistrationOrder) {
    hub->post(ModuleRuntimeHub::Event::lid(true, false, false));  // before start: dropped
    hub->start(true);
    // The second start is ignored: no runtime is started again, and the known lid state stays
    // closed although this call says open.
    hub->start(false);
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    EXPECT_EQ(trace, (Trace{"a.start closed", "b.start closed", "c.start closed",
                            "a.didWake full", "b.didWake full", "c.didWake full"}));
    EXPECT_EQ(hub->knownLidClosed(), std::optional<bool>(true));
}

TEST_F(HubFixture, LidChangesReachTheRuntimesOnlyWhenTheLidDiffersFromTheLastOne) {
    make({a});
    hub->lidChanged(true, false, false);  // before start: not delivered, but remembered
    EXPECT_TRUE(trace.empty());
    // The start's own lid state replaces the closed one remembered from before. That makes the
    // next "open" no change and the "closed" after it news.
    startQuietly(/*lidClosed*/ false);
    hub->lidChanged(false, false, false);  // as started: nothing
    // The repeat of this call is dropped, so the four changes reported after the start leave two
    // lines.
    hub->lidChanged(true, true, false);
    hub->lidChanged(true, true, false);
    hub->lidChanged(false, true, false);
    EXPECT_EQ(trace, (Trace{"a.lid closed", "a.lid open"}));
    EXPECT_EQ(hub->knownLidClosed(), std::optional<bool>(false));
}

TEST_F(HubFixture, EventPostedFromAHandlerWaitsUntilEveryRuntimeHasTheCurrentOne) {
    startQuietly();
    // Events are posted from the middle of a delivery, before c has had its turn. They join the
    // end of the queue, so the trace falls into three complete blocks of a, b and c instead of
    // jumping ahead. The text checks keep each post tied to one event.
    b->onCall = [this](const std::string& what) {
        if (what == "didWake full") hub->post(ModuleRuntimeHub::Event::lid(false, false, false));
        if (what == "lid open") hub->post(ModuleRuntimeHub::Event::willSleep(true, false, false));
    };
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    EXPECT_EQ(trace, (Trace{"a.didWake full", "b.didWake full", "c.didWake full",
                            "a.lid open", "b.lid open", "c.lid open",
                            "a.willSleep", "b.willSleep", "c.willSleep"}));
}

TEST_F(HubFixture, RuntimeThatEndsTheSessionFromItsHandlerBreaksNothing) {
    startQuietly();
    // b ends the session as soon as it hears the session start, through the
    // same bracket the core uses; a is re-entered while b's handler runs.
    b->onCall = [this](const std::string& what) {
        if (what == "started persistent") endSession(SessionEndReason::of(SessionEndReason::Case::sleepTimer));
    };
    hub->beginCoreTransition();
    hub->receive({SessionEventKind::armedIn(ArmSessionMode::persistent)});
    hub->endCoreTransition();
    // The handler of b ends the session before c has heard of its start, and still "c.started"
    // stands ahead of "a.willEnd". The pre-ending pass first brings the pending event to the
    // remaining runtimes, so none is told of an ending without its beginning.
    EXPECT_EQ(trace, (Trace{"a.started persistent", "b.started persistent", "c.started persistent",
                            "a.willEnd sleepTimer", "b.willEnd sleepTimer", "c.willEnd sleepTimer",
                            "a.ended sleepTimer", "b.ended sleepTimer", "c.ended sleepTimer"}));
    // The handler opened a second transition inside the first. Both are closed again, so the depth
    // is back at zero.
    EXPECT_FALSE(hub->isInCoreTransition());
    EXPECT_FALSE(hub->hasSession());
    trace.clear();
    // One more event shows that the queue still delivers after the re-entry and holds no
    // leftovers.
    hub->post(ModuleRuntimeHub::Event::didWake(false));
    EXPECT_EQ(trace, (Trace{"a.didWake dark", "b.didWake dark", "c.didWake dark"}));
}

struct MappingCase {
    const char* name;
    std::vector<SessionEvent::Kind> kinds;
    Trace delivered;  // as seen by one runtime
};

// The hub keeps the session state and reports changes to it. A pause without a session opens one
// already paused, so "started" is reported and the resume after it is a real change. For power,
// the source and the percentage count and charging does not: four readings, two at 50 and two
// unknown, give two lines.
TEST_F(HubFixture, SessionEventKindsMapToHubEvents) {
    const auto one = ArmSessionMode::oneClose;
    const auto slept = SessionEndReason::of(SessionEndReason::Case::slept);
    const std::vector<MappingCase> cases = {
        {"two armed in a row give one start", {SessionEventKind::armedIn(one), SessionEventKind::armedIn(one)}, {"started oneClose"}},
        {"disarmed without a session gives nothing", {SessionEventKind::disarmed(user)}, {}},
        {"armed then disarmed", {SessionEventKind::armedIn(one), SessionEventKind::disarmed(user)}, {"started oneClose", "ended user"}},
        {"paused without a session opens it paused", {pausedKind(one), resumedKind(one)},
         {"started oneClose", "resumed oneClose"}},
        {"paused twice gives one pause", {SessionEventKind::armedIn(one), pausedKind(one), pausedKind(one)},
         {"started oneClose", "paused oneClose"}},
        {"resumed while not paused is dropped", {SessionEventKind::armedIn(one), resumedKind(one)}, {"started oneClose"}},
        {"resumed without a session opens it", {resumedKind(one)}, {"started oneClose"}},
        {"closed-lid part", {SessionEventKind::of(SessionEventKind::Case::lidClosed), SessionEventKind::sessionEnded(slept)}, {"closedStarted", "closedEnded slept"}},
        {"sleep, wake and thermal", {SessionEventKind::willSleep(true, true, false), SessionEventKind::didWake(false),
                                     SessionEventKind::thermalChanged(ThermalPressure::serious)},
         {"willSleep", "didWake dark", "thermal serious"}},
        {"not forwarded", {SessionEventKind::of(SessionEventKind::Case::lidOpened), SessionEventKind::lidEdge(true, false, false),
                           SessionEventKind::restorePendingChanged(true)}, {}},
        {"same power twice, charging alone changes nothing",
         {SessionEventKind::powerChanged(SessionPower{50, true, true}), SessionEventKind::powerChanged(SessionPower{50, true, false}),
          SessionEventKind::powerChanged(SessionPower{std::nullopt, true, false}), SessionEventKind::powerChanged(SessionPower{std::nullopt, true, true})},
         {"power battery 50", "power battery -"}},
    };
    for (const auto& tc : cases) {
        // A new hub for each row keeps session and power state from leaking into the next one.
        make({a});
        startQuietly();
        hub->receive(tc.kinds);
        Trace seen;
        // Cuts off "a.", which is two characters because the recorder's name has one letter.
        for (auto& line : trace) seen.push_back(line.substr(2));
        EXPECT_EQ(seen, tc.delivered) << tc.name;
    }
}

TEST_F(HubFixture, PowerReadingBeforeStartIsRememberedAndSessionStateFollowsBeforeStart) {
    // Neither event is delivered yet, but both set the state that later ones are measured against.
    // After the start the same 80 percent and the same armed session are no news, even though
    // charging differs, while 79 percent is.
    hub->receive({SessionEventKind::powerChanged(SessionPower{80, false, true}), SessionEventKind::armedIn(ArmSessionMode::persistent)});
    EXPECT_TRUE(hub->hasSession());
    startQuietly();
    hub->receive({SessionEventKind::powerChanged(SessionPower{80, false, false}), SessionEventKind::armedIn(ArmSessionMode::persistent)});
    EXPECT_TRUE(trace.empty());
    hub->receive({SessionEventKind::powerChanged(SessionPower{79, false, false})});
    EXPECT_EQ(trace, (Trace{"a.power ac 79", "b.power ac 79", "c.power ac 79"}));
}

TEST_F(HubFixture, CoreTransitionHoldsEventsAndItsDrainDeliversEventsQueuedByHandlers) {
    startQuietly();
    // Posts a lid event while the queue is being emptied. It lands behind the thermal event that
    // was already waiting, so the lid lines come last.
    a->onCall = [this](const std::string& what) {
        if (what == "didWake full") {
            EXPECT_TRUE(hub->isInCoreTransition());  // still inside while draining
            hub->post(ModuleRuntimeHub::Event::lid(true, true, false));
        }
    };
    // Transitions nest: with two opened, the first close delivers nothing and the second empties
    // the queue. Events from post and from receive wait in the same queue and come out in the
    // order they arrived.
    hub->beginCoreTransition();
    hub->beginCoreTransition();
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    hub->receive({SessionEventKind::thermalChanged(ThermalPressure::fair)});
    hub->endCoreTransition();
    EXPECT_TRUE(trace.empty());
    hub->endCoreTransition();
    EXPECT_EQ(trace, (Trace{"a.didWake full", "b.didWake full", "c.didWake full",
                            "a.thermal fair", "b.thermal fair", "c.thermal fair",
                            "a.lid closed", "b.lid closed", "c.lid closed"}));
    EXPECT_FALSE(hub->isInCoreTransition());
    hub->endCoreTransition();  // an unbalanced close does not go below zero
    EXPECT_FALSE(hub->isInCoreTransition());
}

TEST_F(HubFixture, PreEndingPassRunsOncePerSessionAfterDeliveringPendingEvents) {
    startQuietly();
    hub->runPreEndingHooks(user);  // no session
    EXPECT_TRUE(trace.empty());

    hub->beginCoreTransition();
    // The open transition holds the start back, so the runtimes do not know of the session when
    // the pass begins. The pass delivers it first, and the second call for the same session adds
    // nothing.
    hub->receive({SessionEventKind::armedIn(ArmSessionMode::oneClose)});
    bool endingSeen = false;
    // Reads the flag from inside a hook, the moment at which it has to be set. After the pass it
    // must be clear again.
    a->onWillEnd = [&] { endingSeen = hub->isRunningPreEndingHooks(); };
    hub->runPreEndingHooks(user);
    hub->runPreEndingHooks(user);
    EXPECT_EQ(trace, (Trace{"a.started oneClose", "b.started oneClose", "c.started oneClose",
                            "a.willEnd user", "b.willEnd user", "c.willEnd user"}));
    EXPECT_TRUE(endingSeen);
    EXPECT_FALSE(hub->isRunningPreEndingHooks());
    // Ends the session and arms the next in one call, which also lets the pre-ending pass run
    // again.
    hub->receive({SessionEventKind::disarmed(user), SessionEventKind::armedIn(ArmSessionMode::oneClose)});
    hub->endCoreTransition();
    trace.clear();
    hub->runPreEndingHooks(user);  // a new session runs the pass again
    EXPECT_EQ(trace, (Trace{"a.willEnd user", "b.willEnd user", "c.willEnd user"}));
    // The clock did not move during these passes, so none counts as slow.
    EXPECT_TRUE(logLines.empty());
}

TEST_F(HubFixture, SlowPreEndingPassIsLoggedWithItsDuration) {
    startQuietly();
    hub->receive({SessionEventKind::armedIn(ArmSessionMode::oneClose)});
    // The clock advances while the hook of b runs, so the pass appears to take 78.9 ms. The log
    // cuts this to 78 instead of rounding up to 79.
    b->onWillEnd = [this] { clock += 0.0789; };
    hub->runPreEndingHooks(SessionEndReason::idle(15));
    // ASSERT stops the test before the first line is read from what might be an empty list.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], "module pre-ending hooks took 78 ms (idle 15); keep them short");
}

TEST_F(HubFixture, QuietForReregistrationAfterSixtySecondsWithoutEvents) {
    EXPECT_FALSE(hub->isQuietForReregistration());  // not started
    // Starting counts as activity at clock 100, so at 159 the hub is not yet quiet and at 160 it
    // is: exactly 60 seconds are enough. The wake at 160 moves the next quiet moment to 220.
    hub->start(false);
    EXPECT_FALSE(hub->isQuietForReregistration());
    clock += 59;
    EXPECT_FALSE(hub->isQuietForReregistration());
    hub->helperBecameReady();  // does not reset the minute
    clock += 1;
    EXPECT_TRUE(hub->isQuietForReregistration());
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    EXPECT_FALSE(hub->isQuietForReregistration());
    clock += 60;
    EXPECT_TRUE(hub->isQuietForReregistration());
    // An open transition rules out quiet however long ago the last event was.
    hub->beginCoreTransition();
    EXPECT_FALSE(hub->isQuietForReregistration());
    hub->endCoreTransition();
    // The runtimes are asked about the helper at each query, so setting this after the start takes
    // effect at once.
    b->usesHelper = true;
    EXPECT_FALSE(hub->isQuietForReregistration());
}

TEST_F(HubFixture, ScreenLockPollingFollowsTheRuntimesWish) {
    screenLocked = true;
    // The wish has to be in place before the start, which begins the polling and takes the current
    // lock state as its baseline.
    b->wantsLock = true;
    hub->start(false);
    EXPECT_TRUE(hub->isPollingScreenLock());
    EXPECT_EQ(hub->knownScreenLocked(), std::optional<bool>(true));  // baseline, no event
    trace.clear();
    hub->post(ModuleRuntimeHub::Event::screenLock(false));
    // Lock events go to runtimes that want them, so a and c stay silent here.
    EXPECT_EQ(trace, (Trace{"b.unlocked"}));
    // b stops wanting them while handling an event: polling stops after it.
    b->onCall = [this](const std::string&) { b->wantsLock = false; };
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    EXPECT_FALSE(hub->isPollingScreenLock());
    EXPECT_FALSE(hub->knownScreenLocked().has_value());
    // The observer hears changes alone: one switch to on and one to off across all the events so
    // far.
    EXPECT_EQ(pollingChanges, (std::vector<bool>{true, false}));
    trace.clear();
    hub->post(ModuleRuntimeHub::Event::screenLock(true));
    EXPECT_TRUE(trace.empty());
}

TEST_F(HubFixture, QueriesAskRuntimesInOrder) {
    // The menu items are QAction objects, so the Qt application is set up before any is built.
    ensureQtApplication();
    auto shortcuts = std::make_shared<LidShortcutsRuntime>();
    auto plain = std::make_shared<ModuleRuntime>();
    // Two runtimes claim the same slot. The one registered earlier gets it and the other is not
    // even asked to build its item, which is why the count for b stays 0.
    a->slot = ModuleMenuSlot::sleepTimer;
    b->slot = ModuleMenuSlot::sleepTimer;
    c->slot = ModuleMenuSlot::cleaningLock;
    // The first two runtimes have no objection to arming, so the question passes on to the third,
    // whose reason is the answer.
    make({plain, a, shortcuts, b, c});
    EXPECT_TRUE(hub->statusMenuItems().empty());  // not started

    // Refusals are asked before start; the first reason wins and is logged.
    EXPECT_EQ(hub->automationArmRefusal(AutomationArmKind::appShortcut), std::optional<std::string>("a shortcut is running"));
    EXPECT_EQ(logLines.back(), "automation arm (appShortcut) refused by LidShortcutsRuntime: a shortcut is running");

    hub->start(false);
    auto items = hub->statusMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[ModuleMenuSlot::sleepTimer]->text(), "a");
    EXPECT_EQ(items[ModuleMenuSlot::cleaningLock]->text(), "c");
    EXPECT_EQ(b->itemsBuilt, 0);

    // The host's hold enders come first, in the order they were added, then the runtimes.
    trace.clear();
    hub->addOpenLidHoldEnder([&](const std::string& reason) { trace.push_back("host.first " + reason); });
    hub->addOpenLidHoldEnder([&](const std::string& reason) { trace.push_back("host.second " + reason); });
    hub->endOpenLidHolds("sleep timer");
    EXPECT_EQ(logLines.back(), "ending every open-lid hold (sleep timer)");
    EXPECT_EQ(trace, (Trace{"host.first sleep timer", "host.second sleep timer", "a.endHold sleep timer",
                            "b.endHold sleep timer", "c.endHold sleep timer"}));
    // No runtime here claims the response, so the hub reports it as not handled.
    EXPECT_FALSE(hub->handleNotificationResponse({"default", "x", "y"}));
}

// One of the core's steps as a test takes it, and the trace word each joiner notes.
struct CoreStepCase {
    const char* name;
    std::function<void(ModuleRuntimeHub&)> take;
    std::string heard;
    // Runtimes join steps by this kind. The joining test uses it to work out which of them should
    // hear the step.
    CoreStepKind kind;
};

std::vector<CoreStepCase> everyCoreStep() {
    // Each take hands the hub a fresh copy of the record.
    const auto take = [](auto step) {
        return [step](ModuleRuntimeHub& hub) {
            // Runtimes write their replies into the record they are given. Passing a copy keeps
            // the stored one as it was, so a case can be taken again on another hub without
            // carrying an earlier reply along.
            auto taken = step;
            hub.step(taken);
        };
    };
    using K = CoreStepKind;
    // Fields not named in a record keep their defaults: a closing without "armed" is heard as
    // "closing disarmed", and a source change without a percentage as "powerChanging ac -".
    return {
        {"features start", take(LaunchStep{.phase = LaunchStep::Phase::preferenceFeaturesStart}), "preferenceFeaturesStart", K::launch},
        {"core started", take(LaunchStep{.phase = LaunchStep::Phase::coreStarted}), "coreStarted", K::launch},
        {"armed close", take(LidEdgeStep{.phase = LidEdgeStep::Phase::closing, .armed = true}), "closing armed", K::lidEdge},
        {"disarmed close", take(LidEdgeStep{.phase = LidEdgeStep::Phase::closing}), "closing disarmed", K::lidEdge},
        {"opened", take(LidEdgeStep{.phase = LidEdgeStep::Phase::opened}), "lidOpened", K::lidEdge},
        {"panel released", take(PanelStep{.phase = PanelStep::Phase::released, .reason = "lid opened"}),
         "releasePanel lid opened", K::closedLidPanel},
        {"panel question", take(PanelStep{.phase = PanelStep::Phase::question, .armed = true}), "keepsPanelOn", K::closedLidPanel},
        {"panel at a signal", take(PanelStep{.phase = PanelStep::Phase::atSignal}), "mayHoldPanel", K::closedLidPanel},
        {"unplugged", take(PowerStep{.phase = PowerStep::Phase::sourceChanging, .onBattery = true, .percent = 20}),
         "powerChanging battery 20", K::power},
        {"plugged in, no percent", take(PowerStep{.phase = PowerStep::Phase::sourceChanging}), "powerChanging ac -", K::power},
        {"change handled", take(PowerStep{.phase = PowerStep::Phase::sourceHandled, .pluggedIn = true, .percent = 40}),
         "powerSource plugged in ac 40", K::power},
        {"low battery on the charger", take(PowerStep{.phase = PowerStep::Phase::lowBatteryDisarmedOnCharger}),
         "lowBatteryOnCharger", K::power},
        {"system woke", take(WakeStep{.phase = WakeStep::Phase::system}), "systemWoke", K::wake},
        {"screens woke", take(WakeStep{.phase = WakeStep::Phase::screens}), "screensWoke", K::wake},
        {"hand-back at an opening", take(HandBackStep{.reason = "lid opened"}), "handBack lid opened", K::handBack},
        {"hand-back at a disarm", take(HandBackStep{.reason = "disarmed"}), "handBack disarmed", K::handBack},
        {"status refreshing", take(StatusStep{.phase = StatusStep::Phase::refreshing}), "statusRefreshing", K::status},
        {"state refreshed", take(StatusStep{.phase = StatusStep::Phase::refreshed, .reason = "power source"}),
         "stateRefreshed power source", K::status},
        {"lid sleep restored", take(QuitStep{.phase = QuitStep::Phase::lidSleepRestored}), "afterLidSleepRestore", K::quit},
        {"helper hand-back", take(QuitStep{.phase = QuitStep::Phase::helperHandBack}), "helperHandBack", K::quit},
    };
}

// The core's steps reach every runtime that joins them at once, in order,
// before the hub starts and inside a transition; nothing of them is queued.
TEST_F(HubFixture, TheCoresOwnStepsReachEveryRuntimeAtOnceInOrder) {
    const auto cases = everyCoreStep();
    // Runs the cases in the two states where an event would be dropped or held back: before the
    // start, and after it with a transition open. Steps must get through in both.
    for (const bool started : {false, true}) {
        make({a, b, c});
        if (started) {
            startQuietly();
            hub->beginCoreTransition();
        }
        for (const auto& step : cases) {
            SCOPED_TRACE(std::string(step.name) + (started ? ", inside a transition" : ", before the start"));
            trace.clear();
            step.take(*hub);
            EXPECT_EQ(trace, (Trace{"a." + step.heard, "b." + step.heard, "c." + step.heard}));
        }
        trace.clear();
        // Closing the transition would release anything held back, so a trace that stays empty
        // shows that the steps bypassed the queue.
        if (started) hub->endCoreTransition();
        EXPECT_TRUE(trace.empty()) << "nothing of them was queued";
    }
}

// A runtime hears the steps of the kinds it joins and no other.
TEST_F(HubFixture, ARuntimeHearsOnlyTheStepsOfTheKindsItJoins) {
    // Lists the kinds with each runtime. Here a and c share lidEdge, which also checks the order
    // between them, and b joins none, so it is missing from the expectations.
    hub = std::make_unique<ModuleRuntimeHub>(
        std::vector<ModuleRuntimeHub::Entry>{{a, {CoreStepKind::lidEdge, CoreStepKind::quit}},
                                             {b, {}},
                                             {c, {CoreStepKind::lidEdge, CoreStepKind::handBack}}},
        [] { return false; }, nullptr);
    const auto joins = [](const std::set<CoreStepKind>& kinds, CoreStepKind kind) { return kinds.count(kind) > 0; };
    for (const auto& step : everyCoreStep()) {
        SCOPED_TRACE(step.name);
        trace.clear();
        step.take(*hub);
        Trace expected;
        // The sets repeat the registration above and have to be changed together with it. Pushing
        // a before c mirrors the order of registration.
        if (joins({CoreStepKind::lidEdge, CoreStepKind::quit}, step.kind)) expected.push_back("a." + step.heard);
        if (joins({CoreStepKind::lidEdge, CoreStepKind::handBack}, step.kind)) expected.push_back("c." + step.heard);
        EXPECT_EQ(trace, expected);
    }
}

// What an earlier runtime writes into the step a later one reads, and the
// core reads it after the step.
TEST_F(HubFixture, RepliesWrittenByAnEarlierRuntimeReachTheLaterOnesAndTheCore) {
    a->startsSound = 1.5;
    LidEdgeStep closing{.phase = LidEdgeStep::Phase::closing, .armed = true};
    hub->step(closing);
    EXPECT_EQ(closing.soundPlaysFor, std::optional<double>(1.5));
    // The line of a shows no sound because it records before it answers. The other two find 1.5 in
    // the record, printed with six decimals.
    EXPECT_EQ(trace, (Trace{"a.closing armed", "b.closing armed sound 1.500000", "c.closing armed sound 1.500000"}));

    // The same record is passed twice: with nobody answering the flag stays false, and then the
    // reply of b sets it.
    QuitStep handBack{.phase = QuitStep::Phase::helperHandBack};
    hub->step(handBack);
    EXPECT_FALSE(handBack.handedBackThroughHelper);
    b->handsBackThroughHelper = true;
    hub->step(handBack);
    EXPECT_TRUE(handBack.handedBackThroughHelper);
}

// The first runtime that keeps the closed lid's panel on decides the close;
// the ones after it are not asked, so only one of them takes the panel. At a
// signal the first that may hold it is enough.
TEST_F(HubFixture, TheFirstRuntimeThatKeepsThePanelOnDecidesTheClose) {
    PanelStep question{.phase = PanelStep::Phase::question, .armed = true};
    // While nobody says yes, all three are asked and the flag stays false.
    hub->step(question);
    EXPECT_FALSE(question.keptOn);
    EXPECT_EQ(trace, (Trace{"a.keepsPanelOn", "b.keepsPanelOn", "c.keepsPanelOn"}));
    PanelStep atSignal{.phase = PanelStep::Phase::atSignal};
    hub->step(atSignal);
    EXPECT_FALSE(atSignal.mayBeHeld);

    trace.clear();
    b->keepsPanelOn = true;
    // A new record makes the reply start from false again instead of from the previous question.
    question = {.phase = PanelStep::Phase::question, .armed = true};
    hub->step(question);
    EXPECT_TRUE(question.keptOn);
    EXPECT_EQ(trace, (Trace{"a.keepsPanelOn", "b.keepsPanelOn"}));
    trace.clear();
    b->holdsPanel = true;
    // This runtime would say yes too, but the trace ends at b because the question stops at the
    // first yes.
    c->holdsPanel = true;
    atSignal = {.phase = PanelStep::Phase::atSignal};
    hub->step(atSignal);
    EXPECT_TRUE(atSignal.mayBeHeld);
    EXPECT_EQ(trace, (Trace{"a.mayHoldPanel", "b.mayHoldPanel"}));
}

TEST(ModuleRuntimeDefaults, ARuntimeThatProvidesNothingAnswersWithDefaults) {
    // Uses the base class directly, which shows that a runtime need override nothing. Its calls do
    // nothing, and its answers are the ones that let the hub pass over it: no refusal, no menu
    // slot, no notification handled, and step records left unchanged.
    ModuleRuntime runtime;
    runtime.start(true);
    runtime.sessionEnded(user);
    EXPECT_FALSE(runtime.wantsScreenLockEvents());
    EXPECT_FALSE(runtime.automationArmRefusal(AutomationArmKind::url).has_value());
    EXPECT_FALSE(runtime.statusMenuSlot().has_value());
    EXPECT_EQ(runtime.statusMenuItem(), nullptr);
    EXPECT_TRUE(runtime.notificationCategories().empty());
    EXPECT_FALSE(runtime.handleNotificationResponse({}));
    EXPECT_FALSE(runtime.usesPrivilegedHelper());
    PanelStep question{.phase = PanelStep::Phase::question, .armed = true};
    runtime.panelStep(question);
    EXPECT_FALSE(question.keptOn) << "a close sleeps the displays unless a runtime keeps the panel";
    QuitStep handBack{.phase = QuitStep::Phase::helperHandBack};
    runtime.quitStep(handBack);
    EXPECT_FALSE(handBack.handedBackThroughHelper);
}

TEST_F(HubFixture, HubWithoutRuntimesRemovesEveryEventAtOnce) {
    make({});
    hub->start(false);
    hub->post(ModuleRuntimeHub::Event::didWake(true));
    // With nobody to deliver to, events still have to leave the queue, because a pending one would
    // keep the hub from counting as quiet. At clock 100 the last event is too recent and at 160 it
    // is not. The session armed here is never ended and does not stand in the way.
    hub->receive({SessionEventKind::armedIn(ArmSessionMode::oneClose)});
    EXPECT_TRUE(hub->isQuietForReregistration() == false);
    clock += 60;
    EXPECT_TRUE(hub->isQuietForReregistration());  // nothing left pending
}

}  // namespace
