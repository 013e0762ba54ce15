/*
 * Covers the feature in three layers: the tracker that decides which drives hold, the stored
 * choices, and the runtime that joins them to the drive watcher and the trigger host. The tracker
 * is stepped directly and the choices are read back from a temporary home. The runtime runs
 * against a fake drive system and a test loop, and is judged by its log lines, the host's
 * condition and the drives it protects. Preference changes reach the runtime through the loop, so
 * it must be run after each one.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsRuntime.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"
#include "Quillmoor/Arming/Shared/Drives/tests/FakeDriveSystem.h"

#include <gtest/gtest.h>

namespace {

using Choice = ArmWhenDriveConnectsChoice;
using Preferences::Array;
using Preferences::Dictionary;
using Preferences::Value;

Value entry(const std::string& id, const std::string& name) { return Dictionary{{"id", Value(id)}, {"name", Value(name)}}; }

std::vector<std::string> ids(const std::vector<Choice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.id);
    return out;
}

// Steps share one tracker, so each depends on those before it. A mount counts only if the id is
// tracked and the mount is not the watcher's own; an unmount clears either kind. Thus B remounted
// by the watcher does not hold, but after an unmount, B plugged in by the user does.
TEST(ArmWhenDriveConnectsTracker, OnlyTrackedDrivesThatTheUserConnectedHold) {
    ArmWhenDriveConnectsTracker t;
    t.driveIDs = {"A", "B"};
    struct Step {
        const char* what;
        std::string id;
        bool mount;
        bool byQuillmoor;
        bool changed;
        std::set<std::string> held;
    };
    // The columns are the id, whether it is a mount, whether Quillmoor did it, whether the held
    // set should change, and the set expected afterwards. The last row shows that a remount over a
    // held drive ends the hold.
    const std::vector<Step> steps = {
        {"an untracked drive", "C", true, false, false, {}},
        {"a tracked drive, lower case", "a", true, false, true, {"A"}},
        {"the same mount again", "A", true, false, false, {"A"}},
        {"the watcher's own remount of another", "B", true, true, false, {"A"}},
        {"a's unmount", "A", false, false, true, {}},
        {"b unmounted clears the remount flag", "B", false, false, false, {}},
        {"b plugged by the user", "B", true, false, true, {"B"}},
        {"a remount over a held mount", "B", true, true, true, {}},
    };
    for (const auto& s : steps) {
        // The return value reports a change in what is held, not whether the event was recorded:
        // the watcher's remount of B returns false yet still affects later steps.
        EXPECT_EQ(t.observe(s.id, s.mount, s.byQuillmoor), s.changed) << s.what;
        EXPECT_EQ(t.held(), s.held) << s.what;
    }
}

class DriveChoices : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.drives");
};

TEST_F(DriveChoices, LoadingSkipsWhatIsNotAChoiceAndKeepsTheFirstOfEachId) {
    // Ids are trimmed and raised before duplicates are dropped, so "AB-1" repeats " ab-1 " and the
    // first entry's name, Backup, stays. A missing or non-text id drops the entry, while a blank
    // or non-text name falls back to the id.
    defaults->set(Choice::drivesKey.name, Value(Array{entry(" ab-1 ", " Backup "), Value("not a dictionary"), entry("  ", "Blank"),
                                                 Dictionary{{"id", Value(7)}}, entry("AB-1", "Again"), entry("cd-2", "  "),
                                                 Dictionary{{"id", Value("ef-3")}, {"name", Value(3)}}}));
    EXPECT_EQ(Choice::load(*defaults),
              (std::vector<Choice>{{"AB-1", "Backup"}, {"CD-2", "CD-2"}, {"EF-3", "EF-3"}}));
    // A list key that is no array reads the retired keys.
    defaults->set(Choice::drivesKey.name, Value("garbage"));
    defaults->set(Choice::legacyIDKey.name, Value(" old-id "));
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"OLD-ID", "OLD-ID"}}));
}

TEST_F(DriveChoices, SavingKeepsEightUniqueDrivesAndDropsTheRetiredKeys) {
    std::vector<Choice> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({"ID" + std::to_string(i), "Drive " + std::to_string(i)});
    // The repeated ID0 must not use up one of the eight places: without the duplicate check ID7
    // would be pushed out.
    nine.insert(nine.begin() + 1, Choice{"ID0", "Repeat"});
    defaults->set(Choice::drivesKey.name, Value(Array{}));
    for (const auto& c : nine) Choice::addOrReplace(c, std::nullopt, *defaults);  // nothing past eight sticks
    defaults->set(Choice::legacyNameKey.name, Value("Old"));
    // The full list goes in at once here, so save() itself has to drop the repeat, stop at eight
    // and delete the retired name key.
    Choice::save(nine, *defaults);
    EXPECT_EQ(ids(Choice::load(*defaults)), (std::vector<std::string>{"ID0", "ID1", "ID2", "ID3", "ID4", "ID5", "ID6", "ID7"}));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyNameKey.name));
    Choice::save({}, *defaults);
    // Saving nothing stores an empty array and does not remove the key. A missing list key would
    // make loading fall back to the retired keys.
    EXPECT_EQ(defaults->arrayForKey(Choice::drivesKey.name), Array{});
}

TEST_F(DriveChoices, ARetiredDriveMigratesOnceIntoTheList) {
    defaults->set(Choice::legacyIDKey.name, Value("  abc-123 "));
    Choice::migrateLegacyKeys(*defaults);
    // No retired name was stored, so the trimmed, upper-case id serves as the name as well.
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"ABC-123", "ABC-123"}}));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyIDKey.name));
    // With the list present, retired keys are left for the next save.
    defaults->set(Choice::legacyNameKey.name, Value("Later"));
    Choice::migrateLegacyKeys(*defaults);
    EXPECT_TRUE(defaults->persistedObjectForKey(Choice::legacyNameKey.name));
}

TEST_F(DriveChoices, EditsReplaceInPlaceAppendOrRemove) {
    Choice::save({{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}}, *defaults);
    // The id to replace matches without regard to case: "b" finds B, and D takes its middle place.
    Choice::addOrReplace({"D", "Delta"}, std::string("b"), *defaults);
    EXPECT_EQ(ids(Choice::load(*defaults)), (std::vector<std::string>{"A", "D", "C"}));
    Choice::addOrReplace({"A", "Alpha"}, std::string("C"), *defaults);  // already first: one left
    EXPECT_EQ(ids(Choice::load(*defaults)), (std::vector<std::string>{"A", "D"}));
    // No entry has the id "gone", so Echo is appended to A and D instead of being lost.
    Choice::addOrReplace({"E", "Echo"}, std::string("gone"), *defaults);
    Choice::remove("d", *defaults);
    EXPECT_EQ(ids(Choice::load(*defaults)), (std::vector<std::string>{"A", "E"}));
    EXPECT_EQ(Choice::nameFor("E", *defaults), "Echo");
    // Unlike replacing and removing, the name lookup is case-sensitive, so callers must pass the
    // id in its stored form.
    EXPECT_FALSE(Choice::nameFor("e", *defaults));
}

// Joins a runtime to a real watcher over a fake drive system. Tests change `mounted`, the
// preferences or `released`, and then read the outcome from the lines, the link and the host.
class DriveRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeSystem>();
        // The watcher takes ownership on the next line, so this raw pointer is for reaching the
        // fake and is valid only as long as that watcher keeps it.
        system = owned.get();
        watcher = DriveWatcher::make(std::move(owned), [this] { return clock; });
    }
    // Preferences and mounted drives have to be set before this call if the test is about what
    // happens at launch, since start() scans straight away.
    std::shared_ptr<ArmWhenDriveConnectsRuntime> startRuntime() {
        ArmWhenDriveConnectsRuntime::Environment env;
        env.defaults = defaults;
        env.isReleased = [this] { return released; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.watcher = watcher;
        runtime = ArmWhenDriveConnectsRuntime::make(host, env);
        runtime->start(false);
        return runtime;
    }
    void choose(std::vector<Choice> choices) {
        Choice::save(choices, *defaults);
        // The runtime learns of the save through its preferences observer, which is delivered on
        // this loop. Without the run, checks would see the old list.
        loop.runUntilIdle();
    }
    void turn(bool on) {
        defaults->set(Choice::enabledKey.name, Value(on));
        loop.runUntilIdle();
    }
    // Empties the log as it reads it, so each expectation covers only the lines since the last
    // call.
    std::vector<std::string> takeLines() { return std::exchange(lines, {}); }
    // Gives a name only while the link holds, so a name left from an earlier hold cannot pass for
    // a current one.
    std::optional<std::string> item() const { return runtime->link.holds ? runtime->link.item : std::nullopt; }
    std::set<std::string> protectedNow() const { return watcher->protectedIDs(); }

    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.driveRuntime");
    std::shared_ptr<TriggerTestHost> host = std::make_shared<TriggerTestHost>();
    FakeSystem* system = nullptr;
    std::shared_ptr<DriveWatcher> watcher;
    std::shared_ptr<ArmWhenDriveConnectsRuntime> runtime;
    std::vector<std::string> lines;
    bool released = true;
    Time::Date clock{5000};
    const DriveVolumeFacts a = fakeDrive("Alpha", "aaaa");
    const DriveVolumeFacts b = fakeDrive("Beta", "bbbb");
};

TEST_F(DriveRuntime, AChosenDriveConnectedAtLaunchHoldsWithItsName) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "My Backup"}}, *defaults);
    system->mounted = {a};
    startRuntime();
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: a chosen drive is connected"}));
    // The name comes from the stored choice, "My Backup", and not from the volume, which is called
    // Alpha.
    EXPECT_EQ(item(), "My Backup");
    EXPECT_EQ(host->condition("armWhenDriveConnects")->item, "My Backup");
    EXPECT_EQ(protectedNow(), (std::set<std::string>{"AAAA"}));

    pullFake(*system, a.url);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: a chosen drive disconnected"}));
    EXPECT_FALSE(runtime->link.holds);
    EXPECT_FALSE(host->condition("armWhenDriveConnects")->holds);
    // Still protected while chosen and on, connected or not.
    EXPECT_EQ(protectedNow(), (std::set<std::string>{"AAAA"}));
}

// Beta is stored first while the system lists Alpha first, so the result shows that the list's
// order decides. Once Beta is pulled, the name moves on to Alpha and the condition keeps holding.
TEST_F(DriveRuntime, TheItemIsTheFirstHeldDriveInListOrder) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"BBBB", "Beta"}, {"AAAA", "Alpha"}}, *defaults);
    system->mounted = {a, b};
    startRuntime();
    EXPECT_EQ(item(), "Beta");
    pullFake(*system, b.url);
    EXPECT_EQ(item(), "Alpha");
    EXPECT_TRUE(host->condition("armWhenDriveConnects")->holds);
}

TEST_F(DriveRuntime, TheWatchersOwnRemountIsNotADriveConnecting) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "Alpha"}}, *defaults);
    // Starts with nothing mounted, so the edges passed in below are the first the runtime hears of
    // this drive.
    startRuntime();
    takeLines();
    system->mounted = {a};
    runtime->handleEdge(DriveWatcher::Edge::mounted(*DriveWatcher::externalVolume(a), true));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: a remount by Quillmoor is not the drive connecting"}));
    EXPECT_FALSE(runtime->link.holds);
    // The unmount clears the remount mark. Without it the following mount would not count as a new
    // connection by the user.
    runtime->handleEdge(DriveWatcher::Edge::unmounted(*DriveWatcher::externalVolume(a), false));
    runtime->handleEdge(DriveWatcher::Edge::mounted(*DriveWatcher::externalVolume(a), false));
    EXPECT_EQ(item(), "Alpha");
}

TEST_F(DriveRuntime, TurningTheModuleOffDropsTheSubscriptionTheProtectionAndTheCondition) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "Alpha"}}, *defaults);
    system->mounted = {a};
    startRuntime();
    takeLines();
    turn(false);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: module off"}));
    EXPECT_FALSE(runtime->subscription);
    // With the module off nothing subscribes any longer, so the watcher has stopped observing the
    // system too.
    EXPECT_FALSE(system->observing);
    EXPECT_TRUE(protectedNow().empty());
    EXPECT_FALSE(runtime->link.holds);
    turn(true);
    // The drive stayed mounted throughout, so turning the module on has to scan afresh; no new
    // mount edge will arrive.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: module on",
                                                     "arm when a drive connects: a chosen drive is connected"}));
    EXPECT_TRUE(runtime->link.holds);
}

TEST_F(DriveRuntime, ANotReleasedModuleOrAnEmptyListNeverHoldsOrProtects) {
    // Enabled with a chosen drive mounted, so the release check is the one thing that keeps it
    // from holding.
    released = false;
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "Alpha"}}, *defaults);
    system->mounted = {a};
    startRuntime();
    EXPECT_FALSE(runtime->link.holds);
    EXPECT_TRUE(protectedNow().empty());
    released = true;
    // Changing `released` tells nobody. It is the saved preference that makes the runtime look
    // again, this time with an empty list, so it logs "module on" but needs no subscription.
    choose({});
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: module on"}));
    EXPECT_FALSE(runtime->subscription);
    EXPECT_FALSE(runtime->link.holds);
}

// Swaps Alpha for Beta while both are connected. If the trigger is a member of the host's arming,
// the condition carries on and keeps its pause; if not, it ends and starts again, which clears the
// pause. Beta holds either way, so the pause is what tells the two apart.
TEST_F(DriveRuntime, SwappingTheHeldDriveCarriesOnForAMemberAndStartsAfreshOtherwise) {
    for (bool member : {true, false}) {
        SCOPED_TRACE(member ? "member" : "not a member");
        // Builds a new fake system and watcher for the second pass, so that nothing mounted or
        // protected in the first carries over. The host is replaced for the same reason.
        SetUp();
        host = std::make_shared<TriggerTestHost>();
        defaults->set(Choice::enabledKey.name, Value(true));
        Choice::save({{"AAAA", "Alpha"}}, *defaults);
        system->mounted = {a, b};
        startRuntime();
        if (member) host->members = {SelfArmOwner{"armWhenDriveConnects"}};
        // Set before the swap as a marker: this pause lasts until the condition ends, so its
        // survival shows whether an end took place.
        host->pauseUntilConditionEnds("armWhenDriveConnects");
        choose({{"BBBB", "Beta"}});
        EXPECT_EQ(item(), "Beta");
        auto condition = host->condition("armWhenDriveConnects");
        EXPECT_TRUE(condition->holds);
        EXPECT_EQ(condition->item, "Beta");
        // Ended and started again only when not a member: that lifts the pause.
        EXPECT_EQ(condition->pause.has_value(), member);
        EXPECT_EQ(protectedNow(), (std::set<std::string>{"BBBB"}));
    }
}

// No membership is set here, yet the pause survives: Beta was held before and after the edit, so
// the condition changes its name without ending.
TEST_F(DriveRuntime, RemovingOneHeldDriveWhileAnotherStaysNeverEndsTheCondition) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "Alpha"}, {"BBBB", "Beta"}}, *defaults);
    system->mounted = {a, b};
    startRuntime();
    host->pauseUntilConditionEnds("armWhenDriveConnects");
    choose({{"BBBB", "Beta"}});
    auto condition = host->condition("armWhenDriveConnects");
    EXPECT_TRUE(condition->holds);
    EXPECT_EQ(condition->item, "Beta");
    EXPECT_EQ(condition->pause, TriggerPause::untilConditionEnds);
}

TEST_F(DriveRuntime, OpeningTheLidAndWakingRescanButClosingDoesNot) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"AAAA", "Alpha"}}, *defaults);
    startRuntime();
    takeLines();
    // Mounted behind the watcher's back: only a rescan of what it knows sees it.
    watcher->known[a.url] = *DriveWatcher::externalVolume(a);
    // The first argument is true for a closed lid. Closing does not rescan, so the drive already
    // in `known` goes unnoticed until the lid opens.
    runtime->lidChanged(true, false, false);
    EXPECT_FALSE(runtime->link.holds);
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(runtime->link.holds);
    // Emptied without an unmount edge, so only the rescan on waking can discover that the drive
    // has gone.
    watcher->known.clear();
    runtime->didWake(true);
    EXPECT_FALSE(runtime->link.holds);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm when a drive connects: a chosen drive is connected",
                                                     "arm when a drive connects: no chosen drive is connected"}));
}

TEST_F(DriveRuntime, NineStoredDrivesAreAllTrackedAndQuittingLetsGo) {
    defaults->set(Choice::enabledKey.name, Value(true));
    // Written straight to preferences, since saving through the choices would stop at eight.
    // Loading sets no such limit, so all nine are tracked. They share the name "D" but differ by
    // id, which is what counts for duplicates.
    Array nine;
    for (int i = 0; i < 9; ++i) nine.push_back(entry("ID" + std::to_string(i), "D"));
    defaults->set(Choice::drivesKey.name, Value(nine));
    startRuntime();
    EXPECT_EQ(runtime->tracker.driveIDs.size(), 9u);
    // Quitting must release both links, the watcher subscription and the preferences observer, so
    // that neither calls back into a runtime that has finished.
    runtime->appWillQuit();
    EXPECT_FALSE(system->observing);
    EXPECT_FALSE(runtime->defaultsObserver);
}

// Migration has to happen inside start() before the scan: the retired id " aaaa " becomes AAAA in
// time to match the mounted drive, and the launch already holds with the id as its name.
TEST_F(DriveRuntime, StartMigratesARetiredDrive) {
    defaults->set(Choice::legacyIDKey.name, Value(" aaaa "));
    defaults->set(Choice::enabledKey.name, Value(true));
    system->mounted = {a};
    startRuntime();
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"AAAA", "AAAA"}}));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyIDKey.name));
    EXPECT_EQ(item(), "AAAA");
}

}  // namespace
