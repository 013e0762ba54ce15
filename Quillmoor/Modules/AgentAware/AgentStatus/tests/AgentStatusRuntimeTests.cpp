// The Agent Status runtime with a recording environment and a fake agent
// monitor: the switch read at start and followed on its own changes only,
// the host told after every change of the activity, and the row's texts and
// clicks from the latest threads.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRuntime.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"

using namespace AgentAwareTest;

namespace {

class AgentStatusRuntimeTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        AgentAwareFixture::SetUp();
        // The runtime gets this same object, so what a test writes is what the runtime reads.
        // Nothing is subscribed yet: `make` alone does not start it.
        defaults = Preferences::Defaults::standard();
        AgentStatusRuntime::Environment environment;
        environment.defaults = defaults;
        environment.activityChanged = [this] { ++refreshes; };
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        runtime = AgentStatusRuntime::make(environment);
    }
    // Drops the test's own reference to the runtime when the base fixture asks for it.
    void releaseController() override { runtime.reset(); }
    // Runs the loop after the write, so the runtime's watcher has had its turn before the test
    // looks at the result.
    void set(const char* key, bool value) {
        defaults->set(key, value);
        loop->runUntilIdle();
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<AgentStatusRuntime> runtime;
    std::vector<std::string> lines;
    int refreshes = 0;
};

// The steps build on each other, each starting from the state the one before left. Steps with no
// line leave the switch's value as it was, either by writing another key or by storing the same
// value, and must neither log nor resubscribe.
TEST_F(AgentStatusRuntimeTest, OnlyAChangeOfTheSwitchSubscribesOrUnsubscribes) {
    runtime->start(false);
    ASSERT_FALSE(runtime->isActive());
    EXPECT_FALSE(agents->last) << "off at start runs no monitor";
    EXPECT_TRUE(lines.empty());

    const struct {
        const char* name;
        const char* key;
        bool value;
        bool active;
        const char* line;  // nullptr: no line, and the subscription is the one before
    } steps[] = {
        {"switched on", "agentStatusEnabled", true, true, "agent status: module on"},
        {"an unrelated preference", "lidCloseSoundEnabled", true, true, nullptr},
        {"the same value stored again", "agentStatusEnabled", true, true, nullptr},
        {"switched off", "agentStatusEnabled", false, false, "agent status: module off"},
        {"another unrelated preference", "keepAwakeEnabled", true, false, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept to compare by address: the same pointer afterwards means the subscription was not
        // replaced by a new one.
        const auto before = runtime->subscription();
        const size_t logged = lines.size();
        set(step.key, step.value);
        EXPECT_EQ(runtime->isActive(), step.active);
        // A monitor exists exactly while the module is on, as it is the service's only subscriber
        // here.
        EXPECT_EQ(agents->service->monitor != nullptr, step.active);
        if (step.line) {
            ASSERT_EQ(lines.size(), logged + 1);
            EXPECT_EQ(lines.back(), step.line);
        } else {
            EXPECT_EQ(lines.size(), logged);
            EXPECT_EQ(runtime->subscription(), before);
        }
    }
}

// The stored value alone does nothing until `start`. The second call must add neither a monitor
// nor a log line, so one of each is expected after two starts.
TEST_F(AgentStatusRuntimeTest, StartAppliesTheStoredSwitchOnce) {
    defaults->set("agentStatusEnabled", true);
    EXPECT_FALSE(runtime->isActive()) << "nothing before the hub starts it";
    runtime->start(true);
    runtime->start(true);
    EXPECT_TRUE(runtime->isActive());
    EXPECT_EQ(agents->made, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"agent status: module on"});
}

// Two threads are published under a stored choice of `codex`. Both stay in `threads`, but only the
// running Codex one is counted, giving "1 Working"; the waiting one is filtered out of the row,
// not out of the runtime.
TEST_F(AgentStatusRuntimeTest, TheHostHearsEveryChangeAndTheRowReadsTheLatestThreads) {
    defaults->set("agentStatusEnabled", true);
    defaults->set("agentStatusProviders", "codex");
    runtime->start(false);
    publish({thread("a", AgentActivity::waiting(WaitReason::approval), now()),
             thread("b", AgentActivity::running(), now(), AgentProvider::codex)});
    // One publish gives one refresh; subscribing reported nothing by itself.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(runtime->threads().size(), 2u);
    EXPECT_EQ(runtime->presentation(now()).title, "1 Working") << "the stored provider choice filters the row";

    // No thread has this id, so the lookup falls through to the log line instead of bringing an
    // application forward.
    runtime->reveal("claude:gone");
    EXPECT_EQ(lines.back(), "agent status: the clicked agent is gone");

    set("agentStatusEnabled", false);
    // Emptying the threads counts as a change of its own: one refresh from the publish and one
    // from the switch-off.
    EXPECT_EQ(refreshes, 2) << "off empties the row at once";
    EXPECT_TRUE(runtime->threads().empty());
}

}  // namespace
