/*
 * Drives CustomModuleEngine through a virtual clock, a fake module host and readings kept in
 * fixture fields, then checks what the engine reports back. A case builds an engine from rule text
 * with make, changes fields such as power_ or running_, and calls refresh, fire, powerChanged or
 * one of the session methods so that the engine meets the change. The setup's closures capture the
 * fixture, so the engine sees the field values of the moment. Its results arrive in notified_,
 * logged_, stops_ and recent_, and in the keep-awake condition held at the host. Waiting is done
 * by advancing loop_, which also moves the engine's timer.
 */
#include <gtest/gtest.h>

#include <map>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/UserModules/CustomModuleEngine.h"
#include "Quillmoor/Modules/UserModules/tests/CustomModuleFakes.h"

namespace {

// An engine over a virtual clock, a fake host and a Mac whose readings the
// test sets.
class Engine : public ::testing::Test {
public:  // the cases' setters reach the readings
    Engine() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")) {}

    // Engines from one case share the fixture's host, preferences and readings, and all carry the
    // id render-watch. Without a host, setup.host stays unset, which is how the orphan cases are
    // made.
    std::shared_ptr<CustomModuleEngine> make(const std::string& rules, bool withHost = true, const std::string& values = "",
                                             const std::string& text = "") {
        // Empty values select moduleJSON's own app list and sentence, and text is then ignored. A
        // case that passes values has to pass a sentence too, because the default text here is
        // empty.
        const auto manifest = manifestOf(values.empty() ? moduleJSON("render-watch", rules) : moduleJSON("render-watch", rules, values, text));
        CustomModuleEngine::Setup setup;
        setup.manifest = manifest;
        if (withHost) setup.host = host_;
        // The store has the same id as the manifest and the same preferences as the cases, so a
        // test can change a choice by writing customModule.render-watch.value.mode.
        setup.store = CustomModuleStore{"render-watch", defaults_};
        setup.world.runningBundleIDs = [this] {
            // Counting the reads lets a case prove that a rule was skipped, which its result alone
            // would not show.
            ++runningReads_;
            return running_;
        };
        setup.world.now = [] { return Time::now(); };
        // A fixed UTC calendar makes the minutes given to setClockTo the time of day that a rule
        // sees, whatever zone the test machine is in.
        setup.world.calendar = [] { return Foundation::Calendar("UTC"); };
        setup.world.notify = [this](const std::string& id, const std::string& title, const std::string& body) {
            // The three parts become one string so that a single comparison covers them. The
            // battery case cuts the body out after the last bar, so its bodies must not contain
            // one.
            notified_.push_back(id + "|" + title + "|" + body);
        };
        setup.world.log = [this](const std::string& line) { logged_.push_back(line); };
        setup.machine.batteryPercent = [this] { return percent_; };
        setup.machine.powerSourceType = [this] { return power_; };
        setup.machine.externalDisplay = [this] { return display_; };
        setup.machine.lidClosed = [this] { return lid_; };
        setup.isActive = [this] { return active_; };
        setup.onStop = [this](const std::string& reason) { stops_.push_back(reason); };
        setup.onRecent = [this](const std::string& line) { recent_.push_back(line); };
        // The closures hold a plain pointer to the fixture, so an engine must not outlive it. The
        // cases keep theirs in local variables, which are gone before the fixture is destroyed.
        return CustomModuleEngine::make(std::move(setup));
    }
    // The host knows the engine under its manifest id with "custom." in front.
    bool holds() { return host_->holds("custom.render-watch"); }
    // Midnight UTC plus minutes.
    void setClockTo(int minutes) {
        // A whole number of days after the Unix epoch is a midnight in UTC, so 22 * 60 minutes on
        // top of it reads as 22:00.
        const double midnight = 86400.0 * 20000;
        loop_.clock().setWall(Time::Date::fromUnix(midnight + minutes * 60.0));
    }

    // Members are built in this order, so the temporary home and the loop exist before the
    // constructor opens the preferences domain.
    TempHome home_;
    Dispatch::TestLoop loop_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    std::shared_ptr<FakeModuleHost> host_ = std::make_shared<FakeModuleHost>();
    std::set<std::string> running_;
    int runningReads_ = 0;
    // The starting Mac is charged to 80 percent, on the charger, with the lid open and no external
    // display. An empty percent_ or lid_ means that there is no reading.
    std::optional<int> percent_ = 80;
    std::string power_ = "AC Power";
    bool display_ = false;
    std::optional<bool> lid_ = false;
    bool active_ = true;
    std::vector<std::string> notified_, logged_, stops_, recent_;
};

// What counts is a start, the step from false to true, and not a refresh. The first comes at 0 s
// and the loop adds five at 10, 20, 30, 40 and 50 s, which makes six. The seventh follows at 50 s
// as well, well inside ten minutes, and stops the engine.
TEST_F(Engine, KeepsAwakeWhileTheConditionHoldsAndStopsARunaway) {
    auto engine = make(R"([{ "keepAwakeWhile": { "appRunning": "apps" } }])");
    engine->start(false);
    EXPECT_FALSE(holds());
    running_ = {"com.example.Render"};
    engine->refresh();
    engine->refresh();  // still true: one start
    EXPECT_TRUE(holds());
    EXPECT_EQ(recent_, (std::vector<std::string>{"keep awake: Render Watch's condition started"}));

    // Five more starts within ten minutes are allowed, the seventh is not.
    for (int i = 0; i < 5; ++i) {
        running_.clear();
        loop_.advance(10);
        // The engine must see the empty list once, or the app's return below would be the same
        // start going on.
        engine->refresh();
        running_ = {"com.example.Render"};
        engine->refresh();
        EXPECT_TRUE(holds()) << i;
    }
    running_.clear();
    engine->refresh();
    EXPECT_FALSE(holds());
    EXPECT_EQ(recent_.back(), "keep awake: condition ended");
    running_ = {"com.example.Render"};
    engine->refresh();
    EXPECT_FALSE(holds());  // the seventh start never reaches the controller
    EXPECT_TRUE(engine->stopped);
    EXPECT_EQ(stops_, (std::vector<std::string>{"it tried to keep the Mac awake more than 6 times in 10 minutes"}));
    EXPECT_EQ(logged_.back(), "custom module render-watch: stopped (it tried to keep the Mac awake more than 6 times in 10 minutes)");
    // The app is still running, yet a stopped engine neither takes the hold again nor reports its
    // reason a second time.
    engine->refresh();
    EXPECT_EQ(stops_.size(), 1u);
    EXPECT_FALSE(holds());
}

// The starts fall at 0, 550, 560, 570, 580 and 590 s, and the last advance leads to 600 s. The one
// at 0 s has then left the window, so the new start is the sixth in it and is allowed.
TEST_F(Engine, AStartSixHundredSecondsLaterNoLongerCountsTheFirst) {
    auto engine = make(R"([{ "keepAwakeWhile": { "appRunning": "apps" } }])");
    engine->start(false);
    for (int i = 0; i < 6; ++i) {
        running_ = {"com.example.Render"};
        engine->refresh();
        running_.clear();
        engine->refresh();
        if (i == 0) loop_.advance(600 - 50);
        else loop_.advance(10);
    }
    running_ = {"com.example.Render"};
    engine->refresh();  // the first start is exactly 600 s old now
    EXPECT_FALSE(engine->stopped);
    EXPECT_TRUE(holds());
}

TEST_F(Engine, OffOrWithoutAHostItHoldsNothing) {
    running_ = {"com.example.Render"};
    auto engine = make(R"([{ "keepAwakeWhile": { "appRunning": "apps" } }])");
    engine->start(false);
    ASSERT_TRUE(holds());
    // The app keeps running, so the hold can go away just because the module was switched off, and
    // it comes back with the switch.
    active_ = false;
    engine->refresh();
    EXPECT_FALSE(holds());
    active_ = true;
    engine->refresh();
    EXPECT_TRUE(holds());

    // The Mac is on the charger, so this condition is true and the hold is absent for want of a
    // host. For the same reason the lidClosed rule sends no notification.
    auto orphan = make(R"([{ "keepAwakeWhile": "onCharger" }, { "on": "lidClosed", "do": [{ "notify": "Lid closed" }] }])", false);
    orphan->start(false);
    EXPECT_FALSE(orphan->link.holds());
    orphan->fire(CustomModuleEvent::Kind::lidClosed);
    EXPECT_TRUE(notified_.empty());
}

// On the charger the first rule is already true, so the list of running apps is not read at all.
// On battery the first rule fails, and one refresh reads the list exactly once.
TEST_F(Engine, OnlyTheFirstTrueKeepAwakeRuleIsEvaluated) {
    auto engine = make(R"([{ "keepAwakeWhile": "onCharger" }, { "keepAwakeWhile": { "appRunning": "apps" } }])");
    engine->start(false);
    EXPECT_TRUE(holds());
    EXPECT_EQ(runningReads_, 0);
    power_ = "Battery Power";
    engine->refresh();
    EXPECT_EQ(runningReads_, 1);
}

TEST_F(Engine, ConditionsReadTheMac) {
    // The default 1 is an index into options, so mode is "away" until a case stores 0 for "desk".
    const std::string values = R"({ "apps": { "kind": "apps", "default": [] }, "mode": { "kind": "choice", "options": ["desk", "away"], "default": 1 } })";
    const std::string text = "While {apps} runs at the {mode}, Quillmoor keeps your Mac awake.";
    auto engine = make(R"([{ "keepAwakeWhile": "onCharger" }])", true, values, text);
    // Turns a table entry into a condition. Bare names and the two empty lists are built by hand,
    // and the rest goes through the parser with the same values and sentence, so names such as
    // apps and mode resolve.
    auto c = [&](const std::string& json) {
        // The bare names, some of which only a "when" may use.
        const std::map<std::string, CustomModuleCondition::Kind> bare = {
            {R"("onCharger")", CustomModuleCondition::Kind::onCharger},
            {R"("onBattery")", CustomModuleCondition::Kind::onBattery},
            {R"("externalDisplay")", CustomModuleCondition::Kind::externalDisplay},
            {R"("lidClosed")", CustomModuleCondition::Kind::lidClosed},
            {R"("sessionActive")", CustomModuleCondition::Kind::sessionActive}};
        if (auto it = bare.find(json); it != bare.end()) return CustomModuleCondition::plain(it->second);
        if (json == "any" || json == "all") {
            CustomModuleCondition empty;
            empty.kind = json == "any" ? CustomModuleCondition::Kind::any : CustomModuleCondition::Kind::all;
            return empty;
        }
        auto manifest = manifestOf(moduleJSON("probe", R"([{ "keepAwakeWhile": )" + json + " }]", values, text));
        // When the text is refused, manifestOf has already recorded a failure, and the default
        // condition avoids calling front on an empty list.
        return manifest.rules.empty() ? CustomModuleCondition{} : *manifest.rules.front().condition;
    };
    running_ = {"com.example.Render"};
    struct Case {
        const char* condition;
        std::function<void(Engine&)> set;
        bool expected;
    };
    // Each row starts from the same readings and changes at most one of them. The limits are
    // strict: at batteryBelow 50, a reading of 49 is true and 50 is false. A missing percent or
    // lid reading makes its condition false, while an unknown power source counts as the charger.
    const Case cases[] = {
        {R"({ "appRunning": "apps" })", [](Engine&) {}, false},  // an empty list
        {R"({ "appRunning": ["com.example.Render"] })", [](Engine&) {}, true},
        {R"({ "appRunning": ["com.example.Other"] })", [](Engine&) {}, false},
        {"any", [](Engine&) {}, false},  // empty lists, which the parser refuses
        {"all", [](Engine&) {}, true},
        {R"({ "not": "onCharger" })", [](Engine&) {}, false},
        {R"("onCharger")", [](Engine& t) { t.power_ = "unknown"; }, true},
        {R"("onBattery")", [](Engine& t) { t.power_ = "unknown"; }, false},
        {R"("onBattery")", [](Engine& t) { t.power_ = "Battery Power"; }, true},
        {R"({ "batteryBelow": 50 })", [](Engine& t) { t.percent_ = 49; }, true},
        {R"({ "batteryBelow": 50 })", [](Engine& t) { t.percent_ = 50; }, false},
        {R"({ "batteryAbove": 50 })", [](Engine& t) { t.percent_ = 51; }, true},
        {R"({ "batteryAbove": 50 })", [](Engine& t) { t.percent_ = std::nullopt; }, false},
        {R"("externalDisplay")", [](Engine& t) { t.display_ = true; }, true},
        {R"("lidClosed")", [](Engine& t) { t.lid_ = true; }, true},
        {R"("lidClosed")", [](Engine& t) { t.lid_ = std::nullopt; }, false},
        {R"("sessionActive")", [](Engine& t) { t.host_->armed = true; }, true},
        {R"("sessionActive")", [](Engine& t) { t.host_->paused = ArmSessionMode::persistent; }, true},
        {R"("sessionActive")", [](Engine&) {}, false},
        {R"({ "choiceIs": { "mode": "away" } })", [](Engine&) {}, true},
        {R"({ "choiceIs": { "mode": "desk" } })", [](Engine& t) { t.defaults_->set("customModule.render-watch.value.mode", 0); }, true},
    };
    // One engine and one set of fields serve all rows, so what an earlier row changed is put back
    // first. Removing the stored mode brings its default, "away", into force again.
    for (const auto& testCase : cases) {
        power_ = "AC Power";
        percent_ = 80;
        display_ = false;
        lid_ = false;
        host_->armed = false;
        host_->paused.reset();
        defaults_->removeObject("customModule.render-watch.value.mode");
        testCase.set(*this);
        // The engine was never started, so evaluate is tested on its own, with no timer running
        // and nothing held.
        EXPECT_EQ(engine->evaluate(c(testCase.condition)), testCase.expected) << testCase.condition;
    }
}

// A window whose end is earlier than its start runs over midnight. From 22:00 to 7:00, the times
// 22:00, 23:30 and 6:59 are inside, while 7:00 and 12:00 are outside.
TEST_F(Engine, TimeWindowsIncludeTheirStartAndNotTheirEnd) {
    auto engine = make(R"([{ "keepAwakeWhile": { "timeBetween": ["22:00", "7:00"] } }])");
    const CustomModuleCondition& overnight = *engine->manifest.rules.front().condition;
    // The copy keeps the parsed kind and changes just the limits, which are minutes after
    // midnight: 540 is 9:00 and 1020 is 17:00.
    CustomModuleCondition day = overnight;
    day.start = 540;
    day.end = 1020;
    const std::tuple<const CustomModuleCondition*, int, bool> cases[] = {
        {&overnight, 22 * 60, true}, {&overnight, 23 * 60 + 30, true}, {&overnight, 6 * 60 + 59, true},
        {&overnight, 7 * 60, false}, {&overnight, 12 * 60, false},     {&day, 9 * 60, true},
        {&day, 17 * 60, false},
    };
    for (const auto& [condition, minutes, expected] : cases) {
        setClockTo(minutes);
        EXPECT_EQ(engine->evaluate(*condition), expected) << minutes;
    }
    // The clock timer runs only while a rule reads the time.
    engine->start(false);
    EXPECT_TRUE(engine->tick.isValid());
    EXPECT_DOUBLE_EQ(engine->tick.interval(), 15.0);
    EXPECT_DOUBLE_EQ(engine->tick.tolerance(), 5.0);
    // A rule that waits for an event needs no clock, so starting this engine leaves the timer off.
    auto events = make(R"([{ "on": "lidClosed", "do": [{ "notify": "Lid closed" }] }])");
    events->start(false);
    EXPECT_FALSE(events->tick.isValid());
}

// The limit of 20 is itself not below 20, so 21 and 20 stay silent and 19 fires. The empty reading
// between 20 and 19 neither fires the rule nor hides the crossing that follows.
TEST_F(Engine, BatteryBelowFiresOnceWhenTheReadingCrossesIt) {
    auto engine = make(R"([{ "on": "batteryBelow", "below": 20, "do": [{ "notify": "Low" }] },
                           { "on": "pluggedIn", "do": [{ "notify": "Charging" }] }])");
    // No percent at the start, so the first number the engine gets is the 21 from the table.
    percent_ = std::nullopt;
    power_ = "Battery Power";
    engine->start(false);
    struct Reading {
        bool onBattery;
        std::optional<int> percent;
        const char* expected;  // the newest notification body after it, "" for none
    };
    const Reading readings[] = {
        {true, 21, ""}, {true, 20, ""}, {true, std::nullopt, ""}, {true, 19, "Low"}, {true, 18, ""},
    };
    for (const auto& reading : readings) {
        const size_t before = notified_.size();
        engine->powerChanged(reading.onBattery, reading.percent);
        const std::string body = notified_.size() > before ? notified_.back().substr(notified_.back().rfind('|') + 1) : "";
        EXPECT_EQ(body, reading.expected) << reading.percent.value_or(-1);
        // More than a minute passes between readings, so the silence at 18 comes from the rule and
        // not from the spacing of notifications.
        loop_.advance(61);
    }
    EXPECT_EQ(notified_.size(), 1u);  // 19 then 18 does not fire again

    // Back on the charger: pluggedIn comes first, before any battery rule.
    engine->powerChanged(false, 30);
    EXPECT_EQ(notified_.back(), "render-watch|Render Watch|Charging");
}

TEST_F(Engine, TheFirstPowerReadingWithoutAKnownStateFiresNothing) {
    auto engine = make(R"([{ "on": "pluggedIn", "do": [{ "notify": "Charging" }] },
                           { "on": "unplugged", "do": [{ "notify": "On battery" }] }])", false);
    engine->start(false);  // no host: no first readings
    engine->powerChanged(true, 50);
    EXPECT_TRUE(notified_.empty());
}

TEST_F(Engine, ClosedForFiresOncePerClosedPartOfASession) {
    auto engine = make(R"([{ "on": "closedFor", "after": 30, "do": [{ "notify": "Closed half an hour" }] },
                           { "on": "sessionFor", "after": 60, "when": "onBattery", "do": [{ "notify": "An hour" }] }])");
    // The session is on before start, so its time counts from there without a call to
    // sessionStarted.
    host_->armed = true;
    engine->start(false);
    engine->closedSessionStarted();
    loop_.advance(29 * 60);
    EXPECT_TRUE(notified_.empty());
    // The timer runs every 15 seconds with 5 seconds of tolerance, so 20 seconds past the half
    // hour are enough for the tick that notices it.
    loop_.advance(60 + 20);  // within a timer period
    ASSERT_EQ(notified_.size(), 1u);
    loop_.advance(45 * 60);
    EXPECT_EQ(notified_.size(), 1u);  // not again while closed; sessionFor's when was false
    // Index 1 is the sessionFor rule. Its hour passed on the charger, so its when was false, and
    // it is marked as fired all the same.
    EXPECT_TRUE(engine->firedTimed.count(1));

    engine->closedSessionEnded();
    engine->closedSessionStarted();
    // From here on the sessionFor rule's when would be true, so the mark alone keeps it quiet for
    // the rest of this session.
    power_ = "Battery Power";
    loop_.advance(31 * 60);
    EXPECT_EQ(notified_.size(), 2u);  // the next closed part; sessionFor waits for a new session
    EXPECT_EQ(notified_.back(), "render-watch|Render Watch|Closed half an hour");

    engine->sessionEnded();
    EXPECT_FALSE(engine->tick.isValid());
    // A new session clears the mark, and on battery the rule can now notify after its hour.
    engine->sessionStarted();
    loop_.advance(61 * 60);
    EXPECT_EQ(notified_.back(), "render-watch|Render Watch|An hour");
}

// The first event notifies at 0 s, the one at 10 s is dropped with a line in the recent list, and
// the one at 70 s notifies again. The object form of notify replaces the module's name with a
// title of its own.
TEST_F(Engine, NotificationsAreSpacedAMinuteApart) {
    auto engine = make(R"([{ "on": "lidClosed", "do": [{ "notify": { "title": "Closed", "body": "Lid closed" } }] }])");
    engine->start(false);
    engine->fire(CustomModuleEvent::Kind::lidClosed);
    loop_.advance(10);
    engine->fire(CustomModuleEvent::Kind::lidClosed);
    EXPECT_EQ(notified_, (std::vector<std::string>{"render-watch|Closed|Lid closed"}));
    EXPECT_EQ(recent_, (std::vector<std::string>{"notified: Lid closed", "notification skipped: one a minute at most"}));
    loop_.advance(60);
    engine->fire(CustomModuleEvent::Kind::lidClosed);
    EXPECT_EQ(notified_.size(), 2u);
}

TEST_F(Engine, EndSessionEndsOnlyASessionThatIsOn) {
    auto engine = make(R"([{ "on": "lidOpened", "do": [{ "endSession": "The lid opened" }] }])");
    engine->start(false);
    engine->fire(CustomModuleEvent::Kind::lidOpened);
    EXPECT_TRUE(host_->ended.empty());
    EXPECT_TRUE(recent_.empty());

    // A paused session counts as one that is on, so the same event that did nothing above now ends
    // it and passes on the module's owner id and text as the reason.
    host_->paused = ArmSessionMode::persistent;
    engine->fire(CustomModuleEvent::Kind::lidOpened);
    ASSERT_EQ(host_->ended.size(), 1u);
    EXPECT_EQ(host_->ended[0], ArmEndReason::module("custom.render-watch", "The lid opened"));
    EXPECT_EQ(recent_, (std::vector<std::string>{"ended the session: The lid opened"}));
    EXPECT_EQ(logged_.back(), "custom module render-watch: ending the session");
}

}  // namespace
