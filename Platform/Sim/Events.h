#pragma once

// Messages from the simulated machine to observers in any process. The
// machine appends them to events.log; each process follows the file through
// the file-event source on one thread of its own and hands each message to its
// subscribers, which pass it on to the queue their API names.

#include "Platform/Dispatch/Executor.h"
#include "Platform/Sim/Machine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Sim {

// Where a platform callback runs (empty: the event thread itself).
using Dispatch::Executor;
using Dispatch::onQueue;
using Dispatch::runOn;

struct Event {
    uint64_t seq = 0;
    uint64_t boot = 0;
    std::string kind;  // "systemPower", "workspace", "interest", "powerSource", "displays", "thermal", ...
    Json data;
};

// A live subscription; destroying it stops delivery (also waits for a
// delivery in progress on another thread).
class Subscription {
public:
    Subscription() = default;
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void cancel();

private:
    friend std::unique_ptr<Subscription> subscribe(std::function<void(const Event&)>);
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Subscribes to the messages the machine posts from now on.
std::unique_ptr<Subscription> subscribe(std::function<void(const Event&)> handler);

// Delivers every message already posted to this process's subscribers now,
// on the calling thread (tests use it instead of waiting).
void deliverPendingEvents();

}  // namespace Sim

namespace Sim {

// Calls `callback` on `executor` for every message of `kind` until destroyed.
class KindObserver {
public:
    KindObserver(std::string kind, Executor executor, std::function<void(const Event&)> callback);
    // Only the messages `accepts` takes, decided on the event thread: the
    // others never reach the executor.
    KindObserver(std::string kind, std::function<bool(const Event&)> accepts, Executor executor,
                 std::function<void(const Event&)> callback);
    ~KindObserver();
    KindObserver(const KindObserver&) = delete;
    KindObserver& operator=(const KindObserver&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<Subscription> subscription_;
};

}  // namespace Sim
