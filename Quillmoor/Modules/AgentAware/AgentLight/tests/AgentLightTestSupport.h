/*
 * A write on a lease is recorded in its helper first and then answered: with nothing if the lease
 * is closed, later if replies are held, otherwise at once through the replaceable answer function.
 */
#pragma once
// Agent Light test pieces: thread builders and a helper whose leases answer
// LED writes from a script, at once or when the test releases them.

#include "AgentMonitor/Model/AgentThread.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightMagSafe.h"
#include "Quillmoor/ModuleFramework/Helper/tests/FakeModuleHelper.h"

#include <deque>
#include <set>

namespace AgentLightTest {

inline AgentThread thread(const std::string& session, AgentActivity activity, double since = 0, bool subagent = false,
                          bool backgroundOnly = false) {
    return AgentThread(AgentProvider::claude, session, std::nullopt, std::nullopt, activity, since, subagent, backgroundOnly);
}

// A failed thread that carries a limit ending an hour after since. The thread is built first
// because the limit refers to its id.
inline AgentThread onLimit(const std::string& session, double since = 0) {
    auto t = thread(session, AgentActivity::stopped(StopReason::failed), since);
    t.limit = AgentLimit(AgentProvider::claude, t.id, "account", since + 3600, AgentLimit::Window::fiveHour, since);
    return t;
}

class FakeLease final : public FakeModuleLease<AgentLightLeasing> {
public:
    explicit FakeLease(class FakeHelper& helper) : helper(helper) {}
    void write(std::int64_t value, Reply reply) override;
    // A plain reference, while the helper keeps its leases alive in a list; a lease must not be
    // written to after the helper is gone.
    FakeHelper& helper;
};

class FakeHelper final : public FakeModuleHelper<AgentLightHelperDriving> {
public:
    FakeHelper() : FakeModuleHelper(agentLightModuleID) {}
    bool leasesAvailable = true;
    // Replies wait for `answerNext` instead of coming at once.
    bool holdReplies = false;
    std::vector<std::int64_t> writes;
    std::deque<std::pair<std::int64_t, AgentLightLeasing::Reply>> pending;
    std::vector<std::shared_ptr<FakeLease>> leases;
    // By default 0 counts as a hand-back and any other value as a colour taken on. A test may put
    // in its own function.
    std::function<std::optional<HelperSettingResult>(std::int64_t)> answer = [](std::int64_t value) {
        return value == 0 ? HelperSettingResult::restored : HelperSettingResult::engaged;
    };

    std::shared_ptr<AgentLightLeasing> openLease() override {
        if (!leasesAvailable) return nullptr;
        leases.push_back(std::make_shared<FakeLease>(*this));
        return leases.back();
    }
    // Needs a pending reply. The entry is removed before the reply runs, so a write made from
    // inside the reply queues up normally.
    void answerNext(std::optional<HelperSettingResult> result) {
        auto [value, reply] = std::move(pending.front());
        pending.pop_front();
        reply(result);
    }
};

inline void FakeLease::write(std::int64_t value, Reply reply) {
    // Recorded before the lease is checked, so even a write on a closed lease shows up here.
    helper.writes.push_back(value);
    if (!open) {
        reply(std::nullopt);
        return;
    }
    if (helper.holdReplies) {
        helper.pending.emplace_back(value, std::move(reply));
        return;
    }
    reply(helper.answer(value));
}

}  // namespace AgentLightTest
