// The session-ending path against a real hub: the refusal inside the
// pre-ending pass and the deferral while the core's bracket is open.
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/SessionEndingPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The least of the arming core: an armed flag, the bracket, the disarm routine.
struct MiniCore {
    // Filled in by the test after the runtime exists: the hub needs its runtimes when it is built,
    // and the runtime needs a reference to this core.
    std::unique_ptr<ModuleRuntimeHub> hub;
    bool armed = false;
    std::vector<std::function<void()>> mainQueue;
    std::vector<std::string> log;

    void arm() {
        hub->beginCoreTransition();
        armed = true;
        // Delivered while the bracket is open, after the flag is set, so a runtime that reacts
        // here finds the core armed and in transition.
        hub->receive({SessionEventKind::armedIn(ArmSessionMode::persistent)});
        hub->endCoreTransition();
    }
    bool disarm(const ArmEndReason& reason) {
        hub->beginCoreTransition();
        auto ending = SessionEndReason::from(reason);
        // The hooks run while armed is still true. A hook that asks for an ending would otherwise
        // start a second disarm, which would run the hooks again, and so on; the path's isEnding
        // check stops that.
        hub->runPreEndingHooks(ending);
        armed = false;
        hub->receive({SessionEventKind::disarmed(ending)});
        hub->endCoreTransition();
        return true;
    }
    // The host lid handler: the lid event inside a core transition.
    void lidClosed() {
        hub->beginCoreTransition();
        hub->post(ModuleRuntimeHub::Event::lid(true, armed, false));
        hub->endCoreTransition();
    }
    SessionEndingPath path() {
        SessionEndingPath p;
        p.isArmed = [this] { return armed; };
        p.isPaused = [] { return false; };
        // During the hooks both this and isInCoreTransition are true. The path checks this one
        // first, so the request is refused for good and not parked for later.
        p.isEnding = [this] { return hub->isRunningPreEndingHooks(); };
        p.disarm = [this](const ArmEndReason& r) { return disarm(r); };
        p.endPaused = [](const ArmEndReason&) { return true; };
        p.isInCoreTransition = [this] { return hub->isInCoreTransition(); };
        p.later = [this](std::function<void()> job) { mainQueue.push_back(std::move(job)); };
        p.log = [this](const std::string& line) { log.push_back(line); };
        return p;
    }
};

// Ends the session when the lid closes, and tries again from its pre-ending hook.
struct EndsOnLidClose : ModuleRuntime {
    MiniCore& core;
    std::vector<std::string> seen;
    explicit EndsOnLidClose(MiniCore& core) : core(core) {}
    void lidChanged(bool closed, bool, bool) override {
        // The path is a temporary that is gone after this statement, so a deferred request has to
        // carry all it needs into the queue.
        if (closed) seen.push_back(sessionEndingOutcomeName(core.path().run(ArmEndReason::of(ArmEndReason::Case::sleepTimer),
                                                                          [this] { seen.push_back("completed"); })));
    }
    void sessionWillEnd(const SessionEndReason&) override {
        seen.push_back("willEnd " + sessionEndingOutcomeName(core.path().run(ArmEndReason::idle(5))));
    }
    void sessionEnded(const SessionEndReason& r) override { seen.push_back("ended " + r.description()); }
};

TEST(SessionEndingFlow, DeferredInsideTheBracketThenDisarmsOnTheNextTurn) {
    MiniCore core;
    std::shared_ptr<EndsOnLidClose> runtime = std::make_shared<EndsOnLidClose>(core);
    core.hub = std::make_unique<ModuleRuntimeHub>(std::vector<std::shared_ptr<ModuleRuntime>>{runtime},
                                                  [] { return false; }, [](const std::string&) {}, [] { return 0.0; });
    core.hub->start(false);
    core.arm();
    core.lidClosed();
    // Only the outcome is recorded: the request came from inside the lid bracket, so neither the
    // disarm nor the completion has run.
    EXPECT_EQ(runtime->seen, (std::vector<std::string>{"deferred"}));
    EXPECT_TRUE(core.armed);
    ASSERT_EQ(core.mainQueue.size(), 1u);

    // Taken out before it runs, since a job that is deferred again adds itself to the same queue.
    auto job = core.mainQueue[0];
    core.mainQueue.clear();
    job();
    EXPECT_FALSE(core.armed);
    // The order follows disarm: the hook is refused while the session still stands, the disarmed
    // event brings the ended entry, and the completion runs last, after disarm has returned true.
    EXPECT_EQ(runtime->seen, (std::vector<std::string>{"deferred", "willEnd refused", "ended sleepTimer", "completed"}));
    // The disarming line comes before the refusal because the path logs it before calling disarm,
    // whose hooks make the second request.
    EXPECT_EQ(core.log, (std::vector<std::string>{
                            "session ending path (sleepTimer): deferred until the core's handling finishes",
                            "session ending path (sleepTimer): disarming toward sleep",
                            "session ending path (idle 5): refused inside a pre-ending hook"}));
    EXPECT_FALSE(core.hub->isInCoreTransition());
}

}  // namespace
