// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudget.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetArt.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerHost.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
    std::shared_ptr<SleepPowerHost> host = std::make_shared<SleepPowerHost>();
    bool moduleOn = true;
    bool chargerOnly = false;
    int points = 15;
    std::optional<int> floor = 20;
    std::string source = "Battery Power";
    std::optional<int> percent = 80;
    std::vector<int> notices;
    std::vector<std::string> lines;
    std::shared_ptr<BatteryBudgetRuntime> runtime;

    Fixture() {
        BatteryBudgetRuntime::Environment env;
        // These functions capture `this`, so a Fixture must stay where it was built: in a copy
        // they would still read the first one's fields.
        env.isModuleOn = [this] { return moduleOn; };
        env.isChargerOnlyOn = [this] { return chargerOnly; };
        env.budgetPoints = [this] { return points; };
        env.lowBatteryFloor = [this] { return floor; };
        env.postNotice = [this](int used) { notices.push_back(used); };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.powerSourceType = [this] { return source; };
        env.batteryPercent = [this] { return percent; };
        // The runtime holds the host weakly, so `host` above is what keeps it alive.
        runtime = BatteryBudgetRuntime::make(host, env);
    }
    void onBattery(int p) { runtime->powerChanged(true, p); }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Whether a count is running, as the session's end shows it: a running
    // count is cleared with a line, none leaves the log alone. Ends the count.
    bool counting() {
        // The line count is compared as well, because an earlier clearing may have left the same
        // last line.
        const size_t before = lines.size();
        runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
        return lines.size() > before && lines.back() == "battery budget: count cleared (user)";
    }
};

// Each case starts from 80 on battery. In the second, 80 to 79 counts 1, the charger reading and
// the return to battery count nothing, and 80 to 79 counts 1 more. In the fourth, the unknown
// charger reading replaces the 80, so the 70 is only a new baseline and 69 counts 1.
TEST(BatteryBudgetPolicy, CountsOnlyDropsBetweenBatteryReadings) {
    const struct {
        const char* name;
        std::vector<BatteryReading> readings;
        int used;
    } cases[] = {
        {"drops on battery", {{true, 79}, {true, 79}, {true, 78}}, 2},
        {"a rise on the charger and the step back to battery count nothing",
         {{true, 79}, {false, 81}, {true, 80}, {true, 79}}, 2},
        {"unknown charge on battery keeps the last reading", {{true, 78}, {true, std::nullopt}, {true, 76}}, 4},
        {"unknown charge on the charger breaks the chain", {{false, std::nullopt}, {true, 70}, {true, 69}}, 1},
        {"a rise on battery counts nothing", {{true, 82}, {true, 81}}, 1},
    };
    for (const auto& c : cases) {
        BatteryBudgetPolicy policy;
        // A budget of 50 with no floor is far from spent by these drops.
        policy.start(50, {true, 80});
        for (const auto& r : c.readings) policy.record(r, std::nullopt);
        EXPECT_EQ(policy.used, c.used) << c.name;
    }
}

TEST(BatteryBudgetPolicy, TheBudgetIsLimitedAndSurvivesAReset) {
    BatteryBudgetPolicy policy;
    policy.start(3, {true, 50});
    EXPECT_EQ(policy.budget, 5);
    policy.start(80, {true, 50});
    EXPECT_EQ(policy.budget, 50);
    policy.reset();
    // The budget stays at 50 while the count, the points and the last reading go.
    EXPECT_EQ(policy, (BatteryBudgetPolicy{false, 0, 50, std::nullopt}));
}

TEST(BatteryBudgetRuntime, EndsTheSessionAtItsBudgetAndPostsTheNotice) {
    Fixture f;
    f.points = 5;
    f.percent = 30;
    f.runtime->closedSessionStarted();
    EXPECT_TRUE(f.logged("battery budget: counting 5 points from 30% on battery"));
    // The drops are 1, 2 and 2 points: 3 are used after 27, and the reading of 25 spends the
    // fifth. It stays above the floor of 20, so the runtime ends the session itself.
    f.onBattery(29);
    f.onBattery(27);
    EXPECT_TRUE(f.host->endings.empty());
    f.onBattery(25);
    EXPECT_EQ(f.host->endings, std::vector<std::string>{"batteryBudget 5"});
    EXPECT_EQ(f.notices, std::vector<int>{5});
    EXPECT_TRUE(f.logged("battery budget: 5 points used; ending the session"));
    EXPECT_TRUE(f.logged("battery budget: session ending path ended"));
    EXPECT_FALSE(f.counting()) << "the count ended with the session";
}

TEST(BatteryBudgetRuntime, LeavesTheEndToTheLowBatterySafetyOnTheReadingThatReachesItsFloor) {
    Fixture f;
    f.points = 5;
    f.percent = 25;
    f.runtime->closedSessionStarted();
    // 25 to 22 uses 3 points, and 22 to 20 uses 2 more while reaching the floor.
    f.onBattery(22);
    f.onBattery(20);
    EXPECT_TRUE(f.logged("battery budget: 5 points used on the reading that reached the low-battery floor; the low-battery safety ends it"));
    EXPECT_TRUE(f.host->endings.empty());
    // The count goes on: when the safety did not end it, the next reading does.
    f.onBattery(19);
    // Six, not five: the step from 20 to 19 was added before the session ended.
    EXPECT_EQ(f.host->endings, std::vector<std::string>{"batteryBudget 6"});

    Fixture noFloor;
    noFloor.points = 5;
    noFloor.floor = std::nullopt;
    noFloor.percent = 25;
    noFloor.runtime->closedSessionStarted();
    // One drop of 5 lands on 20, which with a floor would be left to the low-battery safety.
    noFloor.onBattery(20);
    EXPECT_EQ(noFloor.host->endings, std::vector<std::string>{"batteryBudget 5"});
}

TEST(BatteryBudgetRuntime, StartsOnlyWhenOnAndNotChargerOnly) {
    const struct {
        const char* name;
        bool moduleOn, chargerOnly, hostGone;
        bool counts;
    } cases[] = {
        {"on", true, false, false, true},
        {"off", false, false, false, false},
        {"charger-only Always On", true, true, false, false},
        {"no host", true, false, true, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.moduleOn = c.moduleOn;
        f.chargerOnly = c.chargerOnly;
        // This was the only strong reference, so the runtime's weak one is now expired.
        if (c.hostGone) f.host.reset();
        f.runtime->closedSessionStarted();
        EXPECT_EQ(f.counting(), c.counts) << c.name;
    }
    Fixture unknown;
    unknown.percent = std::nullopt;
    unknown.source = "AC Power";
    // An unknown charge does not stop a count from starting; the log line says "unknown" in its
    // place.
    unknown.runtime->closedSessionStarted();
    EXPECT_TRUE(unknown.logged("battery budget: counting 15 points from unknown on AC"));
}

TEST(BatteryBudgetRuntime, ClearsTheCountWhenTheClosedSessionGoes) {
    Fixture f;
    f.runtime->closedSessionStarted();
    const size_t beforeClose = f.lines.size();
    f.runtime->lidChanged(true, true, false);
    EXPECT_EQ(f.lines.size(), beforeClose) << "a closing lid clears nothing";
    f.runtime->lidChanged(false, true, false);
    EXPECT_TRUE(f.logged("battery budget: count cleared (lid opened)"));

    f.runtime->closedSessionStarted();
    f.runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    EXPECT_TRUE(f.logged("battery budget: count cleared (user)"));

    f.runtime->closedSessionStarted();
    // The 15 is only part of the reason's text; this count has used nothing.
    f.runtime->closedSessionEnded(SessionEndReason::batteryBudget(15));
    EXPECT_TRUE(f.logged("battery budget: count cleared (batteryBudget 15)"));

    const size_t before = f.lines.size();
    f.runtime->sessionEnded(SessionEndReason::of(SessionEndReason::Case::user));
    EXPECT_EQ(f.lines.size(), before) << "no line without a count";

    f.runtime->closedSessionStarted();
    // The host is neither armed nor paused, so the reading clears the count instead of adding its
    // 10 points.
    f.host->armed = false;
    f.onBattery(70);
    EXPECT_TRUE(f.logged("battery budget: count cleared (no session)"));
}

TEST(BatteryBudgetRuntime, TurningOffStopsTheCountSilentlyAndTurningOnWaitsForTheNextClose) {
    Fixture f;
    f.runtime->closedSessionStarted();
    f.moduleOn = false;
    const size_t before = f.lines.size();
    // The module's state is checked before the reading is recorded, so the drop is not counted and
    // nothing is logged.
    f.onBattery(70);
    EXPECT_EQ(f.lines.size(), before);
    EXPECT_FALSE(f.counting());

    Fixture back;
    back.runtime->closedSessionStarted();
    back.moduleOn = false;
    back.onBattery(70);
    back.moduleOn = true;
    // The reading at 70 has dropped the count, so being on again at 60 does not revive it.
    back.onBattery(60);
    EXPECT_FALSE(back.counting());

    Fixture charger;
    charger.runtime->closedSessionStarted();
    charger.chargerOnly = true;
    charger.onBattery(70);
    EXPECT_FALSE(charger.counting());
}

TEST(BatteryBudgetRuntime, ANoticeFollowsOnlyARealEnd) {
    Fixture deferred;
    deferred.points = 5;
    // In transition the host keeps the ending in `later` instead of running it at once.
    deferred.host->inTransition = true;
    deferred.runtime->closedSessionStarted();
    // 80 to 75 spends the budget of 5.
    deferred.onBattery(75);
    EXPECT_TRUE(deferred.logged("battery budget: session ending path deferred"));
    EXPECT_TRUE(deferred.notices.empty());
    deferred.host->inTransition = false;
    // Running the kept job ends the session, and only then is the notice posted, with the points
    // saved at the time of the reading.
    for (auto& job : deferred.host->later) job();
    EXPECT_EQ(deferred.notices, std::vector<int>{5});

    Fixture paused;
    paused.points = 5;
    paused.runtime->closedSessionStarted();
    paused.host->armed = false;
    // Not armed but with a paused mode, which the runtime still takes for a session.
    paused.host->paused = ArmSessionMode::oneClose;
    paused.onBattery(75);
    EXPECT_EQ(paused.host->endings, std::vector<std::string>{"batteryBudget 5"}) << "a paused session still counts and ends";
}

TEST(BatteryBudgetSettings, ThePercentIsReadLimitedAndTheSentenceStoresWholeNumbers) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    // Nothing is stored yet, so the key's default is read.
    EXPECT_EQ(batteryBudgetPercent(*defaults), 15);
    const struct {
        Preferences::Value stored;
        // Text that is no number does not fall back to the default 15: "abc" reads as the lower
        // limit.
        int reads;
    } cases[] = {{3, 5}, {80, 50}, {25, 25}, {"abc", 5}};
    for (const auto& c : cases) {
        defaults->set(BatteryBudgetRuntime::percentKey.name, c.stored);
        EXPECT_EQ(batteryBudgetPercent(*defaults), c.reads);
    }
    defaults->set(BatteryBudgetRuntime::percentKey, std::int64_t{15});
    auto sentence = batteryBudgetSentence(*defaults);
    auto number = std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(0));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->value(), 15);
    EXPECT_EQ(number->editText()(15), "15");
    EXPECT_NE(number->text().find("15"), std::string::npos);
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, "20"
    // would become part of the escape.
    for (const char* typed : {" 20 % ", "20%", "\xC2\xA0" "20"}) EXPECT_EQ(number->parse()(typed), 20.0) << typed;
    // A fraction, a word, an empty text and an inner space are all refused, since only the ends
    // are stripped.
    for (const char* typed : {"20.5", "twenty", "", "2 0"}) EXPECT_FALSE(number->parse()(typed)) << typed;
    // The change goes through the number's onChange into the store, where it is read back as a
    // whole number.
    number->set(35, true);
    EXPECT_EQ(defaults->integerForKey(BatteryBudgetRuntime::percentKey.name), 35);
}

TEST(BatteryBudgetNotice, TheBodyCarriesThePointsWithOnePercentSign) {
    // The format's doubled percent sign must come out as one.
    EXPECT_EQ(batteryBudgetNoticeBody(15),
              "The closed session used 15% of the battery, the Battery Budget limit. Quillmoor disarmed so your Mac can sleep.");
}

TEST(BatteryBudgetArt, TheBudgetRowsDrainAndTheMoonFallsIn) {
    EXPECT_EQ(BatteryBudgetArt::rowsDrained(0.89), 0);
    EXPECT_EQ(BatteryBudgetArt::rowsDrained(0.9), 1);
    // The fifth step's own instant, where rounding in the division could otherwise give four.
    EXPECT_EQ(BatteryBudgetArt::rowsDrained(4.1), 5);
    EXPECT_EQ(BatteryBudgetArt::rowsDrained(8.0), 5);

    const auto still = BatteryBudgetArt::scene(std::nullopt);
    // Row 24 is 29 - 5, the top of the five budget rows; row 29 begins the charge below them.
    EXPECT_EQ(still.at(90, 24), 7) << "the still frame shows all five budget rows, the top one brightest";
    EXPECT_EQ(still.at(90, 29), 5);
    EXPECT_EQ(still.at(99, 16), -1);
    EXPECT_EQ(still.at(38 - 7, 26), -1) << "awake: no moon";

    // 4.5 s lies between the last drained row at 4.1 s and sleep at 5.1 s.
    const auto drained = BatteryBudgetArt::scene(4.5);
    EXPECT_EQ(drained.at(90, 24), 1) << "every budget row drained";
    // 0.9 s after falling asleep the moon's drop is over, so fixed pixels can be checked.
    const auto asleep = BatteryBudgetArt::scene(6.0);
    EXPECT_EQ(asleep.at(30, 26), 6) << "the moon's rim at rest";
    EXPECT_EQ(asleep.at(51, 19), 4) << "the star";
    EXPECT_EQ(asleep.at(43, 23), -1) << "the hollow of the crescent";

    // The same 108 by 72 that the module's walkthrough step declares for this picture.
    EXPECT_EQ(batteryBudgetIllustration(std::nullopt).size(), 108u * 72u);
    EXPECT_EQ(batteryBudgetIcon().width(), 32);
    EXPECT_EQ(batteryBudgetIcon().height(), 32);
}

}  // namespace
