#pragma once

// Keeps the latest agent activity while the Agent Status module is on, for
// the status menu's agent row. Main thread only.

#include <functional>
#include <memory>

#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"

class AgentStatusController : public std::enable_shared_from_this<AgentStatusController> {
public:
    static std::shared_ptr<AgentStatusController> make();

    // On subscribes to the shared agent activity service (starting its
    // monitor); off unsubscribes, empties `latest` and reports the change.
    // A repeat of the current state does nothing.
    void setActive(bool active);
    bool isActive() const { return subscription != nullptr; }

    std::shared_ptr<AgentActivitySubscription> subscription;  // present while on
    AgentActivityUpdate latest = AgentActivityUpdate::empty();
    // Called after every change of `latest`, with `subscription` already
    // reflecting the new state.
    std::function<void()> onChange;

private:
    AgentStatusController() = default;
    void received(const AgentActivityUpdate& update);
    bool subscribing_ = false;
    bool changedWhileSubscribing_ = false;
};
