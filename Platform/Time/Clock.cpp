#include "Platform/Time/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace Time {

WholeSecondsAndMicros wholeSecondsAndMicros(Date date) {
    const long long micros = std::llround(date.unixSeconds() * 1e6);
    WholeSecondsAndMicros out{micros / 1'000'000, micros % 1'000'000};
    if (out.micros < 0) {
        out.micros += 1'000'000;
        out.seconds -= 1;
    }
    return out;
}

std::string internetDateTime(Date date, bool fractional) {
    // Milliseconds rounded down.
    const auto [wholeSeconds, rest] = wholeSecondsAndMicros(date);
    const int millis = static_cast<int>(rest / 1000);
    const auto seconds = static_cast<std::time_t>(wholeSeconds);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    const int year = parts.tm_year + 1900;
    if (year < 0 || year > 9999) {
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, parts.tm_mon + 1, parts.tm_mday,
                      parts.tm_hour, parts.tm_min, parts.tm_sec);
        std::string out = text;
        if (fractional) {
            std::snprintf(text, sizeof text, ".%03d", millis);
            out += text;
        }
        return out + "Z";
    }
    // Fixed-width fields by hand: every log line is stamped with this.
    char text[] = "0000-00-00T00:00:00.000Z";
    const auto put = [&](int at, int width, int value) {
        for (int i = at + width - 1; i >= at; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, year);
    put(5, 2, parts.tm_mon + 1);
    put(8, 2, parts.tm_mday);
    put(11, 2, parts.tm_hour);
    put(14, 2, parts.tm_min);
    put(17, 2, parts.tm_sec);
    if (!fractional) return std::string(text, 19) + "Z";
    put(20, 3, millis);
    return text;
}

std::uint64_t secondsToNanos(double seconds) {
    if (!(seconds > 0)) return 0;
    const double nanos = seconds * 1e9;
    if (nanos >= 1.8e19) return UINT64_MAX / 2;
    return static_cast<std::uint64_t>(std::llround(nanos));
}

// ---- Clock ---------------------------------------------------------------

Clock::~Clock() = default;

Date Clock::bootTime() const {
    return now() - static_cast<double>(continuousNanos()) / 1e9;
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      std::uint64_t awakeDeadline, const std::function<bool()>& ready) {
    // The observer takes the waiter's mutex before notifying, so a jump
    // between the check and the wait cannot be missed. It is registered and
    // removed with the waiter's mutex released (the registry lock is taken
    // while observers run, so holding both the other way round would
    // deadlock).
    std::mutex* waiterMutex = lock.mutex();
    lock.unlock();
    const ObserverId id = addObserver([waiterMutex, &cv] {
        std::lock_guard<std::mutex> guard(*waiterMutex);
        cv.notify_all();
    });
    lock.lock();
    bool result = false;
    for (;;) {
        if (ready()) { result = true; break; }
        const std::uint64_t nowNanos = awakeNanos();
        if (nowNanos >= awakeDeadline) break;
        // A clock that runs with the host is waited on up to its deadline;
        // one that stands still waits for its next jump. Either is bounded,
        // so that a jump nobody announced is still noticed.
        std::uint64_t step = nanosPerSecond;
        if (awakeRunsWithHost()) step = std::min(step, awakeDeadline - nowNanos);
        cv.wait_for(lock, std::chrono::nanoseconds(step));
    }
    lock.unlock();
    removeObserver(id);
    lock.lock();
    return result;
}

Clock::ObserverId Clock::addObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> guard(observersMutex_);
    const ObserverId id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Clock::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> guard(observersMutex_);
    observers_.erase(id);
}

void Clock::notifyObservers() {
    // Run under the registry lock so that an observer is never called after
    // its removal returned.
    std::lock_guard<std::mutex> guard(observersMutex_);
    for (auto& [id, observer] : observers_) observer();
}

// ---- HostClock -----------------------------------------------------------

namespace {
std::uint64_t readNanos(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * nanosPerSecond + static_cast<std::uint64_t>(ts.tv_nsec);
}
}  // namespace

Date HostClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

std::uint64_t HostClock::awakeNanos() const { return readNanos(CLOCK_MONOTONIC); }
std::uint64_t HostClock::continuousNanos() const { return readNanos(CLOCK_BOOTTIME); }

bool HostClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::uint64_t awakeDeadline, const std::function<bool()>& ready) {
    // steady_clock is CLOCK_MONOTONIC on Linux, the awake clock.
    for (;;) {
        if (ready()) return true;
        const std::uint64_t nowNanos = awakeNanos();
        if (nowNanos >= awakeDeadline) return false;
        // Bounded so that a clock installed meanwhile is noticed by callers
        // that re-read the installed clock.
        const auto remaining = std::min<std::uint64_t>(awakeDeadline - nowNanos, nanosPerSecond);
        cv.wait_for(lock, std::chrono::nanoseconds(remaining));
    }
}

// ---- VirtualClock --------------------------------------------------------

VirtualClock::VirtualClock()
    : VirtualClock(Date::fromUnix(1'700'000'000.0), 1000 * nanosPerSecond, 1000 * nanosPerSecond) {}

VirtualClock::VirtualClock(Date wall, std::uint64_t awakeNanos, std::uint64_t continuousNanos)
    : wall_(wall), awake_(awakeNanos), continuous_(continuousNanos) {}

Date VirtualClock::now() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return wall_;
}

std::uint64_t VirtualClock::awakeNanos() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return awake_;
}

std::uint64_t VirtualClock::continuousNanos() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return continuous_;
}

void VirtualClock::advance(double seconds) {
    const std::uint64_t delta = secondsToNanos(seconds);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        awake_ += delta;
        continuous_ += delta;
        wall_ += static_cast<double>(delta) / 1e9;
    }
    notifyObservers();
}

void VirtualClock::advanceAwakeTo(std::uint64_t target) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (target <= awake_) return;
        const std::uint64_t delta = target - awake_;
        awake_ = target;
        continuous_ += delta;
        wall_ += static_cast<double>(delta) / 1e9;
    }
    notifyObservers();
}

void VirtualClock::sleep(double seconds) {
    const std::uint64_t delta = secondsToNanos(seconds);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        continuous_ += delta;
        wall_ += static_cast<double>(delta) / 1e9;
    }
    notifyObservers();
}

void VirtualClock::setWall(Date wall) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        wall_ = wall;
    }
    notifyObservers();
}

// ---- the installed clock -------------------------------------------------

namespace {
std::mutex installedMutex;

// Never destroyed: code that runs during exit may still ask for the time.
std::shared_ptr<Clock>& installed() {
    static auto* clock = new std::shared_ptr<Clock>(std::make_shared<HostClock>());
    return *clock;
}
}  // namespace

std::shared_ptr<Clock> clock() {
    std::lock_guard<std::mutex> guard(installedMutex);
    return installed();
}

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> replacement) {
    if (!replacement) replacement = std::make_shared<HostClock>();
    std::lock_guard<std::mutex> guard(installedMutex);
    std::swap(installed(), replacement);
    return replacement;
}

Date now() { return clock()->now(); }
std::uint64_t awakeNanos() { return clock()->awakeNanos(); }
std::uint64_t continuousNanos() { return clock()->continuousNanos(); }

}  // namespace Time
