#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/UserModules/CustomModulesRuntime.h"
#include "Quillmoor/Modules/UserModules/tests/CustomModuleFakes.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace fs = std::filesystem;

namespace {

const char* keepAwakeRules = R"([{ "keepAwakeWhile": { "appRunning": "apps" } },
  { "on": "wake", "do": [{ "notify": "Awake again" }] }])";
const char* closedMinuteRules = R"([{ "on": "closedFor", "after": 1, "do": [{ "notify": "Closed a minute" }] }])";

// The runtime over a real registry in a temporary kit, a fake host and a Mac
// whose running apps the test sets.
class Runtime : public ::testing::Test {
protected:
    Runtime() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")), registry_(home_.root() / "Modules", defaults_) {
        fs::create_directories(registry_.modulesDirectory());
        makeRuntime();
    }
    // A new run over the same registry, host and folder.
    void makeRuntime() {
        runtime_.reset();
        CustomModulesRuntime::Environment env;
        env.defaults = defaults_;
        env.world.runningBundleIDs = [this] { return running_; };
        env.world.now = [] { return Time::now(); };
        env.world.calendar = [] { return Foundation::Calendar("UTC"); };
        env.world.notify = [this](const std::string& id, const std::string&, const std::string& body) {
            notified_.push_back(id + ": " + body);
        };
        env.world.log = [](const std::string&) {};
        env.machine = [](std::weak_ptr<ModuleHost>) {
            CustomModuleMachine machine;
            machine.powerSourceType = [] { return std::string("AC Power"); };
            return machine;
        };
        env.startRegistry = [](CustomModuleRegistry& registry) { registry.rescan(); };
        env.observeSystem = [this](std::function<void()> changed) -> std::shared_ptr<void> {
            systemChanged_ = std::move(changed);
            return nullptr;
        };
        env.lidClosedNow = [](ModuleHost&) { return std::optional<bool>(true); };
        runtime_ = CustomModulesRuntime::make(host_, registry_, env);
    }
    void writeModule(const std::string& slug, const std::string& rules = keepAwakeRules, const std::string& name = "Render Watch") {
        std::string json = moduleJSON(slug, rules);
        json.replace(json.find("Render Watch"), 12, name);
        writeFile(registry_.modulesDirectory() / slug / "module.json", json);
        writeFile(registry_.modulesDirectory() / slug / "icon.txt", Canvas::good().text());
    }
    void turnOn(const std::string& slug, bool on = true) {
        defaults_->set("customModule." + slug + ".enabled", on);
        loop_.runUntilIdle();
    }
    // Whether the module's engine runs, by its keep-awake hold: the module is
    // on and its app runs, so a running engine holds the Mac awake.
    bool runs(const std::string& slug) {
        turnOn(slug);
        running_ = {"com.example.Render"};
        if (systemChanged_) systemChanged_();
        return host_->holds("custom." + slug);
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
    writeFile(registry_.modulesDirectory() / "broken" / "module.json", "{");
    registry_.rescan();
    EXPECT_FALSE(runs("render-watch"));  // a change before the start builds nothing

    runtime_->start(false);
    EXPECT_TRUE(host_->holds("custom.render-watch"));  // held under the module's own owner
}

TEST_F(Runtime, AModuleAddedLaterStartsItsClosedClockOnlyWhenArmedWithTheLidClosedSinceTheStart) {
    struct Case {
        const char* name;
        bool lidClosedAtStart;
        bool armed;
        bool fires;
    };
    const std::vector<Case> cases = {
        {"armed, lid closed", true, true, true},
        {"the lid was open at the start", false, true, false},
        {"not armed", true, false, false},
    };
    turnOn("render-watch");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(registry_.modulesDirectory() / "render-watch");
        registry_.rescan();
        makeRuntime();
        notified_.clear();
        host_->armed = c.armed;
        runtime_->start(c.lidClosedAtStart);
        writeModule("render-watch", closedMinuteRules);
        registry_.rescan();
        loop_.advance(80);
        EXPECT_EQ(notified_.size(), c.fires ? 1u : 0u);
    }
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
    runtime_->didWake(true);
    ASSERT_EQ(notified_.size(), 1u);
    turnOn("render-watch", false);
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    turnOn("render-watch");
    EXPECT_TRUE(host_->holds("custom.render-watch"));
    // The same engine: its one-a-minute spacing of notices still holds.
    runtime_->didWake(true);
    EXPECT_EQ(notified_.size(), 1u);

    running_.clear();
    systemChanged_();  // the app quit
    EXPECT_FALSE(host_->holds("custom.render-watch"));
}

TEST_F(Runtime, TheMasterSwitchDropsEveryEngineAndItsHold) {
    writeModule("render-watch");
    writeModule("desk-watch", keepAwakeRules, "Desk Watch");
    running_ = {"com.example.Render"};
    turnOn("render-watch");
    runtime_->start(false);
    ASSERT_TRUE(host_->holds("custom.render-watch"));

    registry_.setEnabled(false);
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    EXPECT_FALSE(runs("desk-watch"));
    registry_.setEnabled(true);
    EXPECT_TRUE(host_->holds("custom.render-watch"));
    EXPECT_TRUE(host_->holds("custom.desk-watch"));

    // A removed folder goes the same way.
    fs::remove_all(registry_.modulesDirectory() / "render-watch");
    registry_.rescan();
    EXPECT_FALSE(runs("render-watch"));
    EXPECT_TRUE(host_->holds("custom.desk-watch"));
}

TEST_F(Runtime, AValidEditSwapsTheRulesInPlaceAndABrokenOneKeepsThem) {
    writeModule("render-watch", closedMinuteRules);
    turnOn("render-watch");
    host_->armed = true;
    runtime_->start(false);
    runtime_->closedSessionStarted();
    loop_.advance(80);
    ASSERT_EQ(notified_, (std::vector<std::string>{"render-watch: Closed a minute"}));
    const auto nextStretch = [this] {
        runtime_->closedSessionEnded(SessionEndReason{});
        runtime_->closedSessionStarted();
        loop_.advance(80);
    };

    writeModule("render-watch", R"([{ "on": "closedFor", "after": 1, "do": [{ "notify": "Closed one minute" }] },
      { "on": "closedFor", "after": 3, "do": [{ "notify": "Closed three minutes" }] }])");
    registry_.rescan();
    loop_.advance(120);
    // The engine was kept: its first rule's mark stayed, and the new rule
    // counts from this stretch's start (a new engine would have no clock).
    EXPECT_EQ(notified_, (std::vector<std::string>{"render-watch: Closed a minute", "render-watch: Closed three minutes"}));
    nextStretch();
    EXPECT_EQ(notified_.back(), "render-watch: Closed one minute");

    writeFile(registry_.modulesDirectory() / "render-watch" / "module.json", "{");
    registry_.rescan();
    nextStretch();
    EXPECT_EQ(notified_.size(), 4u);
    EXPECT_EQ(notified_.back(), "render-watch: Closed one minute");
}

TEST_F(Runtime, AStoppedModuleLosesItsEngineUntilItsFolderChanges) {
    writeModule("render-watch");
    turnOn("render-watch");
    runtime_->start(false);
    for (int i = 0; i < 7; ++i) {
        running_ = {"com.example.Render"};
        systemChanged_();
        running_.clear();
        systemChanged_();
        loop_.advance(5);
    }
    EXPECT_FALSE(host_->holds("custom.render-watch"));
    EXPECT_EQ(registry_.status(registry_.entries().at("render-watch")).state, ModuleStatus::State::stopped);
    EXPECT_FALSE(runs("render-watch"));
    registry_.rescan();
    EXPECT_FALSE(runs("render-watch"));

    writeModule("render-watch", keepAwakeRules, "Render Guard");
    registry_.rescan();
    EXPECT_TRUE(host_->holds("custom.render-watch"));
}

TEST_F(Runtime, OnlyAFullWakeIsAWake) {
    writeModule("render-watch");
    turnOn("render-watch");
    runtime_->start(true);
    runtime_->didWake(false);
    EXPECT_TRUE(notified_.empty());
    runtime_->didWake(true);
    EXPECT_EQ(notified_, (std::vector<std::string>{"render-watch: Awake again"}));
}

TEST_F(Runtime, OnlyTheModulesOwnKeysAndTheMasterSwitchRefreshItsEngines) {
    writeModule("render-watch");
    runtime_->start(false);
    turnOn("render-watch");
    ASSERT_FALSE(host_->holds("custom.render-watch"));
    // The app launches unannounced: only a refresh would see it.
    running_ = {"com.example.Render"};

    defaults_->set("lowBatteryDisarm", false);
    loop_.runUntilIdle();
    EXPECT_FALSE(host_->holds("custom.render-watch")) << "another key's change is no refresh";

    defaults_->set("customModule.render-watch.value.apps", Preferences::Array{"com.example.Render", "com.example.Cut"});
    loop_.runUntilIdle();
    EXPECT_TRUE(host_->holds("custom.render-watch")) << "its value";

    // The master switch written by another program, not through the registry.
    defaults_->set(CustomModuleRegistry::enabledKey, false);
    loop_.runUntilIdle();
    EXPECT_FALSE(host_->holds("custom.render-watch")) << "the master switch";
    defaults_->set(CustomModuleRegistry::enabledKey, true);
    loop_.runUntilIdle();
    EXPECT_TRUE(host_->holds("custom.render-watch"));

    // A module that came later is followed by its keys too.
    writeModule("desk-watch", keepAwakeRules, "Desk Watch");
    writeFile(registry_.modulesDirectory() / "desk-watch" / "icon.txt", Canvas::narrow().text());
    registry_.rescan();
    ASSERT_TRUE(registry_.entries().count("desk-watch"));
    turnOn("desk-watch");
    EXPECT_TRUE(host_->holds("custom.desk-watch"));
    turnOn("desk-watch", false);
    EXPECT_FALSE(host_->holds("custom.desk-watch"));
}

}  // namespace
