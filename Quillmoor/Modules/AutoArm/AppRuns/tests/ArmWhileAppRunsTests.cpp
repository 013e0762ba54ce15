/*
 * Tests the trigger from the inside out: the tracker that counts processes, the stored list of
 * chosen apps, and the runtime that joins both to the host. The runtime gets its process list,
 * launch and quit notices, release state and log from the `AppRuntime` fixture, so a test moves
 * processes by hand and reads the result from the link, the host's condition and the logged lines.
 * Settings changes are handled on the test loop, which has to run before their effect is checked.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsRuntime.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"

#include <gtest/gtest.h>

namespace {

using Choice = ArmWhileAppRunsChoice;
using Preferences::Array;
using Preferences::Dictionary;
using Preferences::Value;

// Builds one list element in its stored form, so tests can also write entries that `Choice::save`
// would not produce.
Value entry(const std::string& id, const std::string& name) {
    Dictionary d;
    d.emplace("bundleID", Value(id));
    d.emplace("name", Value(name));
    return Value(d);
}

TEST(ArmWhileAppRunsTracker, CountsInstancesOfChosenAppsByExactIdentifier) {
    ArmWhileAppRunsTracker t;
    // Only pid 10 is counted: the repeated pair collapses in the set, "com.A" differs in case, pid
    // 12 has no identifier and "com.c" is not chosen.
    t.reset({"com.a", "com.b"}, {{"com.a", 10}, {"com.A", 11}, {std::nullopt, 12}, {"com.a", 10}, {"com.c", 13}});
    EXPECT_EQ(t.pids, (std::map<std::string, std::set<int32_t>>{{"com.a", {10}}}));
    struct Step {
        const char* what;
        bool launch;
        std::optional<std::string> id;
        int32_t pid;
        bool result;
    };
    // The steps build on one another. `true` marks an app going from no instance to one or from
    // one to none: `com.a` holds {10, 22} after the second launch, so losing 10 changes nothing
    // and losing 22 does. Unknown pids and repeated quits leave the state alone.
    const std::vector<Step> steps = {
        {"no bundle identifier", true, std::nullopt, 20, false},
        {"another app of the same maker", true, "com.a.helper", 21, false},
        {"a second instance", true, "com.a", 22, false},
        {"b's first instance", true, "com.b", 23, true},
        {"a pid never seen", false, "com.a", 99, false},
        {"one of two instances", false, "com.a", 10, false},
        {"the last instance", false, "com.a", 22, true},
        {"quit again", false, "com.a", 22, false},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.launch ? t.launched(s.id, s.pid) : t.terminated(s.id, s.pid), s.result) << s.what;
    EXPECT_EQ(t.runningIDs(), (std::set<std::string>{"com.b"}));
    // A reset replaces both the chosen apps and the counts, so the `com.b` instance from before
    // does not linger.
    t.reset({}, {{"com.b", 1}});
    EXPECT_TRUE(t.pids.empty());
}

class AppChoices : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.apps");
};

TEST_F(AppChoices, StoredAppsAreNormalisedDeduplicatedAndCappedAtEight) {
    EXPECT_FALSE(Choice::make(std::string(""), std::string("Name")));
    // Blanks are trimmed from names but kept in identifiers, which have to match exactly; a name
    // left empty takes the identifier as it stands.
    EXPECT_EQ(Choice::make(std::string(" com.x "), std::string("  ")), (Choice{" com.x ", " com.x "}));
    // The number and the entry without an identifier are skipped rather than spoiling the list,
    // and of the two `com.a` entries the first wins.
    defaults->set(Choice::appsKey.name, Value(Array{entry("com.a", " Alpha "), Value(5), entry("", "Empty"), entry("com.a", "Again"),
                                               entry("com.b", "   ")}));
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"com.a", "Alpha"}, {"com.b", "com.b"}}));
    std::vector<Choice> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"com.app" + std::to_string(i), "App"});
    // Eleven entries with one repeat: duplicates go before the cut to eight, so the last one kept
    // is `com.app7`. Cutting first would have ended at `com.app6`.
    ten.insert(ten.begin() + 2, Choice{"com.app0", "Repeat"});
    Choice::save(ten, *defaults);
    auto loaded = Choice::load(*defaults);
    ASSERT_EQ(loaded.size(), 8u);
    EXPECT_EQ(loaded[0].name, "App");
    EXPECT_EQ(loaded[7].bundleID, "com.app7");
    Choice::remove("com.app3", *defaults);
    EXPECT_EQ(Choice::load(*defaults).size(), 7u);
    // `loaded` is the copy read before the removal, so it still has eight entries.
    EXPECT_EQ(Choice::firstRunningName(loaded, {"com.app5", "com.app2"}), "App");
    EXPECT_FALSE(Choice::firstRunningName(loaded, {}));
}

TEST_F(AppChoices, TheRetiredSingleAppMigratesIntoTheList) {
    defaults->set(Choice::legacyBundleIDKey.name, Value("com.render"));
    Choice::migrateLegacyKeys(*defaults);
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"com.render", "com.render"}}));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyBundleIDKey.name));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyNameKey.name));

    // Without a stored list, an empty retired identifier still leaves an empty array behind, not a
    // missing key, and the retired key is removed as well.
    defaults->removeObject(Choice::appsKey.name);
    defaults->set(Choice::legacyBundleIDKey.name, Value(""));
    Choice::migrateLegacyKeys(*defaults);
    EXPECT_EQ(defaults->arrayForKey(Choice::appsKey.name), Array{});
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyBundleIDKey.name));
}

class AppRuntime : public ::testing::Test {
protected:
    // Called by each test after it has prepared defaults and processes, because starting already
    // reads both.
    void startRuntime() {
        ArmWhileAppRunsRuntime::Environment env;
        env.defaults = defaults;
        env.isReleased = [this] { return released; };
        env.running = [this] {
            ++scans;
            return running;
        };
        env.observe = [this](ArmWhileAppRunsRuntime::ProcessHandler l, ArmWhileAppRunsRuntime::ProcessHandler t) {
            launched = std::move(l);
            terminated = std::move(t);
            ++observations;
            // The returned function is how the runtime stops listening; it clears both handlers,
            // so an empty `launched` shows that observing has ended.
            return std::function<void()>([this] {
                launched = nullptr;
                terminated = nullptr;
            });
        };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        runtime = ArmWhileAppRunsRuntime::make(host, env);
        runtime->start(false);
    }
    // The process list changes before the notice goes out, as in `quit`, so a scan made while the
    // notice is handled agrees with it. With nobody listening only the list changes.
    void launch(const std::string& id, int32_t pid) {
        running.push_back({id, pid});
        if (launched) launched(id, pid);
    }
    void quit(const std::string& id, int32_t pid) {
        std::erase(running, ArmWhileAppRunsProcess{id, pid});
        if (terminated) terminated(id, pid);
    }
    void set(const std::string& key, Value v) {
        defaults->set(key, std::move(v));
        // Runs the reaction to the change to its end, so the caller can check the result at once.
        loop.runUntilIdle();
    }
    // Empties the log as it reads, so each check sees only the lines since the previous one.
    std::vector<std::string> takeLines() { return std::exchange(lines, {}); }
    // The link's item counts only while it holds; otherwise the answer is no item, whatever is
    // still stored there.
    std::optional<std::string> item() const { return runtime->link.holds ? runtime->link.item : std::nullopt; }
    std::optional<SelfArmCondition> condition() const { return host->condition("armWhileAppRuns"); }

    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("test.appRuntime");
    std::shared_ptr<TriggerTestHost> host = std::make_shared<TriggerTestHost>();
    std::shared_ptr<ArmWhileAppRunsRuntime> runtime;
    std::vector<ArmWhileAppRunsProcess> running;
    ArmWhileAppRunsRuntime::ProcessHandler launched, terminated;
    std::vector<std::string> lines;
    bool released = true;
    int scans = 0;
    int observations = 0;
};

TEST_F(AppRuntime, TwoInstancesHoldUntilTheLastQuits) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"com.render", "Render"}}, *defaults);
    startRuntime();
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: no chosen app is running"}));
    launch("com.render", 100);
    EXPECT_EQ(item(), "Render");
    EXPECT_EQ(condition()->item, "Render");
    launch("com.render", 101);
    quit("com.render", 100);
    if (launched) launched(std::nullopt, 102);
    // The second instance and the first quit log nothing, since the app goes on running
    // throughout; the process without an identifier is logged but does not touch the hold.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: a chosen app started",
                                                     "arm while an app runs: an app without a bundle identifier is never counted"}));
    EXPECT_TRUE(runtime->link.holds);
    quit("com.render", 101);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: a chosen app quit"}));
    EXPECT_FALSE(runtime->link.holds);
    EXPECT_FALSE(condition()->holds);
}

TEST_F(AppRuntime, TheItemIsTheFirstRunningAppInListOrder) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"com.b", "Bee"}, {"com.a", "Ay"}}, *defaults);
    startRuntime();
    launch("com.a", 1);
    EXPECT_EQ(item(), "Ay");
    launch("com.b", 2);
    // Bee started later but stands first in the list, so it takes over the item; when it quits,
    // the item falls back to Ay without the hold ending.
    EXPECT_EQ(item(), "Bee");
    quit("com.b", 2);
    EXPECT_EQ(item(), "Ay");
    EXPECT_EQ(takeLines().size(), 4u);  // the scan, two starts, one quit
}

TEST_F(AppRuntime, SwitchingOnAndOffLogsScansAndStopsObserving) {
    Choice::save({{"com.render", "Render"}}, *defaults);
    running = {{"com.render", 7}};
    startRuntime();
    EXPECT_TRUE(takeLines().empty());
    // While the module is off the process list is not even read, so the app that is already
    // running goes unnoticed until the switch.
    EXPECT_EQ(scans, 0);
    set(Choice::enabledKey.name, Value(true));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: module on", "arm while an app runs: a chosen app is running"}));
    EXPECT_EQ(item(), "Render");
    set("unrelated", Value(1));
    EXPECT_TRUE(takeLines().empty());
    // A change to another key wakes neither the log nor a second scan.
    EXPECT_EQ(scans, 1);
    set(Choice::enabledKey.name, Value(false));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: module off"}));
    EXPECT_FALSE(launched);
    EXPECT_TRUE(runtime->tracker.pids.empty());
    EXPECT_FALSE(runtime->link.holds);
    EXPECT_FALSE(condition()->holds);
}

TEST_F(AppRuntime, AnEmptyListOrANotReleasedModuleNeitherObservesNorScans) {
    defaults->set(Choice::enabledKey.name, Value(true));
    released = false;
    Choice::save({{"com.render", "Render"}}, *defaults);
    startRuntime();
    // The module counts as released only after the start, and the change that makes the runtime
    // look again also empties the list. It therefore logs that it is on but has nothing to
    // observe.
    released = true;
    set(Choice::appsKey.name, Value(Array{}));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"arm while an app runs: module on"}));
    EXPECT_EQ(observations, 0);
    EXPECT_EQ(scans, 0);
    EXPECT_FALSE(runtime->link.holds);
}

TEST_F(AppRuntime, ReplacingTheRunningAppEndsTheOldConditionUnlessThisOwnerHoldsTheSession) {
    for (bool member : {false, true}) {
        SCOPED_TRACE(member ? "member" : "not a member");
        host = std::make_shared<TriggerTestHost>();
        // Both apps run throughout, so the hold is true before and after the replacement; only the
        // pause tells whether the old condition was ended. It is dropped for a non-member and kept
        // for a member.
        running = {{"com.a", 1}, {"com.b", 2}};
        defaults->set(Choice::enabledKey.name, Value(true));
        Choice::save({{"com.a", "Ay"}}, *defaults);
        startRuntime();
        if (member) host->members = {SelfArmOwner{"armWhileAppRuns"}};
        host->pauseUntilConditionEnds("armWhileAppRuns");
        Choice::save({{"com.b", "Bee"}}, *defaults);
        loop.runUntilIdle();
        EXPECT_EQ(item(), "Bee");
        EXPECT_TRUE(condition()->holds);
        EXPECT_EQ(condition()->pause.has_value(), member);
    }
}

TEST_F(AppRuntime, OpeningTheLidAndWakingRescanClosingDoesNotAndQuittingStopsEverything) {
    defaults->set(Choice::enabledKey.name, Value(true));
    Choice::save({{"com.render", "Render"}}, *defaults);
    startRuntime();
    // Changing the list directly sends no notice, so only a rescan can find the app. The first lid
    // change must not cause one; the second must.
    running = {{"com.render", 5}};  // started while nobody listened
    runtime->lidChanged(true, false, false);
    EXPECT_FALSE(runtime->link.holds);
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(runtime->link.holds);
    // The quit is equally silent, so waking has to rescan to release the hold.
    running.clear();
    runtime->didWake(false);
    EXPECT_FALSE(runtime->link.holds);
    runtime->appWillQuit();
    EXPECT_FALSE(launched);
    EXPECT_FALSE(runtime->defaultsObserver);
}

TEST_F(AppRuntime, StartMigratesTheRetiredKeys) {
    defaults->set(Choice::legacyBundleIDKey.name, Value("com.render"));
    defaults->set(Choice::enabledKey.name, Value(true));
    running = {{"com.render", 3}};
    startRuntime();
    EXPECT_EQ(Choice::load(*defaults), (std::vector<Choice>{{"com.render", "com.render"}}));
    EXPECT_FALSE(defaults->persistedObjectForKey(Choice::legacyBundleIDKey.name));
    // The retired settings held no name, so the migrated app is shown by its identifier, and it is
    // found running in the same start.
    EXPECT_EQ(item(), "com.render");
}

}  // namespace
