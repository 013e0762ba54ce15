#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusController.h"

std::shared_ptr<AgentStatusController> AgentStatusController::make() {
    return std::shared_ptr<AgentStatusController>(new AgentStatusController());
}

void AgentStatusController::setActive(bool active) {
    if (active) {
        if (subscription_) return;
        std::weak_ptr<AgentStatusController> weak = weak_from_this();
        // A running monitor hands over its latest update inside `subscribe`;
        // the change is reported once the token is kept, so that whoever
        // hears it already sees the module as on.
        subscribing_ = true;
        changedWhileSubscribing_ = false;
        auto token = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto self = weak.lock()) self->received(update);
        });
        subscription_ = std::move(token);
        subscribing_ = false;
        if (changedWhileSubscribing_ && onChange_) onChange_();
        return;
    }
    if (!subscription_) return;
    auto token = std::move(subscription_);
    subscription_.reset();
    token->cancel();
    latest_ = AgentActivityUpdate::empty();
    if (onChange_) onChange_();
}

void AgentStatusController::received(const AgentActivityUpdate& update) {
    // A round already under way when the module went off still calls the
    // handler; it must not bring the old activity back.
    if (!subscription_ && !subscribing_) return;
    latest_ = update;
    if (subscribing_) {
        changedWhileSubscribing_ = true;
        return;
    }
    if (onChange_) onChange_();
}
