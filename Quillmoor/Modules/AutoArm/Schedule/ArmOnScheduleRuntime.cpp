/*
 * Keeps one hold on the self-arm link in step with the stored schedule. Start, lid opening, wake,
 * settings changes, clock changes and the boundary timer all lead to evaluate(), which rereads the
 * switch and plan, steps the tracker, raises or drops the hold and sets the timer for the next
 * boundary. The tracker remembers the stretch in progress between passes, and `unseen` holds back
 * raising while the Mac sleeps or is only partly awake. Nothing is evaluated before start(), which
 * migrates the old keys first.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>

ArmOnScheduleRuntime::Environment ArmOnScheduleRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased("armOnSchedule");
    env.now = [] { return Foundation::systemClockNow(); };
    env.calendar = [] { return Foundation::currentCalendar(); };
    env.locale = [] { return Foundation::systemLocale(); };
    env.schedule = [](Time::Date at, std::function<void()> action) -> Cancel {
        // A quarter second late rather than early, so the boundary has passed.
        const double interval = std::max(at - Foundation::systemClockNow(), 0.0) + 0.25;
        // The returned cancel shares ownership of the timer. A boundary 10 seconds away gives an
        // interval of 10.25; one already past gives 0.25, so it still comes as a later call and
        // not inside evaluate().
        auto timer = std::make_shared<Dispatch::Timer>(Dispatch::Timer::once(Dispatch::Queue::main(), interval, std::move(action), 0.25));
        return [timer] { timer->cancel(); };
    };
    env.observeClock = [](std::function<void()> callback) -> Cancel {
        // The calendar is read afresh from the system on every use, so no
        // cached time zone needs resetting here.
        auto observer = std::make_shared<Foundation::SystemClockObserver>(
            Dispatch::onQueue(Dispatch::Queue::main()), [callback](const std::string& name) {
                if (name == Foundation::NSSystemClockDidChangeNotification || name == Foundation::NSSystemTimeZoneDidChangeNotification)
                    callback();
            });
        return [observer]() mutable { observer.reset(); };
    };
    env.log = live.log;
    return env;
}

std::shared_ptr<ArmOnScheduleRuntime> ArmOnScheduleRuntime::make(std::weak_ptr<ModuleHost> host, std::optional<Environment> env) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<ArmOnScheduleRuntime>(new ArmOnScheduleRuntime(std::move(host), env ? std::move(*env) : liveEnvironment()));
}

ArmOnScheduleRuntime::ArmOnScheduleRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : env(std::move(environment)), link(SelfArmOwner{"armOnSchedule"}, std::move(host)) {}

bool ArmOnScheduleRuntime::moduleOn() const { return env.defaults->value(ArmOnScheduleKeys::enabled) && env.isReleased(); }

std::optional<ArmOnSchedulePlan> ArmOnScheduleRuntime::storedPlan(const Foundation::Calendar& calendar) const {
    return ArmOnSchedulePlan::make(ArmOnScheduleWindow::load(*env.defaults), ArmOnScheduleDays::load(*env.defaults, calendar));
}

void ArmOnScheduleRuntime::start(bool) {
    if (started) return;
    started = true;
    const auto calendar = env.calendar();
    // Migration comes before the snapshot and the observer, so both start from the rewritten keys.
    ArmOnSchedulePlan::migrateLegacyKeys(*env.defaults, calendar);
    wasModuleOn = moduleOn();
    seenSettings = SeenSettings{wasModuleOn, storedPlan(calendar)};
    // The runtime owns the observation, so a strong capture here would keep it alive for good.
    std::weak_ptr<ArmOnScheduleRuntime> weak = weak_from_this();
    defaultsObserver = env.defaults->observe(
        {ArmOnScheduleKeys::enabled.name, ArmOnScheduleKeys::windows.name, ArmOnScheduleKeys::hours.name, ArmOnScheduleKeys::days.name,
         ArmOnScheduleKeys::weekdaysOnly.name},
        Dispatch::Queue::main(), [weak] {
            if (auto self = weak.lock()) self->settingsChanged();
        });
    evaluate();
}

void ArmOnScheduleRuntime::lidChanged(bool closed, bool, bool) {
    if (closed) return;
    unseen = false;
    evaluate();
}

// While this is set, evaluate() still steps the tracker and can drop the hold, but does not raise
// it or renew its texts. Opening the lid or a full wake clears it; a wake that is not full sets it
// again.
void ArmOnScheduleRuntime::willSleep(bool, bool, bool) { unseen = true; }

void ArmOnScheduleRuntime::didWake(bool full) {
    unseen = !full;
    evaluate();
}

void ArmOnScheduleRuntime::appWillQuit() {
    // The member is emptied before the call, so a second quit finds nothing left to cancel.
    if (auto cancel = std::exchange(cancelTimer, nullptr)) cancel();
    if (auto stop = std::exchange(stopClock, nullptr)) stop();
    defaultsObserver.cancel();
}

void ArmOnScheduleRuntime::settingsChanged() {
    const SeenSettings fresh{moduleOn(), storedPlan(env.calendar())};
    // A write that leaves the switch and the resulting plan equal ends here, without another
    // evaluation.
    if (seenSettings && *seenSettings == fresh) return;
    seenSettings = fresh;
    evaluate();
}

void ArmOnScheduleRuntime::endHold() {
    link.update(false);
}

void ArmOnScheduleRuntime::releaseHoldUnlessMember() {
    // A hold that belongs to a session stays up when the plan changes or a new stretch begins;
    // evaluate() still drops it once the hours are over.
    if (!link.holds() || link.isSessionMember()) return;
    endHold();
}

void ArmOnScheduleRuntime::evaluate() {
    if (!started) return;
    const bool on = moduleOn();
    if (on != wasModuleOn) {
        wasModuleOn = on;
        env.log(std::string("arm on a schedule: module ") + (on ? "on" : "off"));
    }
    const auto planCalendar = env.calendar();
    const auto plan = on ? storedPlan(planCalendar) : std::nullopt;
    if (plan != tracker.plan) {
        // The tracker's state belongs to one plan, so a changed plan replaces it whole before
        // update() runs below.
        tracker = ArmOnScheduleTracker::fresh(plan);
        releaseHoldUnlessMember();
    }
    // The clock is watched only while there is a plan, and the check on `stopClock` keeps later
    // passes from registering twice.
    if (plan && !stopClock) {
        std::weak_ptr<ArmOnScheduleRuntime> weak = weak_from_this();
        stopClock = env.observeClock([weak] {
            if (auto self = weak.lock()) self->clockChanged();
        });
    } else if (!plan && stopClock) {
        std::exchange(stopClock, nullptr)();
    }
    // One instant and one calendar serve the tracker, the texts and the next timer, so they agree
    // within a pass.
    const Time::Date now = env.now();
    const auto calendar = env.calendar();
    const auto step = tracker.update(now, calendar);
    if (step.inside != wasInside) {
        wasInside = step.inside;
        env.log(std::string("arm on a schedule: ") + (step.inside ? "inside" : "outside") + " the hours");
    }
    // Must precede the raise below: the old stretch's hold is dropped first, then the same pass
    // can raise one for the new stretch.
    if (step.newStretch) releaseHoldUnlessMember();
    const auto window = step.inside ? tracker.shownWindow(now, calendar) : std::nullopt;
    if (window) {
        if (!unseen) {
            const std::string locale = env.locale();
            std::optional<std::string> armedText;
            // An endless stretch, or one without a known end, has no time to name, so the link
            // gets no armed text.
            if (!tracker.endless && tracker.currentEnd)
                armedText = localizedFormat("Quillmoor armed until %@", {timeText(minuteOfDay(*tracker.currentEnd, calendar), locale)});
            const std::string item = localizedFormat("%1$@ to %2$@", {timeText(window->start, locale), timeText(window->end, locale)});
            link.update(true, item, armedText);
        }
    } else if (link.holds()) {
        endHold();
    }
    scheduleNextEvaluation(now, calendar);
}

void ArmOnScheduleRuntime::scheduleNextEvaluation(Time::Date now, const Foundation::Calendar& calendar) {
    // The timer is one-shot, so each pass replaces it; at most one is pending, and none without a
    // plan.
    if (auto cancel = std::exchange(cancelTimer, nullptr)) cancel();
    if (!tracker.plan) return;
    std::weak_ptr<ArmOnScheduleRuntime> weak = weak_from_this();
    cancelTimer = env.schedule(tracker.plan->nextBoundary(now, calendar), [weak] {
        if (auto self = weak.lock()) self->timerFired();
    });
}

void ArmOnScheduleRuntime::timerFired() {
    // The timer has fired: drop its handle without cancelling.
    cancelTimer = nullptr;
    evaluate();
}

void ArmOnScheduleRuntime::clockChanged() {
    env.log("arm on a schedule: the clock or time zone changed");
    evaluate();
}
