/*
 * Drives the arbiter by hand through events and states of the world, and compares the actions it
 * returns, flattened by describe into short text lines. The arbiter only returns actions, so the
 * tests play its caller: they record conditions, call decide, report the outcome through armed,
 * and later call conditionEnded, alwaysOnTurnedOff or sessionEnded. Much of the set-up writes the
 * arbiter's conditions, members and alwaysOn state directly, to reach a situation without the
 * calls that would lead there. Tables hold the independent cases, each run on a fresh arbiter,
 * while the longer tests carry one arbiter through a sequence in which the order of calls matters.
 */
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using E = SelfArmEvent;

const SelfArmOwner alwaysOn = SelfArmOwner{"alwaysOnAtHome"};
const SelfArmOwner wifi = SelfArmOwner{"armOnWifi"};
const SelfArmOwner schedule = SelfArmOwner{"armOnSchedule"};
const SelfArmOwner apps = SelfArmOwner{"armWhileAppRuns"};
const SelfArmOwner remote = SelfArmOwner{"awakeWhileConnected"};
const SelfArmOwner reset = SelfArmOwner{"sleepUntilReset"};
const SelfArmOwner server = SelfArmOwner{"homeServer"};
// The custom factory puts a prefix on the name, so this owner appears as "custom.a" in the
// expected lines.
const SelfArmOwner customA = SelfArmOwner::custom("a");
const SelfArmOwner customB = SelfArmOwner::custom("b");

// Turns an action into one comparable line. Only an end carries its reason and only a skip its
// cause, so "skip armOnWifi paused" checks kind, owner and cause together, while an arm line
// checks kind and owner alone.
std::string describe(const SelfArmAction& a) {
    const std::string& o = a.owner.rawValue;
    switch (a.kind) {
    case SelfArmAction::Case::arm: return "arm " + o;
    case SelfArmAction::Case::join: return "join " + o;
    case SelfArmAction::Case::leave: return "leave " + o;
    case SelfArmAction::Case::end: return "end " + o + " (" + a.reason.logName() + ")";
    case SelfArmAction::Case::skip: return "skip " + o + " " + selfArmSkipRawValue(a.skip);
    case SelfArmAction::Case::notify: return "notify " + o;
    }
    // The switch has no default, so this is reached only by a kind outside the six cases above,
    // and the "?" then fails the comparison.
    return "?";
}

// Keeps the order of the actions, so every comparison against expected lines also checks the order
// in which owners were considered.
Lines describe(const std::vector<SelfArmAction>& actions) {
    Lines out;
    for (const auto& a : actions) out.push_back(describe(a));
    return out;
}

// The arbiter as the application makes it: with the built-in modules' triggers.
SelfArmArbiter builtIn() { return SelfArmArbiter(selfArmTriggers(builtInModuleDescriptors())); }

// Plugged in, lid open, no session, nothing blocking.
SelfArmWorld calm() { SelfArmWorld w; w.lidOpen = true; return w; }

// Changes a fresh copy of the calm world, so a case states only what differs from it and no case
// can affect another.
SelfArmWorld with(std::function<void(SelfArmWorld&)> change) { auto w = calm(); change(w); return w; }

// Makes an owner's condition hold, optionally paused. The pause is written after the recording,
// because recording a condition that starts anew clears any pause; in the other order the pause
// would be lost.
void hold(SelfArmArbiter& arbiter, const SelfArmOwner& owner, std::optional<TriggerPause> pause = std::nullopt,
          std::optional<std::string> item = std::nullopt) {
    arbiter.recordCondition(owner, item, std::nullopt);
    arbiter.conditions[owner].pause = pause;
}

// One decision: setUp prepares a new arbiter, then the event and the world go to decide. An empty
// expected list means that nobody is even reported as skipped, which differs from a skip line.
struct DecideCase {
    const char* name;
    std::function<void(SelfArmArbiter&)> setUp;
    SelfArmEvent event;
    SelfArmWorld world;
    Lines expected;
};

TEST(SelfArmArbiter, WhoArmsJoinsOrIsSkipped) {
    const auto onBattery = with([](auto& w) { w.onBattery = true; });
    // Takes a world and returns a changed copy, so it can be laid over the others, as in
    // alwaysOnModule(onBattery).
    const auto alwaysOnModule = [](SelfArmWorld w) { w.alwaysOnModuleOn = true; return w; };
    // This only says that some session is active. Whether it counts as self-armed depends on the
    // arbiter's members: with schedule inserted an owner joins, and with none the same world gives
    // "sessionActive" skips.
    const auto selfArmedSession = with([](auto& w) { w.sessionActive = true; });
    const auto lidClosed = with([](auto& w) { w.lidOpen = false; });
    // The lid state is optional: no value means that it could not be read, which is reported as
    // lidUnreadable and not as lidClosed.
    const auto lidUnknown = with([](auto& w) { w.lidOpen.reset(); });
    const auto nothing = [](SelfArmArbiter&) {};
    const auto launch = E::of(E::Case::launch);
    const auto wake = E::of(E::Case::wake);

    // A skip lets the walk go on to the next owner, an arm ends it. With Always On and schedule
    // ready on battery, launch gives two skip lines; plugged in, it gives only "arm
    // alwaysOnAtHome". The battery cases for homeServer differ by cause: it arms on plain battery,
    // a low battery gives lowBattery, and the plugged-in-only rule gives onBattery. Always On
    // gives no line at all, not even a skip, when a request or a lid opening finds no session to
    // join.
    const std::vector<DecideCase> cases = {
        {"a request arms its owner; Always On only ever joins on a request",
         [](auto& a) { hold(a, wifi); }, E::requested(wifi), alwaysOnModule(calm()), {"arm armOnWifi"}},
        {"launch arms Always On first and stops there",
         [](auto& a) { hold(a, schedule); }, launch, alwaysOnModule(calm()), {"arm alwaysOnAtHome"}},
        {"launch on battery: both skipped, owners that do not hold say nothing",
         [](auto& a) { hold(a, schedule); a.recordCondition(wifi, {}, {}); a.conditions[wifi].holds = false; },
         launch, alwaysOnModule(onBattery), {"skip alwaysOnAtHome onBattery", "skip armOnSchedule onBattery"}},
        {"a paused owner is skipped on a world event", [](auto& a) { hold(a, wifi, TriggerPause::untilPlugIn); },
         wake, calm(), {"skip armOnWifi paused"}},
        {"a paused owner says nothing on sessionArmed",
         [](auto& a) { hold(a, wifi, TriggerPause::untilConditionEnds); a.members.insert(schedule); },
         E::of(E::Case::sessionArmed), selfArmedSession, {}},
        {"sleepUntilReset is not considered on launch", [](auto& a) { hold(a, reset); }, launch, calm(), {}},
        {"sleepUntilReset is not considered on wake", [](auto& a) { hold(a, reset); }, wake, calm(), {}},
        {"sleepUntilReset arms on its own request, lid closed", [](auto& a) { hold(a, reset); },
         E::requested(reset), lidClosed, {"arm sleepUntilReset"}},
        {"sleepUntilReset joins a self-armed session", [](auto& a) { hold(a, reset); a.members.insert(wifi); },
         E::requested(reset), selfArmedSession, {"join sleepUntilReset"}},
        {"sleepUntilReset never arms on battery", [](auto& a) { hold(a, reset); },
         E::requested(reset), onBattery, {"skip sleepUntilReset onBattery"}},
        {"homeServer arms on a healthy battery", [](auto& a) { hold(a, server); }, wake, onBattery, {"arm homeServer"}},
        {"homeServer on a low battery", [](auto& a) { hold(a, server); }, wake,
         with([](auto& w) { w.onBattery = true; w.batteryLow = true; }), {"skip homeServer lowBattery"}},
        {"homeServer under the plugged-in-only rule", [](auto& a) { hold(a, server); }, wake,
         with([](auto& w) { w.onBattery = true; w.pluggedInOnly = true; }), {"skip homeServer onBattery"}},
        {"a user module with an unreadable lid", [](auto& a) { hold(a, customA); }, wake, lidUnknown,
         {"skip custom.a lidUnreadable"}},
        {"user modules are considered in string order after the fixed owners",
         [](auto& a) { hold(a, customB); hold(a, customA); hold(a, wifi); }, wake, lidClosed,
         {"skip armOnWifi lidClosed", "skip custom.a lidClosed", "skip custom.b lidClosed"}},
        {"somebody else's session", [](auto& a) { hold(a, wifi); }, launch, alwaysOnModule(selfArmedSession),
         {"skip alwaysOnAtHome sessionActive", "skip armOnWifi sessionActive"}},
        {"kernel restore pending", [](auto& a) { hold(a, wifi); }, launch,
         alwaysOnModule(with([](auto& w) { w.kernelRestorePending = true; })),
         {"skip alwaysOnAtHome kernelRestorePending", "skip armOnWifi kernelRestorePending"}},
        {"thermal", [](auto& a) { hold(a, server); }, E::of(E::Case::recharged),
         alwaysOnModule(with([](auto& w) { w.thermalBlocked = true; })),
         {"skip alwaysOnAtHome thermal", "skip homeServer thermal"}},
        {"a paused Always On is skipped on wake", [](auto& a) { a.alwaysOn.paused = true; }, wake,
         alwaysOnModule(calm()), {"skip alwaysOnAtHome paused"}},
        {"launch clears Always On's pause", [](auto& a) { a.alwaysOn.paused = true; }, launch,
         alwaysOnModule(calm()), {"arm alwaysOnAtHome"}},
        {"plug-in clears Always On's pause", [](auto& a) { a.alwaysOn.paused = true; }, E::of(E::Case::pluggedIn),
         alwaysOnModule(calm()), {"arm alwaysOnAtHome"}},
        {"recharge does not clear Always On's pause", [](auto& a) { a.alwaysOn.paused = true; },
         E::of(E::Case::recharged), alwaysOnModule(calm()), {"skip alwaysOnAtHome paused"}},
        {"a request into a self-armed session: Always On and the owner join",
         [](auto& a) { hold(a, wifi); a.members.insert(schedule); }, E::requested(wifi), alwaysOnModule(selfArmedSession),
         {"join alwaysOnAtHome", "join armOnWifi"}},
        {"a request for Always On considers it alone", [](auto& a) { hold(a, wifi); }, E::requested(alwaysOn),
         alwaysOnModule(calm()), {}},
        {"Always On's module off", nothing, launch, calm(), {}},
        {"Always On's own turn-on arms it", nothing, E::turnedOn(alwaysOn), alwaysOnModule(calm()), {"arm alwaysOnAtHome"}},
        {"another module's turn-on passes Always On only when joinable", [](auto& a) { hold(a, apps); },
         E::turnedOn(apps), alwaysOnModule(calm()), {"arm armWhileAppRuns"}},
        {"lid opened with no session: Always On waits, the trigger arms", [](auto& a) { hold(a, apps); },
         E::of(E::Case::lidOpened), alwaysOnModule(calm()), {"arm armWhileAppRuns"}},
        {"at most one arm per decision", [](auto& a) { hold(a, apps); hold(a, wifi); hold(a, customA); },
         wake, calm(), {"arm armWhileAppRuns"}},
        {"a member is not considered again", [](auto& a) { hold(a, wifi); a.members.insert(wifi); }, wake,
         selfArmedSession, {}},
        {"awakeWhileConnected may not arm on battery", [](auto& a) { hold(a, remote); }, wake, onBattery,
         {"skip awakeWhileConnected onBattery"}},
    };
    // A new arbiter for each case is needed because decide can change state: a launch, for one,
    // clears Always On's pause.
    for (const auto& tc : cases) {
        SelfArmArbiter arbiter = builtIn();
        tc.setUp(arbiter);
        EXPECT_EQ(describe(arbiter.decide(tc.event, tc.world)), tc.expected) << tc.name;
    }
}

// Arming takes two steps: decide proposes one owner, and armed, told of success, returns what
// follows from it. Only then do the other holding owners join.
TEST(SelfArmArbiter, SuccessfulArmNotifiesThenLetsHoldingOwnersJoin) {
    SelfArmArbiter arbiter = builtIn();
    hold(arbiter, schedule);
    hold(arbiter, wifi);
    auto world = calm();
    world.alwaysOnModuleOn = true;
    EXPECT_EQ(describe(arbiter.decide(E::of(E::Case::launch), world)), Lines{"arm alwaysOnAtHome"});
    // Schedule was held before Wi-Fi, yet Wi-Fi joins first: the order comes from the triggers and
    // not from the order of recording. Always On brings no notify line, unlike Wi-Fi in the second
    // half.
    EXPECT_EQ(describe(arbiter.armed(alwaysOn, true, world)), (Lines{"join armOnWifi", "join armOnSchedule"}));
    EXPECT_TRUE(arbiter.alwaysOn.ownsSession);
    EXPECT_EQ(arbiter.sessionMembers(), (std::set<SelfArmOwner>{alwaysOn, wifi, schedule}));

    SelfArmArbiter second = builtIn();
    hold(second, wifi);
    hold(second, customA);
    world.alwaysOnModuleOn = true;
    // The notice comes before the joins, and the owner that armed gets no join line of its own.
    EXPECT_EQ(describe(second.armed(wifi, true, world)),
              (Lines{"notify armOnWifi", "join alwaysOnAtHome", "join custom.a"}));
}

// A failed arm must leave the owner out of the session but still holding and unpaused, so that a
// later event can consider it again.
TEST(SelfArmArbiter, FailedArmDropsTheMembershipButKeepsTheCondition) {
    SelfArmArbiter arbiter = builtIn();
    hold(arbiter, wifi);
    arbiter.members.insert(wifi);
    EXPECT_EQ(describe(arbiter.armed(wifi, false, calm())), Lines{"skip armOnWifi armFailed"});
    EXPECT_TRUE(arbiter.members.empty());
    EXPECT_TRUE(arbiter.conditions[wifi].holds);
    EXPECT_FALSE(arbiter.conditions[wifi].pause.has_value());

    // Always On's part in a session is kept in ownsSession and not in members, so the failure has
    // to clear that flag separately.
    arbiter.alwaysOn.ownsSession = true;
    EXPECT_EQ(describe(arbiter.armed(alwaysOn, false, calm())), Lines{"skip alwaysOnAtHome armFailed"});
    EXPECT_FALSE(arbiter.alwaysOn.ownsSession);
}

// One owner's condition ending: setUp builds the session, and expected tells whether the owner
// ends it, leaves it to others or has nothing to do.
struct EndCase {
    const char* name;
    std::function<void(SelfArmArbiter&)> setUp;
    SelfArmOwner owner;
    Lines expected;
};

// An owner ends the session only when nobody else holds it. With members {wifi, server}, or with
// Always On owning the session, Wi-Fi merely leaves; alone, it ends it. The reason follows the
// owner's trigger and its item: "Home" gives selfArmEnded, while an empty item gives a module
// reason.
TEST(SelfArmArbiter, WhoEndsOrLeavesTheSession) {
    const std::vector<EndCase> cases = {
        {"the only member ends it", [](auto& a) { hold(a, wifi, {}, "Home"); a.members.insert(wifi); }, wifi,
         {"end armOnWifi (selfArmEnded armOnWifi)"}},
        {"Always On still owns it: leave", [](auto& a) { hold(a, wifi); a.members.insert(wifi); a.alwaysOn.ownsSession = true; },
         wifi, {"leave armOnWifi"}},
        {"another member still holds it: leave", [](auto& a) { hold(a, wifi); hold(a, server); a.members = {wifi, server}; },
         wifi, {"leave armOnWifi"}},
        {"an empty item ends as a module with the trigger line", [](auto& a) { hold(a, apps, {}, ""); a.members.insert(apps); },
         apps, {"end armWhileAppRuns (module armWhileAppRuns)"}},
        {"remote sessions end as connections ended", [](auto& a) { hold(a, remote); a.members.insert(remote); }, remote,
         {"end awakeWhileConnected (connectionsEnded)"}},
        {"not a member: nothing", [](auto& a) { hold(a, wifi, TriggerPause::untilConditionEnds); }, wifi, {}},
        {"never recorded: nothing", [](auto&) {}, customA, {}},
        {"Always On's own end is its turn-off", [](auto& a) { a.alwaysOn.ownsSession = true; }, alwaysOn,
         {"end alwaysOnAtHome (disarmed)"}},
    };
    for (const auto& tc : cases) {
        SelfArmArbiter arbiter = builtIn();
        tc.setUp(arbiter);
        EXPECT_EQ(describe(arbiter.conditionEnded(tc.owner)), tc.expected) << tc.name;
        // Always On has no recorded condition, its state being in alwaysOn, so these checks do not
        // apply to it. For the others the condition, its pause and the membership must be gone
        // even where no action came back, as in the paused non-member case.
        if (tc.owner != alwaysOn) {
            EXPECT_FALSE(arbiter.conditions[tc.owner].holds) << tc.name;
            EXPECT_FALSE(arbiter.conditions[tc.owner].pause.has_value()) << tc.name;
            EXPECT_FALSE(arbiter.members.count(tc.owner)) << tc.name;
        }
    }

    // The log name shows only the kind and the owner, so the table cannot see the text inside the
    // reason. Here whole reasons are compared: an empty item carries "Trigger ended", a named one
    // carries its own name.
    SelfArmArbiter arbiter = builtIn();
    hold(arbiter, apps, {}, "");
    arbiter.members.insert(apps);
    auto actions = arbiter.conditionEnded(apps);
    // Stops the test before actions[0] is read from a list that could be empty.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].reason, ArmEndReason::module("armWhileAppRuns", "Trigger ended"));
    SelfArmArbiter named = builtIn();
    hold(named, apps, {}, "Final Cut Pro");
    named.members.insert(apps);
    EXPECT_EQ(named.conditionEnded(apps)[0].reason, ArmEndReason::selfArmEnded("armWhileAppRuns", "Final Cut Pro"));
}

TEST(SelfArmArbiter, AlwaysOnTurnedOffLeavesOrEnds) {
    // With no session of its own, turning Always On off gives no action but still clears both
    // flags, so that no old pause or planned resume survives to the next turn-on.
    SelfArmArbiter idle = builtIn();
    idle.alwaysOn.paused = true;
    idle.alwaysOn.resumesAfterRecharge = true;
    EXPECT_TRUE(idle.alwaysOnTurnedOff().empty());
    EXPECT_FALSE(idle.alwaysOn.paused);
    EXPECT_FALSE(idle.alwaysOn.resumesAfterRecharge);

    // With another member present the session goes on, so Always On leaves and its ownership is
    // dropped at once, in contrast to the case where it is alone.
    SelfArmArbiter shared = builtIn();
    shared.alwaysOn.ownsSession = true;
    shared.members.insert(wifi);
    EXPECT_EQ(describe(shared.alwaysOnTurnedOff()), Lines{"leave alwaysOnAtHome"});
    EXPECT_FALSE(shared.alwaysOn.ownsSession);

    SelfArmArbiter alone = builtIn();
    alone.alwaysOn.ownsSession = true;
    EXPECT_EQ(describe(alone.alwaysOnTurnedOff()), Lines{"end alwaysOnAtHome (disarmed)"});
    EXPECT_TRUE(alone.alwaysOn.ownsSession);  // until the session has ended
}

// Follows one arbiter through a session end, a first plug-in, a change of pause and a second
// plug-in. Each step starts from the state the last one left, so the steps cannot be reordered.
TEST(SelfArmArbiter, SessionEndPausesHoldersUntilTheirConditionOrAPlugIn) {
    SelfArmArbiter arbiter = builtIn();
    hold(arbiter, wifi);
    // Starts with the weaker pause, to show below that the session's end replaces it with one that
    // a plug-in does not lift.
    hold(arbiter, server, TriggerPause::untilPlugIn);
    arbiter.recordCondition(schedule, {}, {});
    // Leaves schedule recorded but no longer holding, so the session's end must neither pause it
    // nor list it among the paused.
    arbiter.conditionEnded(schedule);
    arbiter.members = {wifi, server};
    arbiter.alwaysOn.ownsSession = true;
    arbiter.alwaysOn.resumesAfterRecharge = true;

    // The returned set names the owners that were paused, and pausedByLastEnding keeps the same
    // set for later. With true passed, Always On is paused as well, but it is not in the set.
    EXPECT_EQ(arbiter.sessionEnded(true), (std::set<SelfArmOwner>{wifi, server}));
    EXPECT_EQ(arbiter.pausedByLastEnding, (std::set<SelfArmOwner>{wifi, server}));
    EXPECT_TRUE(arbiter.alwaysOn.paused);
    EXPECT_FALSE(arbiter.alwaysOn.ownsSession);
    EXPECT_FALSE(arbiter.alwaysOn.resumesAfterRecharge);
    EXPECT_TRUE(arbiter.members.empty());
    EXPECT_EQ(arbiter.conditions[server].pause, TriggerPause::untilConditionEnds);
    EXPECT_FALSE(arbiter.conditions[schedule].pause.has_value());

    auto world = calm();
    world.alwaysOnModuleOn = true;
    world.onBattery = true;  // keeps Always On from arming so every owner is reported
    // The plug-in event lifts Always On's pause before it is considered, hence its skip says
    // onBattery and not paused. Wi-Fi is both paused and on battery and reports paused, so the
    // pause is checked before the battery.
    EXPECT_EQ(describe(arbiter.decide(E::of(E::Case::pluggedIn), world)),
              (Lines{"skip alwaysOnAtHome onBattery", "skip armOnWifi paused", "skip homeServer paused"}));
    EXPECT_FALSE(arbiter.alwaysOn.paused);
    EXPECT_EQ(arbiter.conditions[wifi].pause, TriggerPause::untilConditionEnds);

    // Turns the pauses of holding owners into ones that the next plug-in lifts, while schedule,
    // which does not hold, stays unpaused.
    arbiter.pauseUntilPlugIn();
    EXPECT_EQ(arbiter.conditions[wifi].pause, TriggerPause::untilPlugIn);
    EXPECT_FALSE(arbiter.conditions[schedule].pause.has_value());
    world.onBattery = false;
    world.alwaysOnModuleOn = false;
    // This time the same event lifts the pauses first, and Wi-Fi then arms and ends the walk.
    EXPECT_EQ(describe(arbiter.decide(E::of(E::Case::pluggedIn), world)), Lines{"arm armOnWifi"});
    // Home Server comes after Wi-Fi and is never reached, yet its pause is gone: lifting covers
    // every waiting owner, not just the one that arms.
    EXPECT_FALSE(arbiter.conditions[server].pause.has_value());

    SelfArmArbiter keeps = builtIn();
    keeps.alwaysOn.paused = true;
    // Passing false must not pause Always On, nor lift a pause it already has.
    keeps.sessionEnded(false);
    EXPECT_TRUE(keeps.alwaysOn.paused);
}

TEST(SelfArmArbiter, RecordingAConditionClearsAPauseOnlyWhenItStartsAnew) {
    SelfArmArbiter arbiter = builtIn();
    hold(arbiter, wifi, TriggerPause::untilConditionEnds, "Home");
    // While the condition holds, a new recording replaces the item and the detail but not the
    // pause. Otherwise moving from "Home" to "Office" would undo a pause meant to last until the
    // condition ends.
    arbiter.recordCondition(wifi, std::string("Office"), std::string("Armed at the office"));
    EXPECT_EQ(arbiter.conditions[wifi], (SelfArmCondition{true, "Office", "Armed at the office", TriggerPause::untilConditionEnds}));
    // Missing values overwrite too: the old item and detail are erased, not kept.
    arbiter.recordCondition(wifi, std::nullopt, std::nullopt);
    EXPECT_EQ(arbiter.conditions[wifi], (SelfArmCondition{true, std::nullopt, std::nullopt, TriggerPause::untilConditionEnds}));
    // Set by hand, because conditionEnded would clear the pause itself and hide whether the next
    // recording does so.
    arbiter.conditions[wifi].holds = false;
    arbiter.recordCondition(wifi, std::nullopt, std::nullopt);
    EXPECT_FALSE(arbiter.conditions[wifi].pause.has_value());

    // Always On is held by its switch, so a condition reported for it is dropped and leaves no
    // entry.
    arbiter.recordCondition(alwaysOn, std::string("x"), std::nullopt);
    EXPECT_FALSE(arbiter.condition(alwaysOn).has_value());
}

TEST(SelfArmArbiter, OnlyChargerOwnersHold) {
    // The flag alwaysOnHoldsOnBattery is an argument and not part of the arbiter's state, and it
    // counts only while Always On owns the session.
    struct Case { bool ownsSession; std::set<SelfArmOwner> members; bool alwaysOnHoldsOnBattery; bool expected; };
    const std::vector<Case> cases = {
        {false, {wifi, server}, false, false},
        {false, {wifi}, false, true},
        {false, {}, false, false},
        {true, {}, false, true},
        {true, {}, true, false},
        {true, {wifi}, true, false},
        {false, {remote, reset, apps, schedule, SelfArmOwner{"armWhenDriveConnects"}}, true, true},
        {false, {customA}, false, false},
    };
    // The answer is true when there is at least one holder and none of them can hold on battery.
    // So {wifi} gives true, {wifi, server} gives false because of Home Server, and no holder at
    // all gives false. In the seventh case the flag is true but Always On owns nothing, so the
    // answer stays true.
    for (size_t i = 0; i < cases.size(); ++i) {
        SelfArmArbiter arbiter = builtIn();
        arbiter.alwaysOn.ownsSession = cases[i].ownsSession;
        arbiter.members = cases[i].members;
        EXPECT_EQ(arbiter.onlyChargerOwnersHold(cases[i].alwaysOnHoldsOnBattery), cases[i].expected) << "case " << i;
    }
}

// Three things each suffice on their own: the argument, a holding condition, or a session owned by
// Always On. A condition that has ended no longer counts, although it was recorded.
TEST(SelfArmArbiter, AnythingToDecide) {
    SelfArmArbiter arbiter = builtIn();
    EXPECT_FALSE(arbiter.hasAnythingToDecide(false));
    EXPECT_TRUE(arbiter.hasAnythingToDecide(true));
    arbiter.recordCondition(wifi, {}, {});
    EXPECT_TRUE(arbiter.hasAnythingToDecide(false));
    arbiter.conditionEnded(wifi);
    EXPECT_FALSE(arbiter.hasAnythingToDecide(false));
    arbiter.alwaysOn.ownsSession = true;
    EXPECT_TRUE(arbiter.hasAnythingToDecide(false));
}

TEST(SelfArmArbiter, EachOwnerIsTreatedByTheTriggerItsModuleDeclares) {
    using Traits = SelfArmOwnerTraits;
    // Traits are compared as a whole, so a changed declaration in any listed built-in module shows
    // up here. The log name is the one given when no item is known.
    struct Case { SelfArmOwner owner; Traits traits; std::string endLogName; };
    const std::vector<Case> cases = {
        {alwaysOn, {false, false, false, false, true}, "disarmed"},
        {apps, {true, true, false, false}, "module armWhileAppRuns"},
        {wifi, {true, true, false, false}, "module armOnWifi"},
        {schedule, {true, true, false, false}, "module armOnSchedule"},
        {SelfArmOwner{"armWhenDriveConnects"}, {true, true, false, false}, "module armWhenDriveConnects"},
        {remote, {true, false, false, false}, "connectionsEnded"},
        {reset, {false, false, true, false}, "sleepUntilReset"},
        {server, {false, false, false, true}, "disarmed"},
        {SelfArmOwner::custom("render-watch"), {true, true, false, true}, "module custom.render-watch"},
    };
    const SelfArmArbiter arbiter = builtIn();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.owner.rawValue);
        const auto trigger = arbiter.trigger(tc.owner);
        // The trigger is optional, and reading its traits below needs a value, so an undeclared
        // owner stops the test here.
        ASSERT_TRUE(trigger.has_value());
        EXPECT_EQ(trigger->traits, tc.traits);
        EXPECT_EQ(arbiter.endReason(tc.owner, std::nullopt).logName(), tc.endLogName);
    }
    // A built-in identifier no module declares never borrows the user modules' trigger.
    EXPECT_FALSE(arbiter.trigger(SelfArmOwner{"armOnBluetooth"}).has_value());
    // An arbiter made without triggers knows no owner, not even a built-in one.
    EXPECT_FALSE(SelfArmArbiter().trigger(wifi).has_value());
    // The log name of a turn-on leaves out which owner was turned on.
    EXPECT_EQ(SelfArmEvent::turnedOn(alwaysOn).logName(), "turnedOn");
    EXPECT_EQ(SelfArmEvent::of(SelfArmEvent::Case::sessionArmed).logName(), "sessionArmed");
}

// A trigger module added to the built-in list, as a newcomer would add one:
// the arbiter treats it by what its descriptor declares, never as a user module.
ModuleDescriptor addedTrigger(const std::string& id, SelfArmTrigger trigger) {
    // Fills in only the identifier, the group and the trigger; the rest of the descriptor keeps
    // its defaults, so what the arbiter does with the module can come only from these.
    ModuleDescriptor descriptor;
    descriptor.entry.id = id;
    descriptor.entry.group = ModuleGroup::ID::triggers;
    descriptor.selfArm = trigger;
    return descriptor;
}

TEST(SelfArmArbiter, AModuleAddedToTheListIsTreatedByTheTraitsItDeclares) {
    // The first two owners get descriptors below; "armOnNothing" gets none, so holding it and even
    // requesting it must lead to no action.
    const SelfArmOwner bluetooth{"armOnBluetooth"}, nfc{"armOnTag"}, undeclared{"armOnNothing"};
    const SelfArmOwner drive = SelfArmOwner{"armWhenDriveConnects"};
    auto descriptors = builtInModuleDescriptors();
    // Like the Wi-Fi trigger, placed between the drive and the remote session.
    descriptors.push_back(addedTrigger(bluetooth.rawValue, {.traits = {.needsLidOpen = true, .notifiesWhenArmed = true}, .rank = 45}));
    // Considered on its own report only.
    descriptors.push_back(addedTrigger(nfc.rawValue, {.traits = {.ownRequestOnly = true}, .rank = 65}));
    const SelfArmTriggers triggers = selfArmTriggers(descriptors);
    const auto battery = with([](SelfArmWorld& w) { w.onBattery = true; });
    const auto lidClosed = with([](SelfArmWorld& w) { w.lidOpen = false; });

    struct Case {
        const char* name;
        std::vector<SelfArmOwner> holding;
        SelfArmEvent event;
        SelfArmWorld world;
        Lines expected;
    };
    // The three owners in the launch case are held as remote, bluetooth, drive but reported as
    // drive, bluetooth, remote. Rank 45 places the newcomer between the two built-in ones,
    // although its descriptor was added at the end of the list. The closed lid makes each a skip,
    // which lets the walk show the whole order.
    const std::vector<Case> cases = {
        {"its own request on battery is skipped", {bluetooth}, E::requested(bluetooth), battery, {"skip armOnBluetooth onBattery"}},
        {"on battery at wake it is skipped too", {bluetooth}, E::of(E::Case::wake), battery, {"skip armOnBluetooth onBattery"}},
        {"plugging in considers it", {bluetooth}, E::of(E::Case::pluggedIn), calm(), {"arm armOnBluetooth"}},
        {"at launch it is considered in its rank", {remote, bluetooth, drive}, E::of(E::Case::launch), lidClosed,
         {"skip armWhenDriveConnects lidClosed", "skip armOnBluetooth lidClosed", "skip awakeWhileConnected lidClosed"}},
        {"one considered on its own report only sits out a wake", {nfc}, E::of(E::Case::wake), calm(), {}},
        {"and arms on that report, lid closed", {nfc}, E::requested(nfc), lidClosed, {"arm armOnTag"}},
        {"an identifier no module declares never arms", {undeclared}, E::requested(undeclared), battery, {}},
        {"nor at a plug-in", {undeclared}, E::of(E::Case::pluggedIn), calm(), {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SelfArmArbiter arbiter(triggers);
        for (const auto& owner : tc.holding) hold(arbiter, owner);
        EXPECT_EQ(describe(arbiter.decide(tc.event, tc.world)), tc.expected);
    }

    // Armed, it notifies as declared, and on battery a session it holds counts as charger-only.
    SelfArmArbiter arbiter(triggers);
    hold(arbiter, bluetooth);
    // Only the notice comes back, since no other owner holds and so nobody joins.
    EXPECT_EQ(describe(arbiter.armed(bluetooth, true, calm())), (Lines{"notify armOnBluetooth"}));
    EXPECT_TRUE(arbiter.onlyChargerOwnersHold(false));
    // The trigger declares no ending and no item was recorded, so the default module reason is
    // used.
    EXPECT_EQ(describe(arbiter.conditionEnded(bluetooth)), (Lines{"end armOnBluetooth (module armOnBluetooth)"}));
}

// The owner held by its switch is whoever declares it: the arbiter knows no
// module by its identifier, so a module that declared nothing is not special
// for being called "alwaysOnAtHome", and a switch holder of any name gets its rule.
TEST(SelfArmArbiter, TheSwitchHolderIsWhoeverDeclaresIt) {
    const SelfArmOwner plug{"plugHold"};
    // Starts from a default trigger and sets just the switch trait and the ending, so everything
    // else about this owner is plain default behaviour.
    SelfArmTrigger holds;
    holds.traits.heldBySwitch = true;
    holds.ending = SelfArmEnding::disarmed;
    auto switchOn = with([](SelfArmWorld& w) { w.alwaysOnModuleOn = true; });

    // Built straight from an identifier and its trigger, without any descriptors, so no built-in
    // module can take part.
    SelfArmArbiter declared(SelfArmTriggers{{plug.rawValue, holds}});
    EXPECT_EQ(declared.switchHolder(), plug);
    EXPECT_EQ(describe(declared.decide(E::of(E::Case::launch), switchOn)), Lines{"arm plugHold"});
    // The returned actions are not needed; the call is made for its effect, as it records the
    // switch holder as the session's owner, which the next two checks depend on.
    declared.armed(plug, true, switchOn);
    EXPECT_EQ(declared.sessionMembers(), std::set<SelfArmOwner>{plug});
    EXPECT_EQ(describe(declared.alwaysOnTurnedOff()), Lines{"end plugHold (disarmed)"});
    // Its own report is no condition.
    declared.recordCondition(plug, std::string("item"), std::nullopt);
    EXPECT_FALSE(declared.condition(plug));

    // The familiar identifier with a default trigger: even with the switch reported on, a launch
    // arms nothing and a turn-off has nothing to end.
    SelfArmArbiter undeclared(SelfArmTriggers{{alwaysOn.rawValue, SelfArmTrigger{}}});
    EXPECT_FALSE(undeclared.switchHolder());
    EXPECT_TRUE(undeclared.decide(E::of(E::Case::launch), switchOn).empty());
    EXPECT_TRUE(undeclared.alwaysOnTurnedOff().empty());
}

// What the delegate asks of the session's owners, answered by what their
// triggers declare: Home Server keeps the Mac armed against the arming
// control, and Always On's owners get its notice when the unplug ends them.
TEST(SelfArmArbiter, TheDelegatesQuestionsAreAnsweredByDeclaredTraits) {
    // Members are the session's owners as a caller would list them, Always On included, whereas
    // the arbiter keeps Always On apart.
    struct Case {
        const char* name;
        std::set<SelfArmOwner> members;
        bool heldAgainstArmingControl;
        std::vector<std::string> unpluggedNotices;
    };
    const std::vector<Case> cases = {
        {"Home Server holds", {server}, true, {}},
        {"Home Server among others", {wifi, server}, true, {}},
        {"a trigger that yields to the control", {wifi}, false, {}},
        {"Always On among the owners", {alwaysOn, wifi}, false, {"com.orvane.quillmoor.alwaysOnDisarmed"}},
        {"nobody", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfArmArbiter arbiter = builtIn();
        for (const auto& owner : c.members) {
            // Always On never goes into members. The arbiter is not told of it here at all, so its
            // notice can come only from the set passed to unpluggedNotices.
            if (owner != alwaysOn) arbiter.members.insert(owner);
        }
        // One such owner is enough: {wifi, server} gives true because of Home Server, while {wifi}
        // alone gives false.
        EXPECT_EQ(arbiter.heldAgainstArmingControl(), c.heldAgainstArmingControl);
        std::vector<std::string> notices;
        for (const auto& notice : arbiter.unpluggedNotices(c.members)) notices.push_back(notice.identifier);
        EXPECT_EQ(notices, c.unpluggedNotices);
    }
}

}  // namespace
