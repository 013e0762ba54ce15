#pragma once

// Keeps the latest agent activity while the Agent Status module is on, for
// the status menu's agent row. Main thread only.

#include <functional>
#include <memory>

#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"

class AgentStatusController : public std::enable_shared_from_this<AgentStatusController> {
public:
    static std::shared_ptr<AgentStatusController> make();

    // Called after every change of the latest activity, with `isActive`
    // already reflecting the new state.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // On subscribes to the shared agent activity service (starting its
    // monitor); off unsubscribes, empties the latest activity and reports
    // the change. A repeat of the current state does nothing.
    void setActive(bool active);
    bool isActive() const { return subscription_ != nullptr; }

    // The latest update; empty while off.
    const AgentActivityUpdate& latest() const { return latest_; }
    // The live subscription, present while on.
    const AgentActivitySubscription* subscription() const { return subscription_.get(); }

private:
    AgentStatusController() = default;
    void received(const AgentActivityUpdate& update);

    std::shared_ptr<AgentActivitySubscription> subscription_;
    AgentActivityUpdate latest_ = AgentActivityUpdate::empty();
    std::function<void()> onChange_;
    bool subscribing_ = false;
    bool changedWhileSubscribing_ = false;
};
