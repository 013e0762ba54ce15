#pragma once

// Folds a burst of one notification into one delivery, as the system folds
// its screen and power-source notifications: while a delivery of a channel
// waits to run, another one of that channel is dropped, since the waiting
// one rescans the latest state when it runs. At most one delivery per
// channel ever waits, so no burst grows the queue behind it.
//
// Only for observers whose handler reads the state afresh and ignores what
// the message carried; each observer gets a channel of its own.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Sim/Events.h"

class NotificationCoalescer : public std::enable_shared_from_this<NotificationCoalescer> {
public:
    // Deliveries go on to `target` (the main queue's executor).
    static std::shared_ptr<NotificationCoalescer> make(Sim::Executor target);

    // The executor one observer delivers through.
    Sim::Executor channel(const std::string& name);

    // Deliveries dropped so far because one of the same channel was waiting.
    uint64_t folded(const std::string& name) const;

private:
    explicit NotificationCoalescer(Sim::Executor target) : target_(std::move(target)) {}
    void deliver(const std::string& name, std::function<void()> work);

    struct Channel {
        bool waiting = false;
        uint64_t folded = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Channel> channels_;
    Sim::Executor target_;
};
