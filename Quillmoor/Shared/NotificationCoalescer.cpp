/*
 * Hands out executors that pass work on to the target, dropping it while earlier work of the same
 * channel still waits. The waiting flag is set under the lock in deliver and cleared by the queued
 * closure.
 */
#include "Quillmoor/Shared/NotificationCoalescer.h"

std::shared_ptr<NotificationCoalescer> NotificationCoalescer::make(Sim::Executor target) {
    return std::shared_ptr<NotificationCoalescer>(new NotificationCoalescer(std::move(target)));
}

Sim::Executor NotificationCoalescer::channel(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        channels_[name];
    }
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    // Holds the coalescer weakly: once it is gone, work given to this executor is dropped.
    return [weak, name](std::function<void()> work) {
        if (auto self = weak.lock()) self->deliver(name, std::move(work));
    };
}

uint64_t NotificationCoalescer::folded(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = channels_.find(name);
    return it == channels_.end() ? 0 : it->second.folded;
}

void NotificationCoalescer::deliver(const std::string& name, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        Channel& channel = channels_[name];
        if (channel.waiting) {
            ++channel.folded;
            return;
        }
        channel.waiting = true;
    }
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    Sim::runOn(target_, [weak, name, work = std::move(work)] {
        // Cleared before the handler runs: a change it does not see any more
        // brings a delivery of its own.
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->channels_[name].waiting = false;
        }
        // Runs outside the lock, so the handler may deliver on the same channel again, and runs
        // even if the coalescer is gone by now.
        work();
    });
}
