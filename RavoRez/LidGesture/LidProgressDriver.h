#pragma once

// The heart of the lid gesture: samples the hinge at 30 Hz and turns each
// accepted angle into a closing progress (0 open ... 1 closed), the Option
// + tilt activation that arms the Mac for one close, and the following of a
// plain close while the Mac is already armed.
//
// Threads: settings are written on the main thread and read on the sampling
// queue, so they live under a lock; `activated` is atomic; the callbacks and
// `onDemandSampling` are taken as they stand when `start()` runs and later
// assignments count from the next start. Progress, activation and armed-close
// reports reach the main queue in sample order; `diag` runs on the sampling
// queue.

#include "RavoRez/LidGesture/ArmedCloseTracker.h"
#include "RavoRez/LidGesture/LidAngleObserver.h"
#include "RavoRez/LidGesture/LidAngleSensor.h"
#include "RavoRez/LidGesture/LidFilters.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

class LidProgressDriver : public std::enable_shared_from_this<LidProgressDriver> {
public:
    using Progress = std::function<void(double progress, double angle)>;
    static constexpr int idleReadEvery = 3;

    // None when the Mac has no hinge sensor.
    static std::shared_ptr<LidProgressDriver> make(Progress onProgress);
    ~LidProgressDriver();

    // Settings (any thread).
    double angleOpen() const { return get(&Config::angleOpen); }
    void setAngleOpen(double v) { set(&Config::angleOpen, v); }
    double angleClosed() const { return get(&Config::angleClosed); }
    void setAngleClosed(double v) { set(&Config::angleClosed, v); }
    bool autoCalibrateOpen() const { return get(&Config::autoCalibrateOpen); }
    void setAutoCalibrateOpen(bool v) { set(&Config::autoCalibrateOpen, v); }
    double frontLoad() const { return get(&Config::frontLoad); }
    void setFrontLoad(double v) { set(&Config::frontLoad, v); }
    double graceSeconds() const { return get(&Config::graceSeconds); }
    void setGraceSeconds(double v) { set(&Config::graceSeconds, v); }
    double graceTolerance() const { return get(&Config::graceTolerance); }
    void setGraceTolerance(double v) { set(&Config::graceTolerance, v); }
    bool requireOptionActivation() const { return get(&Config::requireOptionActivation); }
    void setRequireOptionActivation(bool v) { set(&Config::requireOptionActivation, v); }
    double activationDegrees() const { return get(&Config::activationDegrees); }
    void setActivationDegrees(double v) { set(&Config::activationDegrees, v); }
    double reverseCancelDegrees() const { return get(&Config::reverseCancelDegrees); }
    void setReverseCancelDegrees(double v) { set(&Config::reverseCancelDegrees, v); }
    bool enabled() const { return get(&Config::enabled); }
    void setEnabled(bool v) { set(&Config::enabled, v); }
    bool samplingPaused() const { return get(&Config::samplingPaused); }
    void setSamplingPaused(bool v) { set(&Config::samplingPaused, v); }
    bool followsArmedClose() const { return get(&Config::followsArmedClose); }
    void setFollowsArmedClose(bool v) { set(&Config::followsArmedClose, v); }

    bool activated() const { return activated_.load(); }

    // Taken when `start()` runs (main thread).
    Progress onProgress;
    bool onDemandSampling = false;
    std::function<void(bool)> onActivation;
    std::function<void(bool)> onArmedClose;
    std::function<void(const std::string&)> diag;

    void start();
    void stop();
    bool isRunning() const { return observer != nullptr; }
    void cancelActivation();
    void cancelArmedClose();
    void recalibrate() { set(&Config::recalibrateRequested, true); }

private:
    struct Config {
        double angleOpen = 120;
        double angleClosed = 25;
        bool autoCalibrateOpen = false;
        double frontLoad = 1.0;
        double graceSeconds = 2.0;
        double graceTolerance = 2.0;
        bool requireOptionActivation = true;
        double activationDegrees = 3;
        double reverseCancelDegrees = 15;
        bool enabled = true;
        bool recalibrateRequested = false;
        bool samplingPaused = false;
        bool followsArmedClose = false;
    };
    struct Hooks {
        Progress onProgress;
        std::function<void(bool)> onActivation;
        std::function<void(bool)> onArmedClose;
        std::function<void(const std::string&)> diag;
        bool onDemandSampling = false;
    };
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    LidProgressDriver(std::unique_ptr<LidAngleSensor> sensor, Progress onProgress);

    template <class T>
    T get(T Config::*field) const {
        std::lock_guard guard(cfgLock);
        return cfg.*field;
    }
    template <class T>
    void set(T Config::*field, T value) {
        std::lock_guard guard(cfgLock);
        cfg.*field = value;
    }
    Config config() const {
        std::lock_guard guard(cfgLock);
        return cfg;
    }

    // Runs `work` on the sampling queue, with the hooks `start()` took, if the
    // driver still lives by then; nothing before the first start.
    void onSamplingQueue(std::function<void(LidProgressDriver&, const Hooks&)> work);

    // On the sampling queue.
    bool shouldSample(const Hooks& h);
    int readEvery(const Hooks& h);
    void processSample(double t, double angle, const Hooks& h);
    void closeSummary(double a, const char* outcome, const Hooks& h);
    void reportActivation(const Hooks& h);
    void reportArmedClose(const Hooks& h);
    void sendProgress(double p, double a, const Hooks& h);
    void dropIdleState();
    void send(const Hooks& h, const std::string& line) const {
        if (h.diag) h.diag(line);
    }

    mutable std::mutex cfgLock;
    Config cfg;

    double windowAngle = nan;
    double windowStart = 0;
    bool retracted = false;
    std::atomic<bool> activated_{false};
    double armBaseline = nan;
    double activationStartProgress = 0;
    double mostClosedAngleDuringActivation = nan;
    bool prevActivated = false;
    OptionGateFilter optionFilter;
    ArmedCloseTracker armedClose;
    double lastReadAngle = nan;
    double fastUntil = 0;
    bool prevArmedCloseEngaged = false;
    bool closeOpen = false;
    double closeStartAngle = nan;
    double closeRefAngle = nan;
    int closeSamples = 0;
    bool closeOptionSeen = false;
    int closeSwallows = 0;
    double closeMinDt = std::numeric_limits<double>::infinity();
    double closeMaxDt = 0;
    double prevElapsed = nan;
    std::shared_ptr<LidAngleSensor> sensor;
    std::shared_ptr<LidAngleObserver> observer;
    std::shared_ptr<const Hooks> hooks_;  // as `start()` took them
    AngleSampleFilter sampleFilter;
};
