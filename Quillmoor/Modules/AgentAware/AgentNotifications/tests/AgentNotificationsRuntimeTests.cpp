// The Agent Notifications runtime with a fake agent monitor and a recording
// controller environment: the switch read silently at start and followed on
// its own changes only, and the clicks it takes from the hub.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsRuntime.h"
#include "Quillmoor/Modules/AgentAware/tests/AgentAwareFixture.h"

using namespace AgentAwareTest;

namespace {

// Puts a real runtime and controller on top of the fake agent service. The controller's effects
// are lambdas that append to the vectors below, so a test reads what was delivered, withdrawn or
// revealed as lists of ids.
class AgentNotificationsRuntimeTest : public AgentAwareFixture {
protected:
    void SetUp() override {
        // Has to come first, since the agents object used below belongs to the base fixture.
        AgentAwareFixture::SetUp();
        defaults = Preferences::Defaults::standard();
        AgentNotificationsController::Environment recording;
        recording.deliver = [this](const AgentNotificationsController::Content& c) { delivered.push_back(c.identifier); };
        recording.withdraw = [this](const std::string& id) { withdrawn.push_back(id); };
        // Never in front, so no wait in these tests is silenced for that reason.
        recording.agentAppIsInFront = [](const AgentThread&) { return false; };
        recording.revealAgentApp = [this](const AgentThread& t, const std::string&) { revealed.push_back(t.id); };
        AgentNotificationsRuntime::Environment environment;
        environment.defaults = defaults;
        // The controller shares the runtime's defaults object, so both see the values a test
        // stores.
        environment.controller = AgentNotificationsController::make(agents->service, defaults, recording);
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        runtime = AgentNotificationsRuntime::make(environment);
    }
    // The recording lambdas hold this fixture and write to vectors declared after runtime. Those
    // vectors are destroyed before it, so the runtime is let go here and not left to the
    // destructor.
    void releaseController() override { runtime.reset(); }
    void set(const char* key, bool value) {
        defaults->set(key, value);
        // Runs whatever the change has queued before the test looks at the result.
        loop->runUntilIdle();
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<AgentNotificationsRuntime> runtime;
    std::vector<std::string> lines, delivered, withdrawn, revealed;
};

TEST_F(AgentNotificationsRuntimeTest, TheSwitchIsFollowedAndOtherPreferencesAreIgnored) {
    runtime->start(false);
    EXPECT_FALSE(runtime->isSubscribed()) << "off when missing";
    // With the switch off, starting the runtime leaves the count of the fake agents at zero.
    EXPECT_EQ(agents->made, 0);

    // The rows build on each other: each starts from the state the previous one left, so their
    // order matters. Comparing the whole log catches a repeated line as well as a missing one, as
    // when true is stored over true.
    const struct {
        const char* name;
        const char* key;
        bool value;
        bool subscribed;
        std::vector<std::string> lines;  // the lines so far
    } steps[] = {
        {"its sound setting", "agentNotificationsSound", false, false, {}},
        {"switched on", "agentNotificationsEnabled", true, true, {"agent notifications: module on"}},
        {"another module's switch", "agentStatusEnabled", true, true, {"agent notifications: module on"}},
        {"the same value stored again", "agentNotificationsEnabled", true, true, {"agent notifications: module on"}},
        {"switched off", "agentNotificationsEnabled", false, false,
         {"agent notifications: module on", "agent notifications: module off"}},
        {"another module's switch again", "agentStatusEnabled", false, false,
         {"agent notifications: module on", "agent notifications: module off"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        set(step.key, step.value);
        EXPECT_EQ(runtime->isSubscribed(), step.subscribed);
        // The handler count is checked beside the flag, because a subscription made twice or left
        // behind would not show in isSubscribed.
        EXPECT_EQ(agents->service->handlers.size(), step.subscribed ? 1u : 0u);
        EXPECT_EQ(lines, step.lines);
    }
}

TEST_F(AgentNotificationsRuntimeTest, OnAtStartSubscribesSilentlyAndTakesOnlyItsOwnClicks) {
    defaults->set("agentNotificationsEnabled", true);
    runtime->start(false);
    // A second start must not subscribe again; the handler count below stays at 1.
    runtime->start(false);
    ASSERT_TRUE(runtime->isSubscribed());
    EXPECT_EQ(agents->service->handlers.size(), 1u);
    EXPECT_TRUE(lines.empty()) << "the start reads the switch without a change";

    // The first snapshot is only recorded, so the agent has to be seen running before its wait can
    // notify.
    publish({thread("a", AgentActivity::running(), 0)});
    publish({thread("a", AgentActivity::waiting(WaitReason::approval), 1)});
    // Stops the test on failure, as delivered[0] is read below.
    ASSERT_EQ(delivered, std::vector<std::string>{"com.orvane.quillmoor.agentNotifications.1"});

    const nlohmann::json userInfo = {{"threadIds", {"claude:a"}}};
    // The identifier and the thread ids are the module's own here, so the category alone decides
    // that the click is refused.
    EXPECT_FALSE(runtime->handleNotificationResponse(
        {Notifications::defaultActionIdentifier, "com.orvane.quillmoor.bagCheck", delivered[0], userInfo}))
        << "another category is left to the other modules";
    EXPECT_TRUE(runtime->handleNotificationResponse(
        {Notifications::defaultActionIdentifier, "com.orvane.quillmoor.agentNotifications", delivered[0], userInfo}));
    // One entry after two clicks shows that the refused one revealed nothing.
    EXPECT_EQ(revealed, std::vector<std::string>{"claude:a"});

    set("agentNotificationsEnabled", false);
    // Switching off withdraws the alert that still stands, although its agent is still waiting.
    EXPECT_EQ(withdrawn, std::vector<std::string>{delivered[0]});
}

}  // namespace
