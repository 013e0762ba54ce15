/*
 * Runs a SelfArmController against a fake application and compares what it logs and does with
 * exact lists. The controller reaches the application through a set of lambdas, each reading or
 * writing FakeApp, so a test sets flags, reports a condition or a world event, and then reads the
 * log, the calls or the arbiter's state. Work the controller puts off is parked in a queue that
 * the test runs by hand, which makes every turn of the main queue explicit. Session changes are
 * not echoed back by the fake: a test that needs the controller to hear of one calls
 * sessionActivityChanged itself. The last test swaps the shared module catalog and has to put the
 * old one back.
 */
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// These raw values must match owners that the built-in module descriptors declare, because FakeApp
// takes its triggers from that list. An owner missing there is refused before anything is armed,
// so a misspelt name would make a test fail for the wrong reason.
const SelfArmOwner wifi = SelfArmOwner{"armOnWifi"};
const SelfArmOwner schedule = SelfArmOwner{"armOnSchedule"};
const SelfArmOwner remote = SelfArmOwner{"awakeWhileConnected"};
const SelfArmOwner server = SelfArmOwner{"homeServer"};

// The application as the controller sees it.
struct FakeApp {
    // While this is false the controller records conditions but arms nothing.
    bool ready = true;
    bool alwaysOnOn = false;
    // Counts only together with alwaysOnOn: the battery lambda reports the two combined.
    bool alwaysOnOnBattery = true;
    // Decides both the word that arm returns and whether a session exists afterwards.
    bool armSucceeds = true;
    bool sessionActive = false;
    bool inTransition = false;
    SelfArmWorld world;
    // Counts the reads of the world, so a test can prove that an event was dismissed before the
    // world was looked at.
    int worldReads = 0;
    // Holds the controller's own lines and a marker for each notice, in one list, so the order of
    // logging and notifying can be checked. The calls list holds the effects alone.
    Lines log;
    Lines calls;
    std::vector<std::function<void()>> mainQueue;
    std::shared_ptr<SelfArmController> controller;

    // The lambdas capture this, so a FakeApp has to stay where it was built; a copy would carry a
    // controller that still reads the first object. In return, a flag changed after construction
    // is seen at the controller's next call.
    FakeApp() {
        world.lidOpen = true;
        SelfArmController::Environment env;
        env.isReady = [this] { return ready; };
        env.alwaysOnModuleOn = [this] { return alwaysOnOn; };
        // Lays the two live flags over a copy of the world, so a test sets sessionActive and
        // alwaysOnOn in one place and the world cannot disagree with them.
        env.world = [this] { ++worldReads; auto w = world; w.sessionActive = sessionActive; w.alwaysOnModuleOn = alwaysOnOn; return w; };
        env.isSessionActive = [this] { return sessionActive; };
        env.arm = [this] { calls.push_back("arm"); sessionActive = armSucceeds; return std::string(armSucceeds ? "applied" : "kernelFailed"); };
        // Clears the flag but does not tell the controller that the session is over; a test that
        // wants the reaction calls sessionActivityChanged(false) next.
        env.end = [this](const ArmEndReason& r) { calls.push_back("end " + r.logName()); sessionActive = false; };
        env.notifyArmed = [this](const SelfArmOwner& o, const std::string& text) {
            calls.push_back("notify " + o.rawValue + ": " + text);
            log.push_back("<notified " + selfArmNotificationIdentifier(o) + ">");
        };
        env.isInCoreTransition = [this] { return inTransition; };
        env.alwaysOnHoldsOnBattery = [this] { return alwaysOnOn && alwaysOnOnBattery; };
        env.endForUnplug = [this] { calls.push_back("endForUnplug"); sessionActive = false; };
        env.later = [this](std::function<void()> job) { mainQueue.push_back(std::move(job)); };
        env.log = [this](const std::string& line) { log.push_back(line); };
        env.triggers = selfArmTriggers(builtInModuleDescriptors());
        controller = SelfArmController::make(env);
    }

    // A condition reported before the application was ready: recorded, not acted on.
    void reportBeforeReady(const SelfArmOwner& owner) {
        // Readiness is switched back on without a launch or world event, so the owner ends up with
        // a condition that holds and no place in any session.
        ready = false;
        controller->conditionStarted(owner, std::nullopt, std::nullopt);
        ready = true;
    }

    void runMainQueue() {
        // The queue is emptied before the jobs run. A job that defers itself again then lands in
        // the next round instead of growing the list being walked.
        auto jobs = std::move(mainQueue);
        mainQueue.clear();
        for (auto& job : jobs) job();
    }
};

TEST(SelfArmController, NothingToDecideDoesNotEvenReadTheWorld) {
    FakeApp app;
    // No condition was reported and Always On is off, so a wake has no candidate to weigh.
    app.controller->worldChanged(SelfArmEvent::of(SelfArmEvent::Case::wake));
    EXPECT_EQ(app.worldReads, 0);
    EXPECT_TRUE(app.log.empty());
}

TEST(SelfArmController, SuccessfulArmLogsNotifiesThenLogsTheJoins) {
    FakeApp app;
    app.reportBeforeReady(schedule);
    // Wi-Fi arms because it was reported while ready. The schedule, recorded earlier, is taken in
    // only once the session exists, which is why its line says sessionArmed and not requested.
    app.controller->conditionStarted(wifi, std::string("Home"), std::nullopt);
    EXPECT_EQ(app.log, (Lines{"self-arm: armOnWifi requested, arm applied",
                              "<notified com.orvane.quillmoor.selfArmArmed.armOnWifi>",
                              "self-arm: armOnSchedule joined the session (sessionArmed)"}));
    // One notice for two members: the owner that armed is announced, the one that joined is only
    // logged.
    EXPECT_EQ(app.calls, (Lines{"arm", "notify armOnWifi: Quillmoor armed: Home"}));
    EXPECT_EQ(app.controller->arbiter().members, (std::set<SelfArmOwner>{wifi, schedule}));
}

// A built-in module that reports a condition without declaring its trigger
// is never armed (it would otherwise pass for a user-written module, which
// may arm on battery), and says why.
TEST(SelfArmController, AnOwnerNoModuleDeclaresIsNeverArmed) {
    FakeApp app;
    const SelfArmOwner undeclared{"armOnBluetooth"};
    app.controller->conditionStarted(undeclared, std::string("Desk"), std::nullopt);
    EXPECT_EQ(app.log, (Lines{"self-arm: armOnBluetooth declares no trigger; not armed"}));
    EXPECT_TRUE(app.calls.empty());
    // The refused report is not even stored, unlike a failed arm, whose condition stays on record.
    EXPECT_FALSE(app.controller->arbiter().condition(undeclared).has_value());
}

TEST(SelfArmController, FailedArmIsRecognisedBySessionStateAndSkipped) {
    FakeApp app;
    app.armSucceeds = false;
    app.controller->conditionStarted(wifi, std::nullopt, std::nullopt);
    // The returned word is only logged. The failure shows in sessionActive still being false after
    // the call, and that keeps Wi-Fi out of the members.
    EXPECT_EQ(app.log, (Lines{"self-arm: armOnWifi requested, arm kernelFailed",
                              "self-arm: armOnWifi sessionArmed, not arming (armFailed)"}));
    EXPECT_TRUE(app.controller->arbiter().members.empty());
    EXPECT_TRUE(app.controller->arbiter().condition(wifi)->holds);

    // The next world event tries again.
    app.armSucceeds = true;
    app.log.clear();
    app.controller->worldChanged(SelfArmEvent::of(SelfArmEvent::Case::wake));
    // Only the first line is compared, as the notice marker follows it in the same log.
    EXPECT_EQ(app.log.front(), "self-arm: armOnWifi wake, arm applied");
}

TEST(SelfArmController, ConditionChangesWaitOutACoreTransitionAndApplyOnce) {
    FakeApp app;
    app.inTransition = true;
    // The report is parked whole: nothing is armed now, and one job waits for the next turn. Each
    // turn either parks one job again or applies the change, so two turns in this test still give
    // a single arm.
    app.controller->conditionStarted(wifi, std::nullopt, std::nullopt);
    EXPECT_TRUE(app.calls.empty());
    ASSERT_EQ(app.mainQueue.size(), 1u);
    app.runMainQueue();  // still inside: deferred once more
    EXPECT_TRUE(app.calls.empty());
    ASSERT_EQ(app.mainQueue.size(), 1u);
    app.inTransition = false;
    app.runMainQueue();
    EXPECT_EQ(app.calls, (Lines{"arm", "notify armOnWifi: Quillmoor armed"}));
    EXPECT_TRUE(app.mainQueue.empty());

    app.inTransition = true;
    app.controller->conditionEnded(wifi);
    app.inTransition = false;
    // FakeApp holds the only lasting strong reference, so the expired weak pointer proves that the
    // parked job does not keep the controller alive.
    std::weak_ptr<SelfArmController> weak = app.controller;
    app.controller.reset();  // a deferred call whose controller is gone does nothing
    EXPECT_TRUE(weak.expired());
    app.runMainQueue();
    // Still the arm and the notice from the first half; the parked end added nothing.
    EXPECT_EQ(app.calls.size(), 2u);
}

TEST(SelfArmController, LastMemberEndingEndsOnceThenTheSessionEndPausesHolders) {
    FakeApp app;
    app.controller->conditionStarted(remote, std::nullopt, std::nullopt);
    // The controller must have heard of an active session for the later false to count as an end;
    // the repeated false further down has no such start and is ignored.
    app.controller->sessionActivityChanged(true);
    // With the schedule outside the session, the remote owner is its last member, so losing that
    // one condition is enough to end it.
    app.reportBeforeReady(schedule);  // holds, not a member
    app.log.clear();
    app.calls.clear();

    app.controller->conditionEnded(remote);
    EXPECT_EQ(app.log, (Lines{"self-arm: awakeWhileConnected ended; ending the session toward sleep (connectionsEnded)"}));
    EXPECT_EQ(app.calls, (Lines{"end connectionsEnded"}));
    app.controller->sessionActivityChanged(false);
    EXPECT_EQ(app.log.back(), "self-arm: session ended; paused until their condition starts again: armOnSchedule");
    // The schedule's condition still holds, so without the pause the next event could arm again
    // right after the end.
    EXPECT_EQ(app.controller->arbiter().condition(schedule)->pause, TriggerPause::untilConditionEnds);

    app.log.clear();
    app.controller->sessionActivityChanged(false);  // no preceding true
    EXPECT_TRUE(app.log.empty());

    app.alwaysOnOn = true;
    // The same start and end, now with Always On switched on, pauses Always On as well. Its pause
    // lasts until the next plug-in, while a condition's pause lasts until the condition ends.
    app.controller->sessionActivityChanged(true);
    app.controller->sessionActivityChanged(false);
    EXPECT_EQ(app.log.front(), "always on at home: session ended; paused until the next plug-in");
    EXPECT_TRUE(app.controller->arbiter().alwaysOn.paused);
}

TEST(SelfArmController, OnBatteryWithOnlyChargerOnlyOwnersLeftEndsAsUnplugged) {
    FakeApp app;
    app.controller->conditionStarted(server, std::nullopt, std::nullopt);
    app.controller->conditionStarted(remote, std::nullopt, std::nullopt);
    EXPECT_EQ(app.controller->arbiter().members, (std::set<SelfArmOwner>{remote, server}));
    // The battery is set only after both owners are in, so the check made when the server leaves
    // is the first to see it.
    app.world.onBattery = true;
    app.log.clear();
    // Two steps follow. The server leaves and the remote owner keeps the session, then the battery
    // check finds that no remaining owner may hold without a charger. Always On is off here, so it
    // cannot hold the session either.
    app.controller->conditionEnded(server);
    EXPECT_EQ(app.log, (Lines{"self-arm: homeServer ended; the session holds for awakeWhileConnected",
                              "self-arm: on battery and only charger-only owners hold (awakeWhileConnected); ending as unplugged"}));
    EXPECT_EQ(app.calls.back(), "endForUnplug");
}

TEST(SelfArmController, TakeOverForgetsTheOwnersButNotTheirConditions) {
    FakeApp app;
    // A session without self-arm members has no owners to take it from, so the take-over leaves no
    // line.
    app.sessionActive = true;  // the user armed
    app.controller->sessionTakenOver("caps lock");
    EXPECT_TRUE(app.log.empty());

    FakeApp selfArmed;
    selfArmed.alwaysOnOn = true;
    selfArmed.controller->worldChanged(SelfArmEvent::of(SelfArmEvent::Case::launch));  // Always On arms
    selfArmed.controller->conditionStarted(wifi, std::nullopt, std::nullopt);             // and Wi-Fi joins
    ASSERT_EQ(selfArmed.controller->sessionMembers(), (std::set<SelfArmOwner>{SelfArmOwner{"alwaysOnAtHome"}, wifi}));
    selfArmed.log.clear();
    selfArmed.controller->sessionTakenOver("url arm");
    EXPECT_EQ(selfArmed.log, (Lines{"self-arm: url arm took the session over from alwaysOnAtHome, armOnWifi"}));
    EXPECT_TRUE(selfArmed.controller->arbiter().sessionMembers().empty());
    // Only membership is dropped. The condition was reported once and is still true, so forgetting
    // it would lose a state that nobody reports again until it changes.
    EXPECT_TRUE(selfArmed.controller->arbiter().condition(wifi)->holds);
}

TEST(SelfArmController, LaunchAfterAnUncleanExitArmsNothing) {
    // The same launch with Always On switched on, differing only in the flag. The arming row also
    // shows that Always On posts no notice: arm is its single call.
    struct Case { bool afterUncleanExit; Lines log; Lines calls; };
    const std::vector<Case> cases = {
        {true, {"self-arm: launch after an unclean exit; no automatic arm at launch"}, {}},
        {false, {"self-arm: alwaysOnAtHome launch, arm applied"}, {"arm"}},
    };
    for (const auto& tc : cases) {
        FakeApp app;
        app.alwaysOnOn = true;
        app.controller->launch(tc.afterUncleanExit);
        EXPECT_EQ(app.log, tc.log) << tc.afterUncleanExit;
        EXPECT_EQ(app.calls, tc.calls) << tc.afterUncleanExit;
    }
}

TEST(SelfArmController, NotReadyOnlyRecordsSoTheLaunchDecidesWithEverything) {
    FakeApp app;
    app.ready = false;
    app.controller->conditionStarted(wifi, std::string("Home"), std::nullopt);
    // The wake is dropped, not queued; the condition alone survives. The arm at launch is
    // therefore logged with the word launch, not with wake or requested.
    app.controller->worldChanged(SelfArmEvent::of(SelfArmEvent::Case::wake));
    EXPECT_TRUE(app.calls.empty());
    EXPECT_TRUE(app.controller->arbiter().condition(wifi)->holds);
    app.ready = true;
    app.controller->launch(false);
    EXPECT_EQ(app.log.front(), "self-arm: armOnWifi launch, arm applied");
}

TEST(SelfArmController, AlwaysOnTurnedOffWhileOthersHoldLeavesThenChecksTheBattery) {
    FakeApp app;
    app.alwaysOnOn = true;
    app.controller->worldChanged(SelfArmEvent::turnedOn(SelfArmOwner{"alwaysOnAtHome"}));
    app.controller->conditionStarted(wifi, std::nullopt, std::nullopt);
    EXPECT_EQ(app.log.back(), "self-arm: armOnWifi joined the session (requested)");
    // The flag must be off before the controller is told, because the world and the battery lambda
    // both read it. Left on, the lambda would report that Always On still holds the session on
    // battery.
    app.alwaysOnOn = false;
    app.world.onBattery = true;
    app.log.clear();
    app.controller->alwaysOnTurnedOff();
    EXPECT_EQ(app.log, (Lines{"self-arm: alwaysOnAtHome ended; the session holds for armOnWifi",
                              "self-arm: on battery and only charger-only owners hold (armOnWifi); ending as unplugged"}));
}

TEST(SelfArmController, NoticeTextAndOwnerList) {
    // The condition's own text wins, then the item, then the bare sentence. An empty string counts
    // as missing in both places: item "Home" with an empty text gives "Quillmoor armed: Home".
    EXPECT_EQ(selfArmNoticeText(SelfArmCondition{true, "Home", "Armed on Home Wi-Fi", std::nullopt}), "Armed on Home Wi-Fi");
    EXPECT_EQ(selfArmNoticeText(SelfArmCondition{true, "Home", "", std::nullopt}), "Quillmoor armed: Home");
    EXPECT_EQ(selfArmNoticeText(SelfArmCondition{true, "", std::nullopt, std::nullopt}), "Quillmoor armed");
    EXPECT_EQ(selfArmNoticeText(std::nullopt), "Quillmoor armed");
    EXPECT_EQ(SelfArmController::ownerList({}), "");
    // The list is ordered by raw value, not by the order given: server, custom and remote come out
    // as awakeWhileConnected, custom.x, homeServer.
    EXPECT_EQ(SelfArmController::ownerList({server, SelfArmOwner::custom("x"), remote}),
              "awakeWhileConnected, custom.x, homeServer");
}

// The switch hold is the declared switch trigger's, read from the stored
// preferences at each call, whatever module declares it.
TEST(SelfArmController, TheSwitchHoldReadsTheTriggerHeldByItsSwitch) {
    TempHome home;
    // The catalog is shared by the whole process, so the current one is kept here to be put back
    // at the end.
    const ModuleCatalog before = ModuleCatalog::shared();
    installBuiltInModuleCatalog();
    auto defaults = Preferences::Defaults::standard();
    const auto builtIn = selfArmTriggers(builtInModuleDescriptors());
    using Hold = SelfArmController::SwitchHold;

    // The built-in list declares Always On While Plugged In's switch.
    FakeApp app;
    EXPECT_EQ(app.controller->switchHoldKeys(), Lines{"alwaysOnAtHomeEnabled"});
    // Nothing is stored yet: an unset switch reads as off, and an unset battery choice reads as
    // allowed.
    EXPECT_EQ(app.controller->switchHold(), (Hold{.on = false, .released = true, .armsOnBattery = true}));
    defaults->set("alwaysOnAtHomeEnabled", true);
    defaults->set("alwaysOnArmsOnBattery", false);
    EXPECT_EQ(app.controller->switchHold(), (Hold{.on = true, .released = true, .armsOnBattery = false}));

    // Builds two triggers of which only someSwitch is held by its switch. Passing nullptr for the
    // battery function means the module makes no choice of its own, which reads as allowed.
    const auto held = [](std::string key, bool (*armsOnBattery)(const Preferences::Defaults&)) {
        SelfArmTrigger trigger{.traits = {.heldBySwitch = true}, .switchKey = std::move(key), .armsOnBattery = armsOnBattery};
        return SelfArmTriggers{{"someSwitch", trigger}, {"armOnWifi", SelfArmTrigger{}}};
    };
    const struct {
        const char* name;
        SelfArmTriggers triggers;
        Hold hold;
    } table[] = {
        {"no trigger held by its switch", {{"armOnWifi", SelfArmTrigger{}}}, Hold{}},
        {"a switch with no key", held("", nullptr), Hold{}},
        {"a module the catalog does not release", held("alwaysOnAtHomeEnabled", nullptr),
         Hold{.on = true, .released = false, .armsOnBattery = true}},
        {"its own battery choice", held("alwaysOnAtHomeEnabled", [](const Preferences::Defaults&) { return false; }),
         Hold{.on = true, .released = false, .armsOnBattery = false}},
        {"a switch that is off", held("someSwitchEnabled", nullptr), Hold{.on = false, .armsOnBattery = true}},
    };
    // The rows read the preferences stored above. With alwaysOnAtHomeEnabled true, the third row
    // is on, but its owner is someSwitch, which the catalog does not release. The stored false for
    // alwaysOnArmsOnBattery does not reach that row, because its trigger has no battery function.
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelfArmController::readSwitchHold(c.triggers, *defaults), c.hold);
    }
    // The checks above are EXPECTs, so a failing one still gets here; an ASSERT would return early
    // and leave the built-in catalog in place for later tests.
    ModuleCatalog::install(before);
}

}  // namespace
