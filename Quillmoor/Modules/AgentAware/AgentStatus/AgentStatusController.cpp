#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusController.h"

std::shared_ptr<AgentStatusController> AgentStatusController::make() {
    return std::shared_ptr<AgentStatusController>(new AgentStatusController());
}

void AgentStatusController::setActive(bool active) {
    if (active) {
        if (subscription) return;
        std::weak_ptr<AgentStatusController> weak = weak_from_this();
        // A running monitor hands over its latest update inside `subscribe`;
        // the change is reported once the token is kept, so that whoever
        // hears it already sees the module as on.
        subscribing_ = true;
        changedWhileSubscribing_ = false;
        auto token = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto self = weak.lock()) self->received(update);
        });
        subscription = std::move(token);
        subscribing_ = false;
        if (changedWhileSubscribing_ && onChange) onChange();
        return;
    }
    if (!subscription) return;
    auto token = std::move(subscription);
    subscription.reset();
    token->cancel();
    latest = AgentActivityUpdate::empty();
    if (onChange) onChange();
}

void AgentStatusController::received(const AgentActivityUpdate& update) {
    // A round already under way when the module went off still calls the
    // handler; it must not bring the old activity back.
    if (!subscription && !subscribing_) return;
    latest = update;
    if (subscribing_) {
        changedWhileSubscribing_ = true;
        return;
    }
    if (onChange) onChange();
}
