/*
 * Runs queued work, timers and semaphores on standard threads and the current clock. Each queue
 * has a QueueState whose mutex guards its jobs, a heap of timers and its counters; an item is
 * taken under that lock and run with the lock released. A serial queue gets a detached worker
 * thread when work arrives, and the worker ends once no job or timer is left. The main queue has
 * no worker: the thread of its bound driver empties it, through runMainLoop or through TestLoop,
 * which also installs a virtual clock and moves it from deadline to deadline.
 */
#include "Platform/Dispatch/Dispatch.h"

#include "Platform/Dispatch/QueueState.h"
#include "Platform/Foundation/Instrumented.h"
#include "Platform/Time/Clock.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <unistd.h>

namespace Dispatch {

namespace detail {

namespace {

// The queue whose item this thread is running, or null outside such work. runTaken sets and
// restores it; isCurrent and BlockedMark read it.
thread_local QueueState* currentQueue = nullptr;

// The standard heap functions keep the largest element in front, so the comparison is reversed to
// put the earliest deadline there. On equal deadlines the lower seq, the timer pushed first, goes
// first.
struct Later {
    bool operator()(const TimerEntry& a, const TimerEntry& b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
    }
};

// Guards serialRegistry(), whose weak pointers let the queues be listed without keeping them
// alive.
std::mutex registryMutex;
std::vector<std::weak_ptr<QueueState>>& serialRegistry() {
    static auto* queues = new std::vector<std::weak_ptr<QueueState>>();  // kept through exit
    return *queues;
}

void serialWorker(std::shared_ptr<QueueState> queue);

// With the queue's lock held: runs one item that is due, if any, releasing
// the lock while it runs.
bool runOneDue(QueueState& queue, std::unique_lock<std::mutex>& lock, std::uint64_t now) {
    std::function<void()> job;
    std::shared_ptr<TimerState> timer;
    if (!queue.takeReady(now, job, timer)) return false;
    // The work may post to this same queue, and runTaken locks the mutex again at its end, so
    // holding the lock here would deadlock.
    lock.unlock();
    runTaken(queue, job, timer);
    lock.lock();
    return true;
}

// Adds work or a timer under the queue's lock; then, with the lock released,
// starts a worker for an idle serial queue or wakes the main queue's driver.
template <class Add>
void addAndKick(const std::shared_ptr<QueueState>& queue, Add add) {
    bool start = false;
    std::shared_ptr<Driver> driver;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        add(*queue);
        // Reaches a worker or main loop that is waiting for a later deadline.
        queue->cv.notify_all();
        if (queue->isMain) {
            driver = queue->driver;
        } else if (!queue->workerRunning) {
            // Claimed under the lock, so two threads adding at the same moment start one worker
            // between them.
            queue->workerRunning = true;
            start = true;
        }
    }
    // The thread receives its own shared pointer, which keeps the queue alive until its work is
    // done.
    if (start) std::thread(serialWorker, queue).detach();
    if (driver) driver->wake();
}

void serialWorker(std::shared_ptr<QueueState> queue) {
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        // Fetched on every pass because setClock can replace the clock while the worker lives.
        auto clock = Time::clock();
        const std::uint64_t now = clock->awakeNanos();
        if (runOneDue(*queue, lock, now)) continue;
        const auto next = queue->earliestDeadline();
        if (!next) {
            // The lock has been held since the queue was found empty. New work was therefore
            // either seen already or will find the flag false and start another worker.
            queue->workerRunning = false;
            return;
        }
        // Cleared under the lock just before waiting, so a timer added or cancelled during the
        // wait sets it again and the deadline is recomputed.
        queue->timersChanged = false;
        clock->waitUntil(lock, queue->cv, *next,
                         [&] { return !queue->jobs.empty() || queue->timersChanged; });
    }
}

}  // namespace

// Needs the queue's lock. The sequence number records the order of pushing, which breaks ties
// between equal deadlines.
void QueueState::pushTimer(std::uint64_t deadline, std::shared_ptr<TimerState> timer) {
    timers.push_back(TimerEntry{deadline, nextSeq++, std::move(timer)});
    std::push_heap(timers.begin(), timers.end(), Later{});
    timersChanged = true;
}

void QueueState::purgeCancelled() {
    // Removing entries from the middle breaks the heap order, so the heap is rebuilt after the
    // sweep.
    if (hasCancelled) {
        std::erase_if(timers, [](const TimerEntry& e) { return e.timer->cancelled.load(); });
        std::make_heap(timers.begin(), timers.end(), Later{});
        hasCancelled = false;
    }
    // Timer::cancel marks the timer before it takes the queue's lock, so a cancelled timer can be
    // in front while hasCancelled is still false.
    while (!timers.empty() && timers.front().timer->cancelled.load()) {
        std::pop_heap(timers.begin(), timers.end(), Later{});
        timers.pop_back();
    }
}

// Needs the queue's lock, as it also removes cancelled timers and so changes the heap.
std::optional<std::uint64_t> QueueState::earliestDeadline() {
    purgeCancelled();
    if (timers.empty()) return std::nullopt;
    return timers.front().deadline;
}

bool QueueState::hasReady(std::uint64_t now) {
    if (!jobs.empty()) return true;
    const auto next = earliestDeadline();
    return next && *next <= now;
}

// Needs the queue's lock. Plain jobs go before timers, even overdue ones. A true result has raised
// `executing`, so the caller must follow with runTaken, which lowers it again.
bool QueueState::takeReady(std::uint64_t now, std::function<void()>& job, std::shared_ptr<TimerState>& timer) {
    if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
        ++executing;
        return true;
    }
    const auto next = earliestDeadline();
    if (!next || *next > now) return false;
    std::pop_heap(timers.begin(), timers.end(), Later{});
    TimerEntry entry = std::move(timers.back());
    timers.pop_back();
    if (entry.timer->interval > 0) {
        // Stay on the grid; skip fires that were missed entirely.
        const std::uint64_t interval = entry.timer->interval;
        // With a deadline of 100, an interval of 10 and now at 135, missed is 3 and the next
        // deadline is 140: one late fire stands for those at 100, 110, 120 and 130. When now is
        // exactly 100, missed is 0 and the next is 110.
        const std::uint64_t missed = (now - entry.deadline) / interval;
        pushTimer(entry.deadline + (missed + 1) * interval, entry.timer);
    } else {
        // Set when the timer is taken, so isValid() is already false while a one-shot timer's work
        // runs.
        entry.timer->fired = true;
    }
    timer = std::move(entry.timer);
    ++executing;
    return true;
}

std::shared_ptr<QueueState> mainState() {
    // Kept through exit, like the queues that may still post to it.
    static const auto* state = new std::shared_ptr<QueueState>([] {
        auto s = std::make_shared<QueueState>();
        s->label = "main";
        s->isMain = true;
        return s;
    }());
    return *state;
}

// Call without the queue's lock, after takeReady or after raising `executing` by hand.
void runTaken(QueueState& queue, std::function<void()>& job, std::shared_ptr<TimerState>& timer) {
    // Items can nest on one thread, as when sync runs another queue's work inline, so the outer
    // queue is put back afterwards.
    QueueState* outer = currentQueue;
    currentQueue = &queue;
    if (job) {
        job();
        job = nullptr;  // release captures before the queue counts the item done
    } else if (timer && !timer->cancelled.load()) {
        timer->work();
    }
    // Released before the lock is taken, because destroying the work can destroy a captured Timer,
    // whose cancel() locks the queue it belongs to.
    timer.reset();
    currentQueue = outer;
    std::lock_guard<std::mutex> guard(queue.mutex);
    --queue.executing;
}

// Jobs posted by the work itself are run in the same call as long as `limit` allows. The time is
// read anew for each item, so timers that come due meanwhile are included.
std::size_t drainMain(std::size_t limit) {
    auto queue = mainState();
    std::size_t ran = 0;
    while (ran < limit) {
        const std::uint64_t now = Time::awakeNanos();
        std::function<void()> job;
        std::shared_ptr<TimerState> timer;
        {
            std::lock_guard<std::mutex> guard(queue->mutex);
            if (!queue->takeReady(now, job, timer)) break;
        }
        runTaken(*queue, job, timer);
        ++ran;
    }
    return ran;
}

// Returns the previous driver so that the caller can bind it again. The new driver may be null,
// which leaves the main queue without one.
std::shared_ptr<Driver> bindMain(std::shared_ptr<Driver> driver) {
    auto queue = mainState();
    std::shared_ptr<Driver> previous;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        previous = std::exchange(queue->driver, driver);
        queue->cv.notify_all();
    }
    if (driver) driver->wake();
    return previous;
}

// The returned shared pointers keep the queues alive while the caller inspects them, with the
// registry lock already released.
std::vector<std::shared_ptr<QueueState>> liveSerialQueues() {
    std::lock_guard<std::mutex> guard(registryMutex);
    std::vector<std::shared_ptr<QueueState>> live;
    for (auto& weak : serialRegistry())
        if (auto queue = weak.lock()) live.push_back(std::move(queue));
    return live;
}

namespace {

void enqueue(const std::shared_ptr<QueueState>& queue, std::function<void()> work) {
    addAndKick(queue, [&](QueueState& q) { q.jobs.push_back(std::move(work)); });
}

std::shared_ptr<TimerState> schedule(const std::shared_ptr<QueueState>& queue, double delay, double interval,
                                     double tolerance, std::function<void()> work) {
    auto timer = std::make_shared<TimerState>();
    timer->work = std::move(work);
    // Zero marks a one-shot timer, so a positive interval that rounds down to 0 ns is raised to 1.
    timer->interval = interval > 0 ? std::max<std::uint64_t>(Time::secondsToNanos(interval), 1) : 0;
    timer->tolerance = Time::secondsToNanos(tolerance);
    timer->queue = queue;
    // Deadlines are absolute, in awake nanoseconds, and the tolerance does not enter into them.
    const std::uint64_t deadline = Time::awakeNanos() + Time::secondsToNanos(delay);
    addAndKick(queue, [&](QueueState& q) { q.pushTimer(deadline, timer); });
    return timer;
}

// Marks the calling queue's current item as waiting on a semaphore, so that
// a test loop does not wait for it to finish.
class BlockedMark {
public:
    BlockedMark() : queue_(currentQueue) {
        // Null when the waiting thread is not running a queue's item, for example a plain thread;
        // then there is nothing to count.
        if (queue_) {
            std::lock_guard<std::mutex> guard(queue_->mutex);
            ++queue_->blockedWaits;
        }
    }
    ~BlockedMark() {
        if (queue_) {
            std::lock_guard<std::mutex> guard(queue_->mutex);
            --queue_->blockedWaits;
        }
    }
    BlockedMark(const BlockedMark&) = delete;
    BlockedMark& operator=(const BlockedMark&) = delete;

private:
    // Not owning: a mark lives inside one running item, while runTaken is still using that queue.
    QueueState* queue_;
};

}  // namespace

}  // namespace detail

using namespace detail;

// ---- Queue ---------------------------------------------------------------

Queue Queue::main() { return Queue(mainState()); }

// Creates no thread; the first work added does that. Entries of destroyed queues are dropped here,
// so the registry does not grow with every queue ever made.
Queue Queue::serial(std::string label) {
    auto state = std::make_shared<QueueState>();
    state->label = std::move(label);
    std::lock_guard<std::mutex> guard(registryMutex);
    auto& registry = serialRegistry();
    std::erase_if(registry, [](const std::weak_ptr<QueueState>& w) { return w.expired(); });
    registry.push_back(state);
    return Queue(std::move(state));
}

const std::string& Queue::label() const {
    static const std::string none;
    return state_ ? state_->label : none;
}

// Without a queue or without a function the call does nothing.
void Queue::async(std::function<void()> work) const {
    if (state_ && work) enqueue(state_, std::move(work));
}

void Queue::sync(const std::function<void()>& work) const {
    if (!state_ || !work) return;
    // Waiting for the queue from its own item would never end, so nested work runs directly.
    if (isCurrent()) {
        work();
        return;
    }
    if (!state_->isMain) {
        // An idle serial queue runs the work on the caller's thread.
        bool inline_ = false;
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            if (!state_->workerRunning && state_->jobs.empty()) {
                // Taking the worker role keeps the order serial: work added meanwhile is queued,
                // but addAndKick starts no thread for it.
                state_->workerRunning = true;
                // runTaken lowers this count, so the inline path raises it by hand, as takeReady
                // would.
                ++state_->executing;
                inline_ = true;
            }
        }
        if (inline_) {
            // A copy, because runTaken empties the function it is given and `work` belongs to the
            // caller.
            std::function<void()> job = work;
            std::shared_ptr<TimerState> none;
            runTaken(*state_, job, none);
            bool start = false;
            {
                std::lock_guard<std::mutex> guard(state_->mutex);
                // Whoever added this work saw workerRunning as true and started nothing, so a
                // worker has to be started here or the work would stay queued.
                if (!state_->jobs.empty() || !state_->timers.empty()) {
                    start = true;  // keep the worker role for what arrived meanwhile
                } else {
                    state_->workerRunning = false;
                }
            }
            if (start) std::thread(serialWorker, state_).detach();
            return;
        }
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    // Capturing locals by reference works because this frame waits until `done` is set.
    enqueue(state_, [&] {
        work();
        std::lock_guard<std::mutex> guard(doneMutex);
        done = true;
        // Notified while the lock is held, so the waiter cannot return and destroy the condition
        // variable during the call.
        doneCv.notify_all();
    });
    BlockedMark mark;
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

// Gives back no handle, so this work cannot be cancelled; Timer::once is the cancellable form.
void Queue::after(double seconds, std::function<void()> work) const {
    if (state_ && work) schedule(state_, seconds, 0, 0, std::move(work));
}

bool Queue::isCurrent() const {
    if (!state_) return false;
    if (state_->isMain) {
        // The main thread counts as being on the main queue even between items, but not while it
        // runs a serial queue's work inline through sync.
        QueueState* current = currentQueue;
        return isMainThread() && (current == nullptr || current == state_.get());
    }
    return currentQueue == state_.get();
}

// ---- Timer ---------------------------------------------------------------

Timer::~Timer() { cancel(); }

// Leaves `other` without state, so its destructor cancels nothing.
Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // The timer held until now is cancelled, not left running. The self-check above keeps a
        // self-assignment from cancelling its own timer.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

Timer Timer::once(const Queue& queue, double seconds, std::function<void()> work, double tolerance) {
    Timer timer;
    if (queue.state_ && work) timer.state_ = schedule(queue.state_, seconds, 0, tolerance, std::move(work));
    return timer;
}

Timer Timer::repeating(const Queue& queue, double interval, std::function<void()> work, double tolerance) {
    Timer timer;
    if (queue.state_ && work) {
        // An interval of zero or less becomes one nanosecond, since schedule treats 0 as one-shot.
        // The first fire comes after one interval, not at once.
        const double step = interval > 0 ? interval : 1e-9;
        timer.state_ = schedule(queue.state_, step, step, tolerance, std::move(work));
    }
    return timer;
}

void Timer::cancel() {
    if (!state_) return;
    // Moving the state out makes a second cancel do nothing and leaves the timer reporting invalid
    // with interval 0.
    auto state = std::move(state_);
    // Stops work that has not started. Work already running is neither interrupted nor waited for.
    state->cancelled = true;
    if (auto queue = state->queue.lock()) {
        std::lock_guard<std::mutex> guard(queue->mutex);
        queue->hasCancelled = true;
        // Wakes a worker sleeping towards this deadline, so it can pick the next one or end.
        queue->timersChanged = true;
        queue->cv.notify_all();
    }
}

bool Timer::isValid() const {
    return state_ && !state_->cancelled.load() && !state_->fired.load();
}

double Timer::interval() const { return state_ ? static_cast<double>(state_->interval) / 1e9 : 0; }
double Timer::tolerance() const { return state_ ? static_cast<double>(state_->tolerance) / 1e9 : 0; }

// ---- Semaphore -----------------------------------------------------------

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value;
};

Semaphore::Semaphore(long value) : state_(std::make_unique<State>()) { state_->value = value; }
Semaphore::~Semaphore() = default;

void Semaphore::signal() {
    std::lock_guard<std::mutex> guard(state_->mutex);
    ++state_->value;
    // All waiters wake, but each rechecks the value under the lock, so one signal lets one of them
    // through.
    state_->cv.notify_all();
}

void Semaphore::wait() {
    BlockedMark mark;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->value > 0; });
    --state_->value;
}

// The limit counts awake time on the current clock, so under a virtual clock it passes only when
// that clock is moved. On false the value is left as it was.
bool Semaphore::wait(double seconds) {
    BlockedMark mark;
    auto clock = Time::clock();
    const std::uint64_t deadline = clock->awakeNanos() + Time::secondsToNanos(seconds);
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!clock->waitUntil(lock, state_->cv, deadline, [&] { return state_->value > 0; })) return false;
    --state_->value;
    return true;
}

// ---- main queue bindings -------------------------------------------------

bool isMainThread() {
    // A bound driver decides which thread is the main one, so a test can make its own thread main.
    // Without a driver it is the process's first thread, whose thread id equals the process id.
    auto queue = mainState();
    std::shared_ptr<Driver> driver;
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        driver = queue->driver;
    }
    if (driver) return driver->thread == std::this_thread::get_id();
    return gettid() == getpid();
}

int runMainLoop() {
    auto queue = mainState();
    auto driver = std::make_shared<Driver>();
    driver->thread = std::this_thread::get_id();
    auto previous = bindMain(driver);
    std::unique_lock<std::mutex> lock(queue->mutex);
    // A stop requested before the loop began is dropped here.
    queue->stopRequested = false;
    for (;;) {
        // Checked before each item, so a stop lets the running item finish and leaves the rest
        // queued.
        if (queue->stopRequested) break;
        auto clock = Time::clock();
        const std::uint64_t now = clock->awakeNanos();
        if (runOneDue(*queue, lock, now)) continue;
        const auto next = queue->earliestDeadline();
        queue->timersChanged = false;
        // Without timers it wakes at least once per second of awake time and looks again.
        clock->waitUntil(lock, queue->cv, next ? *next : now + Time::nanosPerSecond, [&] {
            return !queue->jobs.empty() || queue->timersChanged || queue->stopRequested;
        });
    }
    queue->stopRequested = false;
    const int code = queue->stopCode;
    // bindMain locks the same mutex, so it has to be released first.
    lock.unlock();
    bindMain(previous);
    return code;
}

// Can be called from any thread, including from work on the main queue. If called more than once
// before the loop ends, the last code is returned.
void stopMainLoop(int code) {
    auto queue = mainState();
    std::lock_guard<std::mutex> guard(queue->mutex);
    queue->stopRequested = true;
    queue->stopCode = code;
    queue->cv.notify_all();
}

// ---- TestLoop ------------------------------------------------------------

TestLoop::TestLoop() : TestLoop(std::make_shared<Time::VirtualClock>()) {}

TestLoop::TestLoop(std::shared_ptr<Time::VirtualClock> clock) : clock_(std::move(clock)) {
#if defined(QUILLMOOR_INSTRUMENTED_BUILD)
    settleLimitSeconds = 20.0;  // instrumented builds run many times slower
#endif
    // The clock is replaced before the driver is bound, so items run through the new driver
    // already see virtual time.
    previousClock_ = Time::setClock(clock_);
    auto driver = std::make_shared<Driver>();
    driver->thread = std::this_thread::get_id();
    previousBinding_ = bindMain(driver);
}

TestLoop::~TestLoop() {
    // What a test left on the main queue must not run in the next one.
    {
        auto queue = mainState();
        std::lock_guard<std::mutex> guard(queue->mutex);
        queue->jobs.clear();
        queue->timers.clear();
    }
    bindMain(std::static_pointer_cast<Driver>(previousBinding_));
    Time::setClock(std::static_pointer_cast<Time::Clock>(previousClock_));
}

Time::VirtualClock& TestLoop::clock() const { return *clock_; }
std::shared_ptr<Time::VirtualClock> TestLoop::sharedClock() const { return clock_; }

void TestLoop::settleSerialQueues() {
    // Measured in real time, because the virtual clock stands still while this waits.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<long long>(settleLimitSeconds * 1e6));
    const std::uint64_t now = clock_->awakeNanos();
    for (auto& queue : liveSerialQueues()) {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(queue->mutex);
                // An item blocked on a semaphore or in sync may need the main queue or the clock
                // to move. With one item executing and one blocked wait the queue therefore counts
                // as settled.
                const bool idle = !queue->hasReady(now) && queue->executing <= queue->blockedWaits;
                if (idle) break;
            }
            // The limit covers all queues together, so one stuck queue ends the whole wait.
            if (std::chrono::steady_clock::now() >= limit) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

std::size_t TestLoop::runUntilIdle() {
    auto queue = mainState();
    std::size_t ran = 0;
    for (;;) {
        // Alternates because serial work may post to the main queue and the reverse. It ends when
        // nothing is due on the main queue after the serial queues have settled; the count covers
        // main-queue items only.
        ran += drainMain(SIZE_MAX);
        settleSerialQueues();
        std::lock_guard<std::mutex> guard(queue->mutex);
        if (!queue->hasReady(clock_->awakeNanos())) break;
    }
    return ran;
}

// Steps through each deadline so that timers see their own time. From 0, advance(10) with a
// one-shot at 3 and a repeating timer of 4 stops at 3, 4 and 8, then at 10.
void TestLoop::advance(double seconds) {
    const std::uint64_t target = clock_->awakeNanos() + Time::secondsToNanos(seconds);
    auto queue = mainState();
    for (;;) {
        runUntilIdle();
        // The next deadline ahead of now on any queue (a serial queue still
        // stuck on a due timer is not waited for again).
        const std::uint64_t now = clock_->awakeNanos();
        std::optional<std::uint64_t> next;
        auto consider = [&](QueueState& q) {
            std::lock_guard<std::mutex> guard(q.mutex);
            if (auto d = q.earliestDeadline(); d && *d > now && (!next || *d < *next)) next = d;
        };
        consider(*queue);
        for (auto& serial : liveSerialQueues()) consider(*serial);
        if (next && *next <= target) {
            clock_->advanceAwakeTo(*next);
            continue;
        }
        // No deadline remains up to the target, so the rest of the time passes in one step.
        clock_->advanceAwakeTo(target);
        runUntilIdle();
        return;
    }
}

void TestLoop::sleep(double seconds) {
    clock_->sleep(seconds);
    runUntilIdle();
}

bool TestLoop::runUntil(const std::function<bool()>& condition, double realSeconds) {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<long long>(realSeconds * 1e6));
    auto queue = mainState();
    for (;;) {
        runUntilIdle();
        // Tested after at least one full run, so even a limit of 0 checks the condition once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::unique_lock<std::mutex> lock(queue->mutex);
        // Waits up to a millisecond of real time for a main-queue job, then tests again, since
        // another thread may change the condition without posting. The virtual clock is not moved
        // here.
        queue->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return !queue->jobs.empty(); });
    }
}

}  // namespace Dispatch
