#pragma once

// Internals shared by the dispatch sources; not for use outside Platform/Dispatch.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Dispatch::detail {

struct QueueState;

struct TimerState {
    std::function<void()> work;
    std::uint64_t interval = 0;  // nanoseconds; 0 = one-shot
    std::uint64_t tolerance = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> fired{false};
    std::weak_ptr<QueueState> queue;
};

struct TimerEntry {
    std::uint64_t deadline;  // awake nanoseconds
    std::uint64_t seq;
    std::shared_ptr<TimerState> timer;
};

// What drives the main queue: Qt, a run loop or a test loop.
struct Driver {
    virtual ~Driver() = default;
    // Work or a timer was added (called without the queue's lock, any thread).
    virtual void wake() {}
    std::thread::id thread;
};

struct QueueState {
    std::string label;
    bool isMain = false;

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::vector<TimerEntry> timers;  // a heap, earliest on top
    std::uint64_t nextSeq = 0;
    bool timersChanged = false;
    bool hasCancelled = false;
    bool workerRunning = false;  // serial queues: a thread drains the queue
    int executing = 0;           // items running now
    int blockedWaits = 0;        // of those, how many wait on a semaphore

    // Main queue only.
    std::shared_ptr<Driver> driver;
    bool stopRequested = false;
    int stopCode = 0;

    // With the lock held.
    void pushTimer(std::uint64_t deadline, std::shared_ptr<TimerState> timer);
    void purgeCancelled();
    std::optional<std::uint64_t> earliestDeadline();
    bool hasReady(std::uint64_t now);
    // Takes the next item that may run at `now` (queued work first, then the
    // earliest due timer, rescheduling a repeating one) and counts it as
    // executing. False when nothing is ready.
    bool takeReady(std::uint64_t now, std::function<void()>& job, std::shared_ptr<TimerState>& timer);
};

std::shared_ptr<QueueState> mainState();
// Runs one taken item on the calling thread, marking the queue current.
void runTaken(QueueState& queue, std::function<void()>& job, std::shared_ptr<TimerState>& timer);
// Runs ready items of the main queue on the calling thread, at most `limit`.
std::size_t drainMain(std::size_t limit);
// Binds the main queue to `driver` (nullptr: unbound) and returns the old one.
std::shared_ptr<Driver> bindMain(std::shared_ptr<Driver> driver);
// Live serial queues, for tests that settle them.
std::vector<std::shared_ptr<QueueState>> liveSerialQueues();

}  // namespace Dispatch::detail
