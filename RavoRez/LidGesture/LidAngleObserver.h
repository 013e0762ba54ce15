#pragma once

// Samples the hinge sensor on a fixed-rate timer on its own serial queue and
// hands every good reading on, with the time since the observer was made.
// It also notices a sensor that stops answering, reopens it at fixed points
// of the failure streak and reports the streak and any recovery.

#include "Platform/Dispatch/Dispatch.h"
#include "RavoRez/LidGesture/LidAngleSensor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class LidAngleObserver : public std::enable_shared_from_this<LidAngleObserver> {
public:
    using Sample = std::function<void(double time, double angle)>;

    LidAngleObserver(std::shared_ptr<LidAngleSensor> sensor, double hz, Sample onSample);
    ~LidAngleObserver();

    // Set before `start()`; they run on the observer's queue.
    std::function<void(const std::string&)> diag;
    std::function<bool()> shouldSample;
    std::function<int()> readEvery;

    void start();
    // Stops the timer and waits for a tick under way.
    void stop();

    const Dispatch::Queue& queue() const { return queue_; }

private:
    void tick();
    void send(const std::string& line) const {
        if (diag) diag(line);
    }

    std::shared_ptr<LidAngleSensor> sensor;
    Sample onSample;
    Dispatch::Queue queue_;
    double interval;
    double startTime;
    Dispatch::Timer timer;
    std::atomic<bool> running_{false};
    int consecutiveFailures = 0;
    bool reopenedThisStreak = false;
    bool freshReopenedThisStreak = false;
    int ticksThisWindow = 0;
    int ticksSinceRead = 0;
    bool wasSampling = false;
};

// Seconds of system uptime (the awake clock).
double lidUptime();
