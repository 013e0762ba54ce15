#pragma once

// Folds a burst of one notification into one delivery, as the system folds
// its screen and power-source notifications: while a delivery of a channel
// waits to run, another one of that channel is dropped, since the waiting
// one rescans the latest state when it runs. At most one delivery per
// channel ever waits, so no burst grows the queue behind it.
//
// Only for observers whose handler reads the state afresh and ignores what
// the message carried; each observer gets a channel of its own.
//
// Messages that come in a sequence (sleep then wake, mount then unmount of
// one volume) share a sequence instead: deliveries of its kinds wait in
// order, and a new one of a kind already waiting replaces that one and what
// came after it, which the new one supersedes. So the handlers still see the
// kinds in the order the Mac sent them and the latest one last, but no more
// deliveries wait than the sequence has kinds, however fast the Mac cycles.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Executor.h"

class NotificationCoalescer : public std::enable_shared_from_this<NotificationCoalescer> {
public:
    // Deliveries go on to `target` (the main queue's executor).
    static std::shared_ptr<NotificationCoalescer> make(Dispatch::Executor target);

    // The executor one observer delivers through.
    Dispatch::Executor channel(const std::string& name);

    // The executor of one kind of message of the sequence `sequence`.
    Dispatch::Executor sequence(const std::string& sequence, const std::string& kind);
    // Runs `work` as a delivery of `kind` in `sequence` (for a handler that
    // learns the sequence from the message, on the thread that delivers the
    // messages in order).
    void deliverInSequence(const std::string& sequence, const std::string& kind, std::function<void()> work);

    // Deliveries dropped so far because one of the same channel was waiting
    // (or superseded in the sequence of that name).
    uint64_t folded(const std::string& name) const;

private:
    explicit NotificationCoalescer(Dispatch::Executor target) : target_(std::move(target)) {}
    void deliver(const std::string& name, std::function<void()> work);

    void runSequence(const std::string& name);

    struct Channel {
        bool waiting = false;
        uint64_t folded = 0;
    };
    struct Sequence {
        std::vector<std::pair<std::string, std::function<void()>>> waiting;  // kind, work
        bool posted = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Channel> channels_;
    std::map<std::string, Sequence> sequences_;
    std::map<std::string, uint64_t> sequenceFolded_;
    Dispatch::Executor target_;
};
