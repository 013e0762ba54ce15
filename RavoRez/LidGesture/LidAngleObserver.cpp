/*
 * Turns timer ticks on one serial queue into sensor reads. A tick must pass the running flag, then
 * `shouldSample`, then the `readEvery` divider before the sensor is read; a good reading clears
 * the failure streak and goes to the callback, a failed one lengthens it.
 */
#include "RavoRez/LidGesture/LidAngleObserver.h"

#include "Platform/Log/UnifiedLog.h"
#include "Platform/Time/Clock.h"

#include <algorithm>

namespace {

const Log::Logger& systemLog() {
    static const Log::Logger logger("com.orvane.quillmoor", "lid-angle");
    return logger;
}

}  // namespace

double lidUptime() { return double(Time::awakeNanos()) / 1e9; }

LidAngleObserver::LidAngleObserver(std::shared_ptr<LidAngleSensor> s, double hz, Sample sample)
    : sensor(std::move(s)),
      onSample(std::move(sample)),
      queue_(Dispatch::Queue::serial("quillmoor.lid-angle-observer")),
      interval(1.0 / hz),
      startTime(lidUptime()) {}

LidAngleObserver::~LidAngleObserver() {
    // A tick under way holds a shared pointer, so destruction cannot overlap it and nothing has to
    // be waited for.
    running_ = false;
    timer.cancel();
}

void LidAngleObserver::start() {
    // Ticks hold the observer weakly, so a pending one does not keep it alive. The observer must
    // be owned by a shared_ptr, or the lock yields nothing.
    std::weak_ptr<LidAngleObserver> weak = weak_from_this();
    auto tickWeakly = [weak] {
        if (auto self = weak.lock()) self->tick();
    };
    running_ = true;
    // The first tick is due at once, the rest on the interval's grid.
    queue_.async(tickWeakly);
    timer = Dispatch::Timer::repeating(queue_, interval, tickWeakly, 0.002);
}

void LidAngleObserver::stop() {
    running_ = false;
    timer.cancel();
    // The queue is serial, so the empty block runs only after a tick under way. On the queue
    // itself this would deadlock.
    if (!queue_.isCurrent()) queue_.sync([] {});
}

void LidAngleObserver::tick() {
    if (!running_.load()) return;
    if (shouldSample && !shouldSample()) {
        if (wasSampling) {
            // A pause ends the streak, so both reopens are available again afterwards.
            consecutiveFailures = 0;
            reopenedThisStreak = false;
            freshReopenedThisStreak = false;
            wasSampling = false;
        }
        return;
    }
    if (!wasSampling) {
        wasSampling = true;
        ticksThisWindow = 0;
        ticksSinceRead = 0;
    }
    ++ticksThisWindow;
    const int n = readEvery ? std::max(readEvery(), 1) : 1;
    // The first tick of a window reads at once; with n = 3 the next reads come on ticks 4 and 7.
    if (ticksThisWindow >= 2) {
        ++ticksSinceRead;
        if (ticksSinceRead < n) return;
    }
    ticksSinceRead = 0;

    if (auto angle = sensor->read()) {
        if (consecutiveFailures >= 10) {
            send("sensor: recovered after " + std::to_string(consecutiveFailures) + " dead reads");
            if (consecutiveFailures >= 90) systemLog().log(Log::Type::info, "lid-angle sensor recovered");
        }
        consecutiveFailures = 0;
        reopenedThisStreak = false;
        freshReopenedThisStreak = false;
        if (onSample) onSample(lidUptime() - startTime, double(*angle));
        return;
    }

    const int failures = ++consecutiveFailures;
    // A sensor that answers nothing right after sampling starts gets one quick reopen.
    if (ticksThisWindow <= 4 && failures == 2 && !freshReopenedThisStreak) {
        // With `readEvery` at 3 the second read falls on tick 4 and still qualifies; at 4 it falls
        // on tick 5 and does not.
        freshReopenedThisStreak = true;
        const bool ok = sensor->reopen();
        send(std::string("sensor: fresh-session reopen ") + (ok ? "succeeded" : "failed"));
    }
    const long long ms = static_cast<long long>(interval * failures * 1000);
    // Testing for equality makes each step happen once per streak. A reopen does not clear the
    // count, so a streak that goes on still reaches 90.
    if (failures == 90) {
        systemLog().log(Log::Type::error, "lid-angle sensor reads failing repeatedly; tilt gesture inactive");
        send("sensor: " + std::to_string(failures) + " dead reads (~" + std::to_string(ms) + "ms); tilt gesture inactive");
    } else if (failures == 30) {
        if (reopenedThisStreak) return;
        reopenedThisStreak = true;
        const bool ok = sensor->reopen();
        send(std::string("sensor: reopen ") + (ok ? "succeeded" : "failed") + " after " + std::to_string(failures) +
             " dead reads");
    } else if (failures == 10) {
        send("sensor: " + std::to_string(failures) + " dead reads (~" + std::to_string(ms) + "ms)");
    }
}
