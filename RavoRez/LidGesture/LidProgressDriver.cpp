/*
 * Turns hinge readings into closing progress and decides when a close arms or is merely followed.
 * Each start() builds a sampler whose hooks call back here on its queue: shouldSample() and
 * readEvery() choose the ticks worth a read, and processSample() takes an accepted angle through
 * calibration, grace window, Option gate and armed-close tracker before it reports. The gesture
 * state has no lock because that queue alone changes it, so cancels are posted there too. Reports
 * are passed on to the main queue in the order they were decided.
 */
#include "RavoRez/LidGesture/LidProgressDriver.h"

#include "Platform/Events/EventMonitor.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t optionBit = 0x80000;

// Option as two event sources see it. Either one counts as down, but the trust filter is fed the
// hid half alone, so a key seen only by the session keeps sampling going without earning trust.
struct OptionState {
    bool hid = false;
    bool session = false;
    bool down() const { return hid || session; }
};

OptionState optionState() {
    return {(Events::CGEventSourceFlagsState(Events::kCGEventSourceStateHIDSystemState) & optionBit) != 0,
            (Events::CGEventSourceFlagsState(Events::kCGEventSourceStateCombinedSessionState) & optionBit) != 0};
}

std::string bitText(const OptionState& o) {
    return std::string("[hid=") + (o.hid ? "1" : "0") + " ses=" + (o.session ? "1" : "0") + "]";
}

// Whole numbers in lines truncate toward zero.
std::string whole(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }

// NaN in a means nothing is recorded yet, so the first value becomes the extreme: NaN with 110
// gives 110, and a later 108 leaves it there.
double maxNaNLow(double a, double b) { return std::isnan(a) ? b : std::max(a, b); }
double minNaNHigh(double a, double b) { return std::isnan(a) ? b : std::min(a, b); }

double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

std::shared_ptr<LidProgressDriver> LidProgressDriver::make(Progress onProgress) {
    auto sensor = LidAngleSensor::open();
    if (!sensor) return nullptr;
    // The constructor is private, so std::make_shared cannot reach it. A shared owner is required
    // because start() and onSamplingQueue() use weak_from_this().
    return std::shared_ptr<LidProgressDriver>(new LidProgressDriver(std::move(sensor), std::move(onProgress)));
}

LidProgressDriver::LidProgressDriver(std::unique_ptr<LidAngleSensor> s, Progress progress)
    : sensor(std::move(s)), onProgress(std::move(progress)) {}

LidProgressDriver::~LidProgressDriver() {
    if (observer) observer->stop();
}

void LidProgressDriver::start() {
    auto hooks = std::make_shared<const Hooks>(Hooks{onProgress, onActivation, onArmedClose, diag, onDemandSampling});
    hooks_ = hooks;
    // The driver owns the observer and the observer owns these closures, so a strong reference
    // here would form a cycle and keep both alive.
    std::weak_ptr<LidProgressDriver> weak = weak_from_this();
    auto fresh = std::make_shared<LidAngleObserver>(sensor, 30, [weak, hooks](double t, double angle) {
        if (auto self = weak.lock()) self->processSample(t, angle, *hooks);
    });
    fresh->diag = [hooks](const std::string& line) {
        if (hooks->diag) hooks->diag(line);
    };
    fresh->shouldSample = [weak, hooks] {
        auto self = weak.lock();
        return self ? self->shouldSample(*hooks) : false;
    };
    fresh->readEvery = [weak, hooks] {
        auto self = weak.lock();
        return self ? self->readEvery(*hooks) : 1;
    };
    // The old sampler finishes before the new one touches the shared state.
    if (observer) observer->stop();
    fresh->start();
    observer = std::move(fresh);
}

void LidProgressDriver::stop() {
    if (!observer) return;
    observer->stop();
    observer.reset();
}

// The Option filter is fed before any return, since trust builds up over successive samples of the
// key even while the hinge is not read. Without on-demand sampling the answer is true even when
// disabled, which lets processSample() report the end and send progress 0.
bool LidProgressDriver::shouldSample(const Hooks& h) {
    const Config c = config();
    const bool off = !c.enabled || c.samplingPaused;
    const OptionState option = optionState();
    if (off)
        optionFilter.reset();
    else
        optionFilter.update(option.hid, lidUptime());
    if (!h.onDemandSampling) return true;
    if (off) {
        dropIdleState();
        return false;
    }
    if (option.down()) return true;
    if (activated_.load() || c.followsArmedClose || armedClose.engaged()) return true;
    dropIdleState();
    return false;
}

// Forgets whatever compares one read with an earlier one, so that a pause is not taken for a slow
// sample, a movement or part of a close when reading resumes.
void LidProgressDriver::dropIdleState() {
    lastReadAngle = nan;
    fastUntil = 0;
    armedClose.dropBaseline();
    prevElapsed = nan;
    closeRefAngle = nan;
    closeOpen = false;
}

// At 30 ticks a second an idle lid is read about every 100 ms. Option, an activation, an engaged
// close or a movement in the last 1.5 s brings back a read on every tick.
int LidProgressDriver::readEvery(const Hooks& h) {
    const bool idle = h.onDemandSampling && !optionState().down() && !activated_.load() && lidUptime() >= fastUntil &&
                      !armedClose.engaged();
    return idle ? idleReadEvery : 1;
}

void LidProgressDriver::reportActivation(const Hooks& h) {
    const bool now = activated_.load();
    if (now == prevActivated) return;
    prevActivated = now;
    if (h.onActivation) Dispatch::Queue::main().async([cb = h.onActivation, now] { cb(now); });
}

void LidProgressDriver::reportArmedClose(const Hooks& h) {
    const bool now = armedClose.engaged();
    if (now == prevArmedCloseEngaged) return;
    prevArmedCloseEngaged = now;
    if (h.onArmedClose) Dispatch::Queue::main().async([cb = h.onArmedClose, now] { cb(now); });
}

void LidProgressDriver::sendProgress(double p, double a, const Hooks& h) {
    if (h.onProgress) Dispatch::Queue::main().async([cb = h.onProgress, p, a] { cb(p, a); });
}

// Ends the open record and logs it if it armed or if Option was seen, an activation was swallowed
// or a gap exceeded 100 ms. The reference restarts at this angle even when nothing is logged, so
// the next record needs 4 more degrees of closing.
void LidProgressDriver::closeSummary(double a, const char* outcome, const Hooks& h) {
    if (!closeOpen) return;
    closeOpen = false;
    closeRefAngle = a;
    const bool armed = std::string(outcome) == "ARMED";
    if (!armed && !closeOptionSeen && closeSwallows < 1 && !(closeMaxDt > 0.1)) return;
    const std::string minMs = std::isfinite(closeMinDt) ? whole(closeMinDt * 1000) : "-1";
    send(h, "gesture close: start=" + whole(closeStartAngle) + "deg end=" + whole(a) + "deg samples=" +
                std::to_string(closeSamples) + " swallows=" + std::to_string(closeSwallows) + " minDt=" + minMs +
                "ms maxDt=" + whole(closeMaxDt * 1000) + "ms option=" + (closeOptionSeen ? "seen" : "unseen") + " -> " +
                outcome);
}

void LidProgressDriver::processSample(double t, double angle, const Hooks& h) {
    const auto accepted = sampleFilter.accept(angle);
    if (!accepted) return;
    const double a = *accepted;

    if (!std::isnan(lastReadAngle) && std::fabs(a - lastReadAngle) >= 1.0) fastUntil = lidUptime() + 1.5;
    lastReadAngle = a;

    Config c = config();
    // State is cleared before the reports run, so an activation or armed close still in force
    // reaches the application as ended, followed by progress 0 with the real angle.
    if (!c.enabled) {
        armBaseline = nan;
        activationStartProgress = 0;
        mostClosedAngleDuringActivation = nan;
        closeOpen = false;
        optionFilter.reset();
        activated_ = false;
        reportActivation(h);
        armedClose.reset();
        reportArmedClose(h);
        sendProgress(0, a, h);
        return;
    }

    if (c.recalibrateRequested) {
        {
            std::lock_guard guard(cfgLock);
            cfg.angleOpen = a;
            cfg.recalibrateRequested = false;
        }
        c.angleOpen = a;
        retracted = false;
        windowAngle = nan;
    } else if (c.autoCalibrateOpen && a > c.angleOpen) {
        set(&Config::angleOpen, a);
        c.angleOpen = a;
    }

    const double span = c.angleOpen - c.angleClosed;
    // With open at 120 and closed at 25 the span is 95, so 101 degrees gives 19/95 = 0.2. A
    // frontLoad of 2 takes the square root, about 0.447, which moves progress toward the start of
    // the close; 1 or less leaves it linear.
    double base = span > 0 ? clamp01((c.angleOpen - a) / span) : 0;
    if (c.frontLoad > 1) base = std::pow(base, 1 / c.frontLoad);

    // A lid resting mid-way retracts the void; resting near open or closed does not.
    if (std::isnan(windowAngle) || std::fabs(a - windowAngle) > c.graceTolerance) {
        // The anchor stays where the window began, so slow drift adds up: with a tolerance of 2,
        // going from 70 to 73 opens a new window and lifts the retraction, however long it took.
        windowAngle = a;
        windowStart = t;
        retracted = false;
    } else if (!retracted && t - windowStart >= c.graceSeconds && base > 0.05 && base < 0.97) {
        retracted = true;
    }

    const OptionState option = optionState();
    const bool raw = option.down();
    const double dt = std::isnan(prevElapsed) ? nan : t - prevElapsed;
    prevElapsed = t;
    const bool trusted = optionFilter.trusted();

    closeRefAngle = maxNaNLow(closeRefAngle, a);
    if (!closeOpen && !activated_.load() && closeRefAngle - a >= 4.0) {
        closeOpen = true;
        closeStartAngle = closeRefAngle;
        closeSamples = 0;
        closeOptionSeen = false;
        closeSwallows = 0;
        closeMinDt = std::numeric_limits<double>::infinity();
        closeMaxDt = 0;
    }
    if (closeOpen) {
        ++closeSamples;
        closeOptionSeen = closeOptionSeen || raw;
        if (std::isfinite(dt)) {
            closeMinDt = std::min(closeMinDt, dt);
            closeMaxDt = std::max(closeMaxDt, dt);
        }
    }

    bool newlyActivated = false;
    double closedBy = 0;
    if (c.requireOptionActivation && !activated_.load()) {
        // Trust matters only until activation. The tilt counts from the highest angle seen while
        // trusted, so 110 down to 107 arms at the default 3 degrees. Losing trust first discards
        // that baseline, and degrees already closed do not count for the next press.
        if (trusted) {
            armBaseline = maxNaNLow(armBaseline, a);
            if (armBaseline - a >= c.activationDegrees) {
                // The tracker's start progress has to be read here, because push() below clears it
                // on hand-over. The retraction and its window restart so that an earlier rest
                // cannot end the new activation at once.
                activated_ = true;
                // A void already following an armed close goes on from where it was.
                activationStartProgress = armedClose.engaged() ? armedClose.startProgress() : base;
                closedBy = armBaseline - a;
                mostClosedAngleDuringActivation = a;
                retracted = false;
                windowAngle = nan;
                newlyActivated = true;
            }
        } else {
            if (!std::isnan(armBaseline))
                send(h, "gesture: option lost before activation @" + whole(a) + "deg " + bitText(option));
            armBaseline = nan;
            activationStartProgress = 0;
            mostClosedAngleDuringActivation = nan;
        }
    }

    if (activated_.load()) {
        mostClosedAngleDuringActivation = minNaNHigh(mostClosedAngleDuringActivation, a);
        // With Option down, reopening does not cancel.
        if (!raw && a - mostClosedAngleDuringActivation >= c.reverseCancelDegrees) retracted = true;
        if (!retracted) {
            if (newlyActivated) {
                send(h, "gesture: armed via tilt @" + whole(a) + "deg (closed " + whole(closedBy) + "deg) " + bitText(option));
                closeSummary(a, "ARMED", h);
            }
        } else {
            activated_ = false;
            armBaseline = nan;
            activationStartProgress = 0;
            mostClosedAngleDuringActivation = nan;
            if (newlyActivated) ++closeSwallows;
        }
    }

    if (closeOpen && !activated_.load()) {
        const bool reachedClosed = a <= c.angleClosed + 2;
        const bool cameBack = !std::isnan(closeStartAngle) && closeSamples >= 3 && a >= closeStartAngle - 2;
        if (reachedClosed || cameBack) closeSummary(a, "NO-ACTIVATION", h);
    }

    // Goes out before the tracker is pushed, so on a hand-over the application hears of the
    // activation and gets no separate end of the armed close.
    reportActivation(h);

    switch (armedClose.push(a, base, c.followsArmedClose, raw, activated_.load(), retracted)) {
    case ArmedCloseTracker::Change::handedOver:
        // The activation report has already told the application.
        prevArmedCloseEngaged = false;
        send(h, "armed close: handed over to the gesture @" + whole(a) + "deg");
        break;
    case ArmedCloseTracker::Change::ended:
        send(h, "armed close: void released @" + whole(a) + "deg");
        break;
    case ArmedCloseTracker::Change::engaged:
        send(h, "armed close: void following @" + whole(a) + "deg");
        break;
    case ArmedCloseTracker::Change::none:
        break;
    }
    reportArmedClose(h);

    double p;
    // Progress is rescaled to the travel left after arming, so it starts from 0 instead of
    // jumping. Armed at 107 (13/95) and now at 72 (48/95) it is 35/82, about 0.43. The floor of
    // 0.001 avoids a division by zero when arming happens at base 1.
    if ((!c.requireOptionActivation || activated_.load()) && !retracted) {
        p = !c.requireOptionActivation
                ? base
                : clamp01((base - activationStartProgress) / std::max(1 - activationStartProgress, 0.001));
    } else {
        p = armedClose.progress(base);
    }
    sendProgress(p, a, h);
}

void LidProgressDriver::onSamplingQueue(std::function<void(LidProgressDriver&, const Hooks&)> work) {
    if (!observer) return;
    auto hooks = hooks_;
    std::weak_ptr<LidProgressDriver> weak = weak_from_this();
    observer->queue().async([weak, hooks, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self, *hooks);
    });
}

// The previous-state flags are cleared with the state itself, so the next sample sees no change
// and the cancel is not reported; the application gets just progress 0 with a NaN angle.
// activated() can still be true until the queued block has run.
void LidProgressDriver::cancelActivation() {
    onSamplingQueue([](LidProgressDriver& self, const Hooks& hooks) {
        self.armBaseline = nan;
        self.activationStartProgress = 0;
        self.mostClosedAngleDuringActivation = nan;
        self.retracted = false;
        self.windowAngle = nan;
        self.closeOpen = false;
        self.activated_ = false;
        self.prevActivated = false;
        self.optionFilter.reset();
        self.armedClose.reset();
        self.prevArmedCloseEngaged = false;
        self.sendProgress(0, nan, hooks);
    });
}

void LidProgressDriver::cancelArmedClose() {
    onSamplingQueue([](LidProgressDriver& self, const Hooks& hooks) {
        if (!self.armedClose.engaged() && !self.prevArmedCloseEngaged) return;
        self.armedClose.reset();
        self.prevArmedCloseEngaged = false;
        // During an activation the progress belongs to the gesture, and a 0 sent here would make
        // it jump to open until the next sample.
        if (!self.activated_.load()) self.sendProgress(0, nan, hooks);
    });
}
