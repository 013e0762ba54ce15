/*
 * Drives the runtime that turns module folders into running engines, using a real registry in a
 * temporary home and a fake host that records which modules hold the Mac awake. Tests write a
 * module's files, call rescan() so the registry reports them, and then look at the engine map, the
 * host's holds and the collected notifications. The world only changes when a test says so:
 * running_ is the list of open apps, systemChanged_ announces a change to it, and the test loop
 * moves time. Writing a file alone has no effect in these tests until a rescan follows.
 */
#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/UserModules/CustomModulesRuntime.h"
#include "Quillmoor/Modules/UserModules/tests/CustomModuleFakes.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace fs = std::filesystem;

namespace {

// "apps" is the name of a value in the module's description, not an app. The tests get a hold by
// running com.example.Render, so the fixture's value has to include that identifier.
const char* keepAwakeRules = R"([{ "keepAwakeWhile": { "appRunning": "apps" } },
  { "on": "wake", "do": [{ "notify": "Awake again" }] }])";

// The runtime over a real registry in a temporary kit, a fake host and a Mac
// whose running apps the test sets.
class Runtime : public ::testing::Test {
protected:
    // The registry takes its folder from home_ and its switches from defaults_, so both are
    // declared before it and are already built here. The modules directory has to exist before a
    // test writes into it.
    Runtime() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")), registry_(home_.root() / "Modules", defaults_) {
        fs::create_directories(registry_.modulesDirectory());
        CustomModulesRuntime::Environment env;
        env.defaults = defaults_;
        // Read at the time of the call, so a test can change running_ after the runtime is built.
        // It then calls systemChanged_ to have the rules look again.
        env.world.runningBundleIDs = [this] { return running_; };
        env.world.now = [] { return Time::now(); };
        env.world.calendar = [] { return Foundation::Calendar("UTC"); };
        // Keeps the id and the body and drops the middle string, so the wake rule is recorded as
        // "render-watch: Awake again".
        env.world.notify = [this](const std::string& id, const std::string&, const std::string& body) {
            notified_.push_back(id + ": " + body);
        };
        env.world.log = [](const std::string&) {};
        env.machine = [](std::weak_ptr<ModuleHost>) {
            CustomModuleMachine machine;
            machine.powerSourceType = [] { return std::string("AC Power"); };
            return machine;
        };
        // One scan stands in for the registry's own start. Later edits are picked up when the test
        // calls rescan(), which keeps each step in order.
        env.startRegistry = [](CustomModuleRegistry& registry) { registry.rescan(); };
        env.observeSystem = [this](std::function<void()> changed) -> std::shared_ptr<void> {
            systemChanged_ = std::move(changed);
            return nullptr;
        };
        // The lid always reads as closed here. A test that finds closedSince empty therefore shows
        // that the runtime did not ask, or did not count the answer.
        env.lidClosedNow = [](ModuleHost&) { return std::optional<bool>(true); };
        runtime_ = CustomModulesRuntime::make(host_, registry_, env);
    }
    // Writing the same slug again is how a test edits a module. The fixture must contain "Render
    // Watch": without it find() returns npos and replace() throws.
    void writeModule(const std::string& slug, const std::string& rules = keepAwakeRules, const std::string& name = "Render Watch") {
        std::string json = moduleJSON(slug, rules);
        json.replace(json.find("Render Watch"), 12, name);
        writeFile(registry_.modulesDirectory() / slug / "module.json", json);
        writeFile(registry_.modulesDirectory() / slug / "icon.txt", Canvas::good().text());
    }
    // Running the loop until idle lets work queued by the preference change finish, so the caller
    // can check holds on the next line. Called before start(), it only leaves the setting in place
    // for the runtime to find.
    void turnOn(const std::string& slug, bool on = true) {
        defaults_->set("customModule." + slug + ".enabled", on);
        loop_.runUntilIdle();
    }
    std::vector<std::string> slugs() const {
        std::vector<std::string> out;
        for (const auto& [slug, engine] : runtime_->engines()) out.push_back(slug);
        return out;
    }

    TempHome home_;
    Dispatch::TestLoop loop_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    CustomModuleRegistry registry_;
    std::shared_ptr<FakeModuleHost> host_ = std::make_shared<FakeModuleHost>();
    std::shared_ptr<CustomModulesRuntime> runtime_;
    std::set<std::string> running_;
    std::vector<std::string> notified_;
    std::function<void()> systemChanged_;
};

TEST_F(Runtime, BuildsAnEngineForEveryLoadableModuleOnlyOnceStarted) {
    writeModule("render-watch");
    // A lone brace is not valid JSON, so this folder has nothing to build an engine from.
    writeFile(registry_.modulesDirectory() / "broken" / "module.json", "{");
    registry_.rescan();
    EXPECT_TRUE(runtime_->engines().empty());  // a change before the start builds nothing

    runtime_->start(false);
    EXPECT_EQ(slugs(), (std::vector<std::string>{"render-watch"}));
    EXPECT_EQ(runtime_->engines().at("render-watch")->owner.rawValue, "custom.render-watch");
    // The lid was open at the start, so a module added later does not read it.
    EXPECT_FALSE(runtime_->engines().at("render-watch")->closedSince);
}

TEST_F(Runtime, ItsSwitchLetsGoAndResumesWithoutDroppingTheEngine) {
    writeModule("render-watch");
    runtime_->start(false);
    running_ = {"com.example.Render"};
    ASSERT_TRUE(systemChanged_);
    systemChanged_();  // an app launched
    EXPECT_FALSE(host_->holds("custom.render-watch"));  // switched off

    turnOn("render-watch");
    EXPECT_TRUE(host_->holds("custom.render-watch"));
    // Kept to compare identity later: switching off and on must leave this same engine in the map,
    // not an equal new one.
    const auto engine = runtime_->engines().at("render-watch");
    turnOn("render-watch", false);
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    EXPECT_EQ(runtime_->engines().at("render-watch"), engine);
    turnOn("render-watch");
    EXPECT_TRUE(host_->holds("custom.render-watch"));

    running_.clear();
    systemChanged_();  // the app quit
    EXPECT_FALSE(host_->holds("custom.render-watch"));
}

TEST_F(Runtime, TheMasterSwitchDropsEveryEngineAndItsHold) {
    writeModule("render-watch");
    writeModule("desk-watch", keepAwakeRules, "Desk Watch");
    running_ = {"com.example.Render"};
    // Switch and app are both set before the start, so the hold must come from the start itself,
    // with no systemChanged_ call. The desk module stays off and still gets an engine, because the
    // switch governs the hold and not the engine.
    turnOn("render-watch");
    runtime_->start(false);
    ASSERT_TRUE(host_->holds("custom.render-watch"));

    // The loop is not run in between, so engines and holds must be gone by the time setEnabled()
    // returns.
    registry_.setEnabled(false);
    EXPECT_TRUE(runtime_->engines().empty());
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    registry_.setEnabled(true);
    EXPECT_EQ(slugs(), (std::vector<std::string>{"desk-watch", "render-watch"}));
    EXPECT_TRUE(host_->holds("custom.render-watch"));

    // A removed folder goes the same way.
    fs::remove_all(registry_.modulesDirectory() / "render-watch");
    registry_.rescan();
    EXPECT_EQ(slugs(), (std::vector<std::string>{"desk-watch"}));
    EXPECT_FALSE(host_->holds("custom.render-watch"));
}

TEST_F(Runtime, AValidEditSwapsTheRulesInPlaceAndABrokenOneKeepsThem) {
    writeModule("render-watch", R"([{ "on": "closedFor", "after": 1, "do": [{ "notify": "Closed a minute" }] }])");
    turnOn("render-watch");
    host_->armed = true;
    runtime_->start(false);
    runtime_->closedSessionStarted();
    // 80 seconds pass the one-minute mark once, giving one notification.
    loop_.advance(80);
    ASSERT_EQ(notified_.size(), 1u);
    const auto engine = runtime_->engines().at("render-watch");

    writeModule("render-watch", R"([{ "on": "closedFor", "after": 1, "do": [{ "notify": "Closed one minute" }] }])");
    registry_.rescan();
    EXPECT_EQ(runtime_->engines().at("render-watch"), engine);
    EXPECT_EQ(engine->manifest.rules[0].actions[0].body, "Closed one minute");
    // Another 80 seconds after the edit. Had the edit restarted the closed clock or forgotten the
    // fired mark, the new text would be notified too and the count would be 2.
    loop_.advance(80);
    EXPECT_EQ(notified_.size(), 1u);  // its timed mark stayed

    writeFile(registry_.modulesDirectory() / "render-watch" / "module.json", "{");
    registry_.rescan();
    EXPECT_EQ(runtime_->engines().at("render-watch"), engine);
    EXPECT_EQ(engine->manifest.rules[0].actions[0].body, "Closed one minute");
}

TEST_F(Runtime, AStoppedModuleLosesItsEngineUntilItsFolderChanges) {
    writeModule("render-watch");
    turnOn("render-watch");
    runtime_->start(false);
    // Seven quick starts and ends of the condition, 5 seconds apart, are enough to have the module
    // stopped.
    for (int i = 0; i < 7; ++i) {
        running_ = {"com.example.Render"};
        systemChanged_();
        running_.clear();
        systemChanged_();
        loop_.advance(5);
    }
    EXPECT_TRUE(runtime_->engines().empty());
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    EXPECT_EQ(registry_.status(registry_.entries().at("render-watch")).state, ModuleStatus::State::stopped);
    // Nothing in the folder has changed, so a rescan alone must not bring the engine back. The new
    // name below is a change, and does.
    registry_.rescan();
    EXPECT_TRUE(runtime_->engines().empty());

    writeModule("render-watch", keepAwakeRules, "Render Guard");
    registry_.rescan();
    EXPECT_EQ(slugs(), (std::vector<std::string>{"render-watch"}));
}

TEST_F(Runtime, OnlyAFullWakeIsAWake) {
    writeModule("render-watch");
    turnOn("render-watch");
    runtime_->start(true);
    EXPECT_FALSE(runtime_->engines().at("render-watch")->closedSince);  // not armed: no closed-lid clock
    // The argument tells a full wake from a partial one, and the "wake" rule must stay silent for
    // the partial one.
    runtime_->didWake(false);
    EXPECT_TRUE(notified_.empty());
    runtime_->didWake(true);
    EXPECT_EQ(notified_, (std::vector<std::string>{"render-watch: Awake again"}));
}

TEST_F(Runtime, AModuleAddedWhileArmedWithTheLidClosedStartsItsClosedClock) {
    host_->armed = true;
    runtime_->start(true);
    // Written after the start, so the module missed the start's lid state and its clock depends on
    // lidClosedNow. Compare the first test, where the same reading is not used.
    writeModule("render-watch");
    registry_.rescan();
    EXPECT_TRUE(runtime_->engines().at("render-watch")->closedSince);
}

}  // namespace
