/*
 * Hands out executors that pass work on to one target while leaving out deliveries that another
 * makes redundant. A channel keeps the first work of a burst and drops the rest; a sequence keeps
 * the newest work of a kind and cuts its queue back to where that kind stood. Flags, queues and
 * counts share one mutex, which is released before work is posted or run. The closures hold the
 * coalescer weakly: once it is gone, queued sequence work is not run, while a channel delivery
 * already posted still is.
 */
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"

std::shared_ptr<NotificationCoalescer> NotificationCoalescer::make(Dispatch::Executor target) {
    return std::shared_ptr<NotificationCoalescer>(new NotificationCoalescer(std::move(target)));
}

Dispatch::Executor NotificationCoalescer::channel(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        channels_[name];
    }
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    return [weak, name](std::function<void()> work) {
        if (auto self = weak.lock()) self->deliver(name, std::move(work));
    };
}

uint64_t NotificationCoalescer::folded(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Sequence counts have a map of their own because `runSequence` erases the sequence's entry
    // each time it runs.
    if (const auto it = sequenceFolded_.find(name); it != sequenceFolded_.end()) return it->second;
    const auto it = channels_.find(name);
    return it == channels_.end() ? 0 : it->second.folded;
}

Dispatch::Executor NotificationCoalescer::sequence(const std::string& sequence, const std::string& kind) {
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    return [weak, sequence, kind](std::function<void()> work) {
        if (auto self = weak.lock()) self->deliverInSequence(sequence, kind, std::move(work));
    };
}

void NotificationCoalescer::deliverInSequence(const std::string& name, const std::string& kind, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        Sequence& sequence = sequences_[name];
        auto& waiting = sequence.waiting;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->first != kind) continue;
            // With sleep and wake waiting, a new sleep matches at the front, counts 2 and removes
            // both; a new wake would count 1 and leave the sleep in place.
            sequenceFolded_[name] += static_cast<uint64_t>(waiting.end() - it);
            waiting.erase(it, waiting.end());
            break;
        }
        waiting.emplace_back(kind, std::move(work));
        // One posted run drains the whole queue, so later arrivals only join it.
        if (sequence.posted) return;
        sequence.posted = true;
    }
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    Dispatch::runOn(target_, [weak, name] {
        if (auto self = weak.lock()) self->runSequence(name);
    });
}

void NotificationCoalescer::runSequence(const std::string& name) {
    std::vector<std::pair<std::string, std::function<void()>>> taken;
    {
        std::lock_guard lock(mutex_);
        const auto it = sequences_.find(name);
        if (it == sequences_.end()) return;
        // Taken before the handlers run: what arrives meanwhile is a
        // delivery of its own, after these.
        taken = std::move(it->second.waiting);
        // The `posted` flag goes with the entry, so the next arrival posts a new run.
        sequences_.erase(it);
    }
    for (auto& [kind, work] : taken) work();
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
    // The lock is released by now: the closure takes it again, and a target that ran it at once
    // would deadlock.
    std::weak_ptr<NotificationCoalescer> weak = weak_from_this();
    Dispatch::runOn(target_, [weak, name, work = std::move(work)] {
        // Cleared before the handler runs: a change it does not see any more
        // brings a delivery of its own.
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->channels_[name].waiting = false;
        }
        work();
    });
}
