/*
 * Tests Low Power While Closed in layers: the policy as a plain step function, the controller
 * driving that policy over a fake helper, the settings sentence, and last the real helper client
 * and the simulated Mac. Controller tests feed conditions through start and update, read the
 * request codes collected in the fake's sent list, and call answer to complete the request in
 * flight, so the order of update and answer decides which phase is tested. A preference flag
 * records that a restore is owed and carries an unfinished session over to the next controller.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedHelper.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/tests/FakeLowPowerDriver.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/XPC/XPC.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

using Phase = LowPowerWhileClosedPolicy::Phase;
using Action = LowPowerWhileClosedPolicy::Action;
using Conditions = LowPowerWhileClosedConditions;

// Request codes as the driver receives them. The third asks for the battery and the plugged-in
// profile together, the first for the battery profile alone.
constexpr std::int64_t engage = 1, restore = 2, engageWithAdapter = 3;
// Reply codes are numbered apart from the requests: a 1 in driver->sent is an engage, while a 1
// handed to driver->answer means engaged.
constexpr std::int64_t engaged = 1, alreadyOn = 2, restored = 3, keptUserChange = 5, unsupported = 6, failed = 7,
                       invalidRequest = 8;

// The positional order used throughout is module on, armed, lid closed, on battery, and always,
// which extends the feature to the charger. {true, true, false, true, false} is therefore this
// same state with the lid open.
Conditions closedOnBattery() { return {true, true, true, true, false}; }

// ---- the policy's decisions

TEST(LowPowerWhileClosedPolicy, DecisionTable) {
    // One call of step: the policy before it, its three inputs, and both results. Comparing the
    // whole policy afterwards catches a flag that went wrong even though the returned action was
    // right.
    struct Row {
        const char* name;
        LowPowerWhileClosedPolicy before;
        Conditions conditions;
        bool lowPowerOn;
        bool helperReady;
        Action action;
        LowPowerWhileClosedPolicy after;
    };
    // The flags after the phase are, in order: a restore is owed, the engage in flight includes
    // the adapter, the adapter profile is engaged, the adapter was refused, and the user had both
    // profiles on. Omitted ones keep their defaults, so {Phase::engaging, true, true} is an engage
    // for both profiles with a restore owed.
    const LowPowerWhileClosedPolicy idle{};
    // The debt changes how a Low Power Mode that is already on gets read. Without it the mode
    // counts as the user's and is left alone; with it the mode may be our own, so the policy
    // engages again and keeps the restore owed.
    const LowPowerWhileClosedPolicy owed{Phase::idle, true};
    const LowPowerWhileClosedPolicy engagedBattery{Phase::engaged, true};
    const LowPowerWhileClosedPolicy engagedBoth{Phase::engaged, true, false, true};
    // The refusal makes battery-only coverage count as settled. Under always, engagedBattery sends
    // another engage for the adapter, while this state sends nothing.
    const LowPowerWhileClosedPolicy refused{Phase::engaged, true, false, false, true};
    const Conditions open{true, true, false, true, false};
    const Conditions charger{true, true, true, false, false};
    const Conditions chargerAlways{true, true, true, false, true};
    // Always wants both profiles even while still on battery, so that plugging in later needs no
    // further request.
    const Conditions batteryAlways{true, true, true, true, true};
    const Conditions disarmed{true, false, true, true, false};
    const Conditions moduleOff{false, true, true, true, false};
    // The rows run by phase. The phases that wait for a reply answer nothing whatever the
    // conditions say, and a missing helper also gives nothing but leaves the phase as it was, so
    // the work is still pending when the helper returns. With always, a lowPowerOn of true does
    // not settle the matter: it speaks for the profile in use, so the adapter is still asked for
    // unless it was refused or the user is known to have both on.
    const std::vector<Row> rows = {
        {"closed on battery engages the battery profile", idle, closedOnBattery(), false, true, Action::engage,
         {Phase::engaging, true}},
        {"helper not ready sends nothing", idle, closedOnBattery(), false, false, Action::nothing, idle},
        {"already on and nothing owed: left alone", idle, closedOnBattery(), true, true, Action::nothing, {Phase::userHadItOn}},
        {"already on but owed: engage again", owed, closedOnBattery(), true, true, Action::engage, {Phase::engaging, true}},
        {"lid open, nothing owed", idle, open, false, true, Action::nothing, idle},
        {"lid open, owed: restore", owed, open, false, true, Action::restore, {Phase::restoring, true}},
        {"on the charger without always: not wanted", idle, charger, false, true, Action::nothing, idle},
        {"on the charger with always: both profiles", idle, chargerAlways, false, true, Action::engage,
         {Phase::engaging, true, true}},
        {"always on battery: both profiles", idle, batteryAlways, false, true, Action::engage, {Phase::engaging, true, true}},
        {"always with Low Power Mode on still asks for the adapter", idle, batteryAlways, true, true, Action::engage,
         {Phase::engaging, true, true}},
        {"always, adapter refused, already on: left alone", {Phase::idle, false, false, false, true}, chargerAlways, true, true,
         Action::nothing, {Phase::userHadItOn, false, false, false, true}},
        {"always, adapter refused: battery profile only", {Phase::idle, false, false, false, true}, chargerAlways, false, true,
         Action::engage, {Phase::engaging, true, false, false, true}},
        {"engaging waits for its reply", {Phase::engaging, true}, open, false, true, Action::nothing, {Phase::engaging, true}},
        {"restoring waits for its reply", {Phase::restoring, true}, closedOnBattery(), false, true, Action::nothing,
         {Phase::restoring, true}},
        {"engaged, same conditions", engagedBattery, closedOnBattery(), true, true, Action::nothing, engagedBattery},
        {"engaged, lid opens", engagedBattery, open, true, true, Action::restore, {Phase::restoring, true}},
        {"engaged, plugged in", engagedBattery, charger, true, true, Action::restore, {Phase::restoring, true}},
        {"engaged, disarmed", engagedBattery, disarmed, true, true, Action::restore, {Phase::restoring, true}},
        {"engaged, module off", engagedBattery, moduleOff, true, true, Action::restore, {Phase::restoring, true}},
        {"engaged, helper gone: wait", engagedBattery, open, true, false, Action::nothing, engagedBattery},
        {"engaged for battery, always turned on", engagedBattery, batteryAlways, true, true, Action::engage,
         {Phase::engaging, true, true}},
        {"engaged for both, on the charger with always", engagedBoth, chargerAlways, true, true, Action::nothing, engagedBoth},
        {"engaged, adapter refused, always: no second ask", refused, chargerAlways, true, true, Action::nothing, refused},
        {"user had it on, lid opens: idle without restore", {Phase::userHadItOn}, open, true, true, Action::nothing, idle},
        {"user had it on, still closed", {Phase::userHadItOn}, closedOnBattery(), true, true, Action::nothing, {Phase::userHadItOn}},
        {"user had battery on, always turned on: adapter too", {Phase::userHadItOn}, batteryAlways, true, true, Action::engage,
         {Phase::engaging, true, true}},
        {"user had both on, always", {Phase::userHadItOn, false, false, false, false, true}, chargerAlways, true, true, Action::nothing,
         {Phase::userHadItOn, false, false, false, false, true}},
        {"user had both on, lid opens", {Phase::userHadItOn, false, false, false, false, true}, {true, true, false, false, true}, true,
         true, Action::nothing, idle},
        {"held off while the closed session holds", {Phase::heldOff, true}, closedOnBattery(), false, true, Action::nothing,
         {Phase::heldOff, true}},
        {"held off, session over, owed: restore", {Phase::heldOff, true}, open, false, true, Action::restore, {Phase::restoring, true}},
        {"held off, plugged in, nothing owed", {Phase::heldOff}, charger, false, true, Action::nothing, idle},
    };
    for (const auto& row : rows) {
        // step changes the policy in place and the rows are const, so each row runs on a copy.
        auto policy = row.before;
        EXPECT_EQ(policy.step(row.conditions, row.lowPowerOn, row.helperReady), row.action) << row.name;
        EXPECT_EQ(policy, row.after) << row.name << ": phase " << caseName(policy.phase);
    }
}

// ---- the controller over a fake helper

class LowPowerController : public ::testing::Test {
public:
    // The temporary home is in place before the standard preferences are opened. The driver shares
    // those preferences so that it can note whether the owed flag was already stored at the moment
    // a request was sent.
    void SetUp() override {
        home = std::make_unique<TempHome>();
        defaults = Preferences::Defaults::standard();
        driver = std::make_shared<FakeDriver>();
        driver->defaults = defaults;
    }
    // Reverse order of SetUp: the controller goes while its driver and preferences are still
    // there, and the home goes last.
    void TearDown() override {
        controller.reset();
        driver.reset();
        defaults.reset();
        home.reset();
    }

    // Nothing owed on disk and a new helper: the next row of a table starts
    // as a fresh launch would.
    void freshStart() {
        // The recorded lines, lowPowerOn and the old controller stay; the next make replaces the
        // controller. Table rows that follow should therefore check lines.back() rather than
        // search all lines, where an earlier row's text would match.
        defaults->removeObject(LowPowerWhileClosedController::owesRestoreKey);
        driver = std::make_shared<FakeDriver>();
        driver->defaults = defaults;
    }
    void make() {
        controller = LowPowerWhileClosedController::make(driver, defaults, [this] { return lowPowerOn; });
        controller->log = [this](const std::string& line) { lines.push_back(line); };
        controller->onSettingChanged = [this] { ++settingChanges; };
        // Counts start again with each controller. An engaged reply and a restored reply add one
        // each, so a full session ends at 2.
        settingChanges = 0;
    }
    // A controller started with the module on and nothing else, then
    // engaged for the closed lid on battery.
    void engageOnBattery() {
        // Needs a driver that has sent nothing yet, which is why loops call freshStart first. A
        // failed ASSERT in here returns from this helper only, and the calling test runs on.
        make();
        controller->start({true, false, false, true, false});
        controller->update(closedOnBattery());
        ASSERT_EQ(driver->sent, std::vector<std::int64_t>{engage});
        driver->answer(engaged);
        ASSERT_EQ(lines.back(), "low power while closed: helper replied engaged");
        ASSERT_FALSE(controller->isQuiet());
    }
    bool owedOnDisk() const { return defaults->boolForKey(LowPowerWhileClosedController::owesRestoreKey); }
    bool loggedLine(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<FakeDriver> driver;
    std::shared_ptr<LowPowerWhileClosedController> controller;
    std::vector<std::string> lines;
    // What the controller is told about Low Power Mode. It does not follow the fake's replies, so
    // it stays false after an engaged answer unless a test sets it; an engaged session must not
    // take that as a reason to engage again.
    bool lowPowerOn = false;
    int settingChanges = 0;
};

TEST_F(LowPowerController, EngagesOnAClosedLidOnBatteryWhileArmed) {
    make();
    controller->start({true, false, false, true, false});
    EXPECT_TRUE(driver->sent.empty());
    // With the module on but disarmed, the controller is a registered user of the helper without
    // holding the connection. The hold comes with arming.
    EXPECT_TRUE(driver->isUser("lowPowerWhileClosed"));
    EXPECT_TRUE(driver->holds.empty());

    controller->update(closedOnBattery());
    EXPECT_EQ(driver->sent, std::vector<std::int64_t>{engage});
    // The order matters if the process ends in between. A flag without a request costs one
    // needless restore, while a request without a flag could leave Low Power Mode on with nothing
    // to say who has to undo it.
    EXPECT_EQ(driver->owedWhenSent, std::vector<bool>{true});  // stored before the request left
    EXPECT_EQ(driver->timeouts, std::vector<double>{10.0});
    EXPECT_EQ(driver->holds["lowPowerWhileClosed"], "low power while closed armed");
    EXPECT_TRUE(loggedLine("low power while closed: engage"));

    // No second request while the first is in flight, nor once engaged.
    controller->update(closedOnBattery());
    controller->update(closedOnBattery());
    EXPECT_EQ(driver->sent.size(), 1u);
    driver->answer(engaged);
    EXPECT_FALSE(controller->isQuiet());
    EXPECT_EQ(settingChanges, 1);
    EXPECT_TRUE(loggedLine("low power while closed: helper replied engaged"));
    controller->update(closedOnBattery());
    EXPECT_EQ(driver->sent.size(), 1u);
    EXPECT_TRUE(owedOnDisk());
}

TEST_F(LowPowerController, RestoresWhenTheClosedSessionEnds) {
    struct Row {
        const char* name;
        Conditions next;
        // The two claims on the helper end at different points. Registration as a user lasts while
        // the module is on, the connection hold while it is both on and armed, so disarming drops
        // only the hold and turning the module off drops both.
        bool releasesUser;
        bool holdsConnection;
    };
    const std::vector<Row> rows = {
        {"lid opens", {true, true, false, true, false}, false, true},
        {"plugged in", {true, true, true, false, false}, false, true},
        {"disarmed", {true, false, true, true, false}, false, false},
        {"module off", {false, true, true, true, false}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshStart();
        engageOnBattery();
        controller->update(row.next);
        ASSERT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore}));
        driver->answer(restored);
        EXPECT_TRUE(controller->isQuiet());
        EXPECT_FALSE(owedOnDisk());
        EXPECT_EQ(settingChanges, 2);
        EXPECT_EQ(driver->isUser("lowPowerWhileClosed"), !row.releasesUser);
        EXPECT_EQ(driver->holds.count("lowPowerWhileClosed") == 1, row.holdsConnection);
    }
}

// A failed or missing answer does not retry by itself; the next update does, even with unchanged
// conditions. Three updates with the lid open thus give three restores, and keptUserChange settles
// the debt just as restored would.
TEST_F(LowPowerController, ARestoreStaysOwedAcrossAFailedCall) {
    engageOnBattery();
    controller->update({true, true, false, true, false});
    driver->answer(failed);
    EXPECT_FALSE(controller->isQuiet());
    EXPECT_TRUE(owedOnDisk());
    // The next update (the application becoming active, say) asks again;
    // no reply at all keeps it owed too.
    controller->update({true, true, false, true, false});
    driver->answer(std::nullopt);
    EXPECT_TRUE(loggedLine("low power while closed: helper replied nothing"));
    controller->update({true, true, false, true, false});
    EXPECT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore, restore, restore}));
    driver->answer(keptUserChange);
    EXPECT_TRUE(controller->isQuiet());
    EXPECT_FALSE(owedOnDisk());
    EXPECT_EQ(settingChanges, 1);  // the user's own change is no change of ours
}

TEST_F(LowPowerController, EngageOutcomes) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> reply;
        bool userHadItOn;  // else held off
        // The flag is stored before the request, so the reply decides whether it goes again.
        // Already on and unsupported clear it because there is nothing to undo; a failure, no
        // reply or a value such as 42 cannot rule out a change, so the debt stays and opening the
        // lid sends a restore.
        bool owes;
        std::vector<std::int64_t> afterLidOpens;
    };
    const std::vector<Row> rows = {
        {"already on: the user's setting", alreadyOn, true, false, {engage}},
        {"unsupported", unsupported, false, false, {engage}},
        {"failed: held off, still owed", failed, false, true, {engage, restore}},
        {"no reply: held off, still owed", std::nullopt, false, true, {engage, restore}},
        {"unknown value counts as no reply", 42, false, true, {engage, restore}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshStart();
        make();
        controller->start(closedOnBattery());
        driver->answer(row.reply);
        EXPECT_FALSE(controller->isQuiet());
        EXPECT_EQ(owedOnDisk(), row.owes);
        // The lid is still closed and the engage did not succeed, yet no second one goes out: the
        // outcome holds until the closed session ends, which avoids asking again on every update.
        controller->update(closedOnBattery());
        EXPECT_EQ(driver->sent.size(), 1u);
        controller->update({true, true, false, true, false});
        EXPECT_EQ(driver->sent, row.afterLidOpens);
        // Rows that owe a restore have just sent it and it is still unanswered, so their
        // controller cannot be quiet here.
        if (!row.owes) {
            EXPECT_TRUE(controller->isQuiet());
        }

        // Only the user's own battery setting leaves the plugged-in one to ask
        // for once "or plugged in" is chosen; a held-off engage asks nothing more.
        freshStart();
        make();
        controller->start(closedOnBattery());
        driver->answer(row.reply);
        controller->update({true, true, true, true, true});
        EXPECT_EQ(driver->sent.size(), row.userHadItOn ? 2u : 1u);
        if (row.userHadItOn) {
            EXPECT_EQ(driver->sent.back(), engageWithAdapter);
        }
    }
}

TEST_F(LowPowerController, LowPowerModeAlreadyOnIsLeftAlone) {
    lowPowerOn = true;
    make();
    controller->start(closedOnBattery());
    EXPECT_TRUE(driver->sent.empty());
    // Quiet takes more than owing nothing. The controller remembers for this closed session that
    // the user had the mode on, and returns to idle, without a request, once the lid opens.
    EXPECT_FALSE(controller->isQuiet());
    EXPECT_FALSE(owedOnDisk());
    controller->update({true, true, false, true, false});
    EXPECT_TRUE(driver->sent.empty());
    EXPECT_TRUE(controller->isQuiet());
}

TEST_F(LowPowerController, AnOlderHelperKeepsToTheBatteryProfile) {
    make();
    const Conditions always{true, true, true, true, true};
    controller->start(always);
    ASSERT_EQ(driver->sent, std::vector<std::int64_t>{engageWithAdapter});
    // The fallback happens inside this answer, with no update in between: request 3 is refused
    // with 8, and request 1 follows at once for the battery profile.
    driver->answer(invalidRequest);
    EXPECT_TRUE(loggedLine("low power while closed: the helper predates the plugged-in choice; battery only"));
    ASSERT_EQ(driver->sent, (std::vector<std::int64_t>{engageWithAdapter, engage}));
    driver->answer(engaged);
    EXPECT_EQ(lines.back(), "low power while closed: helper replied engaged");
    // On the charger, still engaged: the adapter is not asked for again.
    controller->update({true, true, true, false, true});
    controller->update({true, true, true, false, true});
    EXPECT_EQ(driver->sent.size(), 2u);
    // A settled restore forgets the refusal.
    controller->update({true, true, false, false, true});
    driver->answer(restored);
    EXPECT_TRUE(controller->isQuiet());
    controller->update({true, true, true, false, true});
    // The new session begins with request 3 again. Had the refusal outlived the restore, this
    // would be a plain engage.
    EXPECT_EQ(driver->sent.back(), engageWithAdapter);
}

TEST_F(LowPowerController, TurningAlwaysOnWhileEngagedAsksForTheAdapterToo) {
    engageOnBattery();
    // The wider request goes out on top of the engaged battery profile, with no restore in
    // between. Once it is answered both profiles are covered, so the move to the charger below
    // sends nothing.
    controller->update({true, true, true, true, true});
    EXPECT_EQ(driver->sent, (std::vector<std::int64_t>{engage, engageWithAdapter}));
    driver->answer(engaged);
    EXPECT_EQ(lines.back(), "low power while closed: helper replied engaged");
    controller->update({true, true, true, false, true});
    EXPECT_EQ(driver->sent.size(), 2u);
}

TEST_F(LowPowerController, ConditionsChangingDuringAnEngageAreMetWhenItAnswers) {
    make();
    controller->start(closedOnBattery());
    controller->update({true, true, false, true, false});  // lid opens meanwhile
    EXPECT_EQ(driver->sent.size(), 1u);
    // An update during a request is only remembered. The answer then steps the policy with the
    // latest conditions, so the engage that has become unwanted is followed by its restore within
    // this one call.
    driver->answer(engaged);
    EXPECT_EQ(driver->sent, (std::vector<std::int64_t>{engage, restore}));
    // The restore is under way: nothing more goes out until it answers.
    controller->update({true, true, false, true, false});
    EXPECT_EQ(driver->sent.size(), 2u);
    driver->answer(restored);
    EXPECT_TRUE(controller->isQuiet());
}

TEST_F(LowPowerController, LaunchAfterAnUnfinishedSessionRestoresFirst) {
    defaults->set(LowPowerWhileClosedController::owesRestoreKey, true);
    driver->status = HelperRegistrationStatus::requiresApproval;
    make();
    // Not quiet even before start, so the debt is read from the preferences when the controller is
    // made.
    EXPECT_FALSE(controller->isQuiet());
    controller->start(closedOnBattery());
    EXPECT_TRUE(loggedLine("low power while closed: restoring after an unfinished session"));
    EXPECT_TRUE(driver->sent.empty());  // awaiting approval: nothing is sent

    // With the helper enabled the restore goes out at once, whatever the conditions.
    driver->status = HelperRegistrationStatus::enabled;
    lines.clear();
    // A second controller stands for the next launch. The first one sent nothing, so the flag is
    // still stored and the restore is attempted again.
    make();
    controller->start(closedOnBattery());
    EXPECT_TRUE(loggedLine("low power while closed: restoring after an unfinished session"));
    EXPECT_EQ(driver->sent, std::vector<std::int64_t>{restore});
    // The answer clears the debt and steps the policy again. The lid is closed on battery, so the
    // engage leaves from within this call.
    driver->answer(restored);
    // Settled: the closed session then engages anew.
    EXPECT_EQ(driver->sent, (std::vector<std::int64_t>{restore, engage}));
}

TEST_F(LowPowerController, AModuleOffAndIdleLetsTheHelperGo) {
    // Stands for a registration left from a time when the module was on; starting with the module
    // off has to release it.
    driver->users.insert("lowPowerWhileClosed");
    make();
    controller->start({});
    EXPECT_FALSE(driver->isUser("lowPowerWhileClosed"));
    EXPECT_TRUE(controller->isUninvolved());
    EXPECT_EQ(driver->requires_, 0);
    controller->update({true, false, false, false, false});
    controller->update({true, true, false, false, false});
    EXPECT_EQ(driver->requires_, 1);  // only the switch turning on requires
}

TEST_F(LowPowerController, QuitRestore) {
    struct Row {
        const char* name;
        // The quit reply packs two values: the remainder by 256 is the Low Power outcome, the
        // quotient the other half. 3 + 256 * 4 is 1027, which splits into 3, restored, and 4. If
        // the quotient is unknown, as with 12, the whole reply is dropped and the restore stays
        // owed although the remainder reads restored.
        std::optional<std::int64_t> reply;
        const char* line;
        bool stillOwed;
    };
    const std::vector<Row> rows = {
        {"restored", 3 + 256 * 4, "low power while closed: restore on quit -> restored", false},
        {"kept the user's change", 5 + 256 * 3, "low power while closed: restore on quit -> keptUserChange", false},
        {"failed", 7 + 256 * 4, "low power while closed: restore on quit -> failed", true},
        {"no answer in time", std::nullopt, "low power while closed: restore on quit -> no reply", true},
        {"unknown SMC half", 3 + 256 * 12, "low power while closed: restore on quit -> no reply", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        freshStart();
        engageOnBattery();
        driver->quitReply = row.reply;
        // True means that a hand-back was attempted, not that it worked: the rows that fail or
        // time out expect it too. It is false only at the end of this test, where nothing is owed
        // and no call is made.
        EXPECT_TRUE(controller->restoreOnQuit());
        EXPECT_EQ(driver->quitTimeouts, std::vector<double>{1.5});
        EXPECT_EQ(lines.back(), row.line);
        EXPECT_EQ(owedOnDisk(), row.stillOwed);
        // The quit hand-back leaves the session as it was: still engaged.
        EXPECT_FALSE(controller->isQuiet());
        // Because the phase is still engaged, opening the lid sends an ordinary restore even in
        // the rows where the quit call already cleared the stored flag.
        controller->update({true, true, false, true, false});
        EXPECT_EQ(driver->sent.back(), restore);
    }
    // Nothing owed: no call.
    freshStart();
    make();
    controller->start({true, false, false, true, false});
    EXPECT_FALSE(controller->restoreOnQuit());
    EXPECT_TRUE(driver->quitTimeouts.empty());
}

TEST_F(LowPowerController, AReplyAfterTheControllerIsGoneIsDropped) {
    make();
    controller->start(closedOnBattery());
    controller.reset();
    // The fake still holds the completion, which has to notice that its controller is gone. The
    // counter belongs to the fixture and outlives the controller, so a late callback would show as
    // 1.
    driver->answer(engaged);
    EXPECT_EQ(settingChanges, 0);
}

TEST(LowPowerWhileClosedSentence, TheChoiceWritesAlwaysAndPicksTheTemplate) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto sentence = lowPowerWhileClosedSentence(*defaults);
    // rfind with position 0 can match only at the start, so this checks the opening of the text
    // and allows more to follow.
    EXPECT_EQ(sentence->plainText().rfind("When your Mac is on battery with the lid closed, Quillmoor turns on Low Power Mode and "
                                          "puts your setting back when you open the lid, plug in or turn Quillmoor off.",
                                          0),
              0u)
        << sentence->plainText();
    std::dynamic_pointer_cast<InlineChoice>(sentence->values().at(0))->select(1, true);
    EXPECT_TRUE(defaults->boolForKey("lowPowerWhileClosedAlways"));
    // The same sentence object now gives the other template, so its text follows the choice and is
    // not fixed when it is built.
    EXPECT_NE(sentence->plainText().find("is on battery or plugged in with the lid closed, Quillmoor turns on Low Power Mode and "
                                         "puts your settings back when you open the lid or turn Quillmoor off."),
              std::string::npos)
        << sentence->plainText();
    // A newly built sentence shows index 1 too, which proves that the choice is read back from the
    // preferences.
    EXPECT_EQ(std::dynamic_pointer_cast<InlineChoice>(lowPowerWhileClosedSentence(*defaults)->values().at(0))->index(), 1);
}

// ---- the live pieces: the helper client as driver, Low Power Mode on the simulated Mac

TEST(LowPowerWhileClosedLive, TheHelperClientCarriesTheCall) {
    TempHome home;
    Dispatch::TestLoop loop;
    std::mutex mutex;
    std::vector<std::vector<std::int64_t>> calls;
    XPC::Listener listener{"test.quillmoor.helper", XPC::Options::privileged};
    listener.setDelegate([&](const std::shared_ptr<XPC::Connection>& c) {
        c->setExportedObject([&](std::int64_t method, std::vector<std::int64_t> args, XPC::Reply reply) {
            std::lock_guard lock(mutex);
            if (static_cast<HelperMethod>(method) == HelperMethod::batteryLowPowerMode) {
                calls.push_back(args);
                reply(args.at(0) == 3 ? 8 : 1);
            }
        });
        c->resume();
        return true;
    });
    ASSERT_TRUE(listener.resume());

    PrivilegedHelperClient::Environment env;
    env.makeConnection = [](const std::string& label, const PrivilegedHelper::SigningIdentity&) {
        return XPC::Connection::machService(label, XPC::Options::privileged);
    };
    env.uptime = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
    env.now = [] { return Time::now(); };
    env.log = [](const std::string&) {};
    auto client = std::make_shared<PrivilegedHelperClient>(env);
    client->label = "test.quillmoor.helper";
    client->identity = PrivilegedHelper::SigningIdentity{"com.orvane.quillmoor", "QM7ORVANE2"};
    auto status = HelperRegistrationStatus::enabled;
    // The closure captures status by reference, so the assignment further down changes what the
    // client sees without building a new one.
    client->serviceOverride = PrivilegedHelperClient::ServiceOverride{[&] { return status; }, nullptr, nullptr};
    LowPowerWhileClosedHelper live(client);
    BatteryLowPowerDriving& driver = live;

    std::vector<std::optional<std::int64_t>> replies;
    driver.batteryLowPowerMode(3, 10, [&](std::optional<std::int64_t> r) { replies.push_back(r); });
    // The reply crosses the connection and arrives later, so the loop has to run until it is
    // there.
    ASSERT_TRUE(loop.runUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0], 8);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, (std::vector<std::vector<std::int64_t>>{{3}}));
    }
    EXPECT_EQ(client->inFlightCalls.count, 0);

    // Not enabled: no reply, at once.
    status = HelperRegistrationStatus::requiresApproval;
    driver.batteryLowPowerMode(1, 10, [&](std::optional<std::int64_t> r) { replies.push_back(r); });
    // No loop is run before this check: a helper that is not enabled must complete the call before
    // it returns, or a caller would wait out the timeout for nothing.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1], std::nullopt);
    listener.invalidate();
}

TEST(LowPowerWhileClosedLive, LowPowerModeOfTheProfileInUse) {
    TempHome home;
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    EXPECT_FALSE(lowPowerModeIsOn());
    // The first argument selects the battery profile. The value shows while the Mac runs on
    // battery and disappears on the adapter, whose own profile was never set.
    ASSERT_EQ(Tools::setPmset(true, "lowpowermode", 1), Sim::Control::Result::done);
    EXPECT_TRUE(lowPowerModeIsOn());
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::ac), Sim::Control::Result::done);
    EXPECT_FALSE(lowPowerModeIsOn());  // the adapter profile is the one in use now
}

}  // namespace
