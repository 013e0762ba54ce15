#pragma once

// The one clock facade of the system.
//
// Three clocks, as on the Mac:
//   - wall time, a `Time::Date` (seconds since 2001-01-01 00:00 UTC);
//   - awake time, nanoseconds that stop while the Mac sleeps (timers and
//     time-outs run on it);
//   - continuous time, nanoseconds that run through sleep.
//
// Code reads the installed clock through `Time::now()`, `Time::awakeNanos()`
// and `Time::continuousNanos()`. The live clock reads the host; the simulated
// Mac and tests install their own with `Time::setClock` (tests use
// `VirtualClock`, usually through `Dispatch::TestLoop`, so nothing sleeps).

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Time {

// A point in wall time: seconds since the reference date 2001-01-01 00:00 UTC.
struct Date {
    // Unix seconds of the reference date: exactly 978,307,200.
    static constexpr double referenceDateUnixSeconds = 978'307'200.0;

    double sinceReferenceDate = 0;

    static constexpr Date fromUnix(double unixSeconds) {
        return Date{unixSeconds - referenceDateUnixSeconds};
    }
    constexpr double unixSeconds() const { return sinceReferenceDate + referenceDateUnixSeconds; }

    constexpr Date operator+(double seconds) const { return Date{sinceReferenceDate + seconds}; }
    constexpr Date operator-(double seconds) const { return Date{sinceReferenceDate - seconds}; }
    // The interval between two dates, in seconds.
    constexpr double operator-(Date other) const { return sinceReferenceDate - other.sinceReferenceDate; }
    Date& operator+=(double seconds) { sinceReferenceDate += seconds; return *this; }

    constexpr auto operator<=>(const Date&) const = default;
};

// ISO 8601 internet date and time in UTC: "YYYY-MM-DDThh:mm:ssZ", or with
// `fractional` "YYYY-MM-DDThh:mm:ss.sssZ" (milliseconds, rounded down).
std::string internetDateTime(Date date, bool fractional = true);

// A date as whole seconds and the microseconds past them (0 to 999999),
// through whole microseconds first, so that 0.123 stored as 0.12299999
// still reads .123. Every stamp of a date goes through this.
struct WholeSecondsAndMicros {
    long long seconds;
    long long micros;
};
WholeSecondsAndMicros wholeSecondsAndMicros(Date date);

constexpr std::uint64_t nanosPerSecond = 1'000'000'000ull;
// Seconds (clamped at 0) as nanoseconds.
std::uint64_t secondsToNanos(double seconds);

class Clock {
public:
    virtual ~Clock();

    virtual Date now() const = 0;
    virtual std::uint64_t awakeNanos() const = 0;
    virtual std::uint64_t continuousNanos() const = 0;
    // When the machine booted: wall time minus continuous time.
    virtual Date bootTime() const;

    // Blocks the calling thread until `ready()` holds (true) or the awake
    // clock reaches `awakeDeadline` (false). `lock` is held on entry and on
    // return and guards what `ready` reads; whoever makes `ready` true must
    // notify `cv`. Virtual clocks end the wait when they are advanced past
    // the deadline.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::uint64_t awakeDeadline, const std::function<bool()>& ready);

    // Observers run after every jump of a clock that does not follow the
    // host (a virtual advance, the simulated Mac waking). They run on the
    // thread that moved the clock and must not call back into the clock's
    // observer registry.
    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

protected:
    void notifyObservers();
    // Whether the awake clock moves now at the host's pace (a simulated Mac
    // that is awake), so that a wait can end at its deadline by the host's
    // clock. Clocks that only move by jumps answer false.
    virtual bool awakeRunsWithHost() const { return false; }

private:
    std::mutex observersMutex_;
    std::map<ObserverId, std::function<void()>> observers_;
    ObserverId nextObserver_ = 1;
};

// The host's clocks: CLOCK_REALTIME, CLOCK_MONOTONIC (stops in suspend on
// Linux), CLOCK_BOOTTIME (runs through it).
class HostClock final : public Clock {
public:
    Date now() const override;
    std::uint64_t awakeNanos() const override;
    std::uint64_t continuousNanos() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::uint64_t awakeDeadline, const std::function<bool()>& ready) override;
};

// A clock that moves only when told. Thread-safe.
class VirtualClock final : public Clock {
public:
    // Starts at 2023-11-14 22:13:20 UTC (Unix 1,700,000,000), with awake and
    // continuous time at 1,000 s (a machine that booted a while ago).
    VirtualClock();
    VirtualClock(Date wall, std::uint64_t awakeNanos, std::uint64_t continuousNanos);

    Date now() const override;
    std::uint64_t awakeNanos() const override;
    std::uint64_t continuousNanos() const override;

    // The machine runs for `seconds`: all three clocks move.
    void advance(double seconds);
    // Moves the awake clock to `awakeNanos` (no-op when not ahead), the
    // others by the same amount.
    void advanceAwakeTo(std::uint64_t awakeNanos);
    // The machine sleeps for `seconds`: wall and continuous time move, awake
    // time stands still.
    void sleep(double seconds);
    // The user or the network changed the wall clock; the others stand.
    void setWall(Date wall);

private:
    mutable std::mutex mutex_;
    Date wall_;
    std::uint64_t awake_;
    std::uint64_t continuous_;
};

// The installed clock (the host clock until one is installed).
std::shared_ptr<Clock> clock();
// Installs `clock` (nullptr puts the host clock back) and returns the one it
// replaced.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock);

// Shorthands for the installed clock.
Date now();
std::uint64_t awakeNanos();
std::uint64_t continuousNanos();

// Installs a clock for a scope and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock) : previous_(setClock(std::move(clock))) {}
    ~ScopedClock() { setClock(std::move(previous_)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace Time
