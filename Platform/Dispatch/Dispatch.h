#pragma once

// Queues, timers and semaphores: the system's stand-in for the platform's
// dispatch library.
//
//   auto queue = Dispatch::Queue::serial("com.orvane.quillmoor.example");
//   queue.async([] { ... });                         // later, in order
//   queue.sync([] { ... });                          // now, the caller waits
//   Dispatch::Queue::main().after(5.0, [] { ... });  // on the main queue in 5 s
//   Dispatch::Timer t = Dispatch::Timer::repeating(Dispatch::Queue::main(), 2.0,
//                                                  [] { ... }, /*tolerance*/ 0.5);
//
// Every delay and time-out runs on the awake clock of the installed
// `Time::Clock`, so it stops while the Mac sleeps, and under a virtual clock
// it passes only when the clock is advanced.
//
// The main queue runs on the main thread once something drives it:
//   - the application: `bindMainQueueToQt()` after creating the QApplication;
//   - the helper and the watchdog: `runMainLoop()` / `stopMainLoop()`;
//   - tests: a `TestLoop`, which also installs a virtual clock.
// Until then work for the main queue waits.
//
// Objects that queued work or timers reach should be captured weakly
// (`std::weak_ptr`); a cancelled timer never fires again, but a callback
// already running on another thread is not waited for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Time {
class VirtualClock;
}

namespace Dispatch {

namespace detail {
struct QueueState;
struct TimerState;
}  // namespace detail

class Queue {
public:
    // An empty handle; only assignment and `operator bool` may be used.
    Queue() = default;

    static Queue main();
    // A new serial queue: work runs one item at a time, in the order given,
    // on a thread of its own (started when there is work, ended when idle).
    static Queue serial(std::string label);

    explicit operator bool() const { return state_ != nullptr; }
    const std::string& label() const;

    // Runs `work` on the queue after everything already queued.
    void async(std::function<void()> work) const;
    // Runs `work` on the queue and waits for it. On an idle serial queue it
    // runs on the calling thread, as the platform does. Called from work
    // already running on this queue, it runs `work` at once instead of
    // deadlocking. On the main queue from another thread it waits until the
    // main queue's driver gets to it.
    void sync(const std::function<void()>& work) const;
    // Runs `work` on the queue once `seconds` of awake time have passed.
    void after(double seconds, std::function<void()> work) const;

    // Whether the calling code runs on this queue (for the main queue: on the
    // main thread, outside work of another queue).
    bool isCurrent() const;

    bool operator==(const Queue& other) const { return state_ == other.state_; }

private:
    explicit Queue(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState> state_;
    friend class Timer;
    friend class TestLoop;
};

// A timer on a queue. The handle owns the timer: destroying or reassigning it
// cancels the timer.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Fires once after `seconds`. `tolerance` is how much later it may fire.
    static Timer once(const Queue& queue, double seconds, std::function<void()> work, double tolerance = 0);
    // Fires every `interval` seconds (the first time after one interval),
    // until cancelled. Fire times stay on the grid start + n × interval;
    // fires missed while the queue was busy are skipped, not bunched up.
    // `tolerance` is how much later than its grid time each fire may come.
    static Timer repeating(const Queue& queue, double interval, std::function<void()> work, double tolerance = 0);

    void cancel();
    // True while the timer may still fire: not cancelled and, for a one-shot
    // timer, not yet fired.
    bool isValid() const;
    double interval() const;   // 0 for a one-shot timer
    double tolerance() const;

private:
    std::shared_ptr<detail::TimerState> state_;
};

// A counting semaphore.
class Semaphore {
public:
    explicit Semaphore(long value = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    void wait();
    // Waits at most `seconds` of awake time; false when it timed out.
    bool wait(double seconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the caller is on the main thread: the thread that drives the main
// queue, or before any binding the process's initial thread.
bool isMainThread();

// Binds the main queue to Qt's event loop (QCoreApplication must exist; call
// from its thread). Work and timers then run from the event loop, also inside
// nested loops of modal dialogs and menus.
void bindMainQueueToQt();

// Runs the main queue on the calling thread until `stopMainLoop` is called
// (from any thread). Returns the code given to `stopMainLoop`.
int runMainLoop();
void stopMainLoop(int code = 0);

// A manually driven main loop for tests. While it lives, the main queue is
// bound to it and a fresh virtual clock is installed (both put back when it
// ends). Nothing runs until the test drives it, and time passes only through
// `advance` and `sleep`, so a test of a 4-hour timer takes no time.
//
// Driving also settles serial queues: after each step it waits (briefly, in
// real time) until every serial queue has run what is due, so work that hops
// from a serial queue to the main queue is picked up. A serial queue whose
// work blocks outside `Semaphore::wait` holds each step up for at most
// `settleLimitSeconds` of real time. A timed `Semaphore::wait` on the test's
// own thread ends only when signalled or when another thread moves the clock.
class TestLoop {
public:
    TestLoop();
    explicit TestLoop(std::shared_ptr<Time::VirtualClock> clock);
    ~TestLoop();
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;

    Time::VirtualClock& clock() const;
    std::shared_ptr<Time::VirtualClock> sharedClock() const;

    // Runs main-queue work and due timers (and what they queue) until
    // nothing is ready and serial queues have settled. Returns how many
    // items of the main queue ran.
    std::size_t runUntilIdle();
    // The Mac runs for `seconds`: the clocks move forward, stopping at every
    // timer deadline on the way so that each timer fires at its own time.
    void advance(double seconds);
    // The Mac sleeps for `seconds`: wall and continuous time move, awake
    // time and therefore every timer stand still.
    void sleep(double seconds);
    // Drives the loop without moving the clock until `condition` holds or
    // `realSeconds` of real time passed (for work done by other threads).
    bool runUntil(const std::function<bool()>& condition, double realSeconds = 5.0);

    double settleLimitSeconds = 2.0;

private:
    void settleSerialQueues();
    std::shared_ptr<Time::VirtualClock> clock_;
    std::shared_ptr<void> previousClock_;
    std::shared_ptr<void> previousBinding_;
};

}  // namespace Dispatch
