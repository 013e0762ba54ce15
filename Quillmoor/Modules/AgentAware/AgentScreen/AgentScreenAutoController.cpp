/*
 * Decides whether a closed lid's panel stays on for agents and when it may go to sleep.
 * `lidDidClose` fixes the off time and enters `darkOn` if a thread needs the display; from then
 * on, activity updates and a one-shot timer both lead to `evaluate`, which either moves the last
 * need forward or switches the panel down. Every path that changes the phase ends in
 * `scheduleCheck`, so the timer matches the phase. Threads are consulted at a close only while
 * `setActive` holds a subscription.
 */
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/DiagnosticLog.h"

// ---- the value

const std::set<DisplayToolKind>& AgentScreenAuto::displayKinds() {
    static const std::set<DisplayToolKind> kinds = {DisplayToolKind::screen, DisplayToolKind::browser,
                                                    DisplayToolKind::preview};
    return kinds;
}

std::optional<double> AgentScreenAuto::latestNeed(const std::vector<AgentThread>& threads, double now) {
    std::optional<double> latest;
    for (const auto& thread : threads) {
        if (thread.activity.isStopped() || !thread.display) continue;
        const auto& display = *thread.display;
        if (!displayKinds().contains(display.kind)) continue;
        // A call in flight counts as needed right now. Otherwise a call made at 940 that ended at
        // 950 gives 950, and one with no recorded end gives 940.
        const double at = display.inFlight ? now : display.lastEndedAt.value_or(display.lastCallAt);
        if (!latest || at > *latest) latest = at;
    }
    return latest;
}

std::int64_t AgentScreenAuto::offMinutes(const Preferences::Defaults& defaults) {
    // Presence is tested first so that a missing key gives 2, while a stored 0 is raised to 1 and
    // a stored 45 is lowered to 30.
    if (!defaults.objectForKey(offMinutesKey)) return 2;
    return std::clamp<std::int64_t>(defaults.integerForKey(offMinutesKey), 1, 30);
}

double AgentScreenAuto::offTime(const Preferences::Defaults& defaults) {
    if (!defaults.objectForKey(offMinutesKey)) return defaultOffSeconds;
    return static_cast<double>(offMinutes(defaults)) * 60;
}

// ---- the controller

AgentScreenAutoController::AgentScreenAutoController(std::shared_ptr<AgentActivityService> service)
    : service(std::move(service)) {}

std::shared_ptr<AgentScreenAutoController> AgentScreenAutoController::make(std::shared_ptr<AgentActivityService> service,
                                                                           std::function<double()> window) {
    // The constructor is private, so `std::make_shared` cannot reach it. Shared ownership is
    // required because `weak_from_this` supplies the handlers' references.
    auto controller = std::shared_ptr<AgentScreenAutoController>(new AgentScreenAutoController(std::move(service)));
    // The default reads the preference whenever it is called, so a changed off time applies from
    // the next close.
    controller->window = window ? std::move(window)
                                : [] { return AgentScreenAuto::offTime(*Preferences::Defaults::standard()); };
    return controller;
}

std::vector<AgentThread> AgentScreenAutoController::consultedThreads() const {
    // Without a subscription the answer is an empty list, so a close with auto on then finds no
    // need.
    if (!subscription || !service) return {};
    return service->currentThreads();
}

void AgentScreenAutoController::setActive(bool active, bool autoOn) {
    if (active && autoOn) {
        if (subscription) return;
        if (!service) return;
        // The subscription belongs to the controller; a strong capture in its handler could keep
        // the controller alive through itself.
        std::weak_ptr<AgentScreenAutoController> weak = weak_from_this();
        // A running monitor hands the latest update to the handler before
        // `subscribe` returns.
        subscription = service->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto self = weak.lock()) self->evaluate(update.threads, update.at);
        });
        DiagnosticLog::log("agent screen: auto on");
        return;
    }
    if (!subscription) return;
    subscription->cancel();
    subscription.reset();
    state.phase = AgentScreenAuto::Phase::idle();
    scheduleCheck();
    DiagnosticLog::log("agent screen: auto off");
}

bool AgentScreenAutoController::lidDidClose(bool enabled, bool autoOn, double now) {
    const auto threads = autoOn ? consultedThreads() : std::vector<AgentThread>{};
    // Read once per close and kept in the state, so changing the setting while the panel is dark
    // does not move the running deadline.
    state.activeWindow = window ? window() : AgentScreenAuto::defaultOffSeconds;
    // Reset before the early returns, so a `darkOn` left from an earlier close cannot keep its
    // timer.
    state.phase = AgentScreenAuto::Phase::idle();
    if (!enabled) {
        scheduleCheck();
        return false;
    }
    if (!autoOn) {
        scheduleCheck();
        // With auto off the panel is kept on but the phase stays idle, so no off check is set.
        return true;
    }
    const auto& kinds = AgentScreenAuto::displayKinds();
    const bool needed = std::any_of(threads.begin(), threads.end(), [&](const AgentThread& thread) {
        return thread.needsDisplay(now, state.activeWindow, kinds);
    });
    if (needed) {
        const auto latest = AgentScreenAuto::latestNeed(threads, now);
        // A need dated after `now` is capped to it, since a later date would lengthen the hold.
        // With no date at all the window starts at the close.
        state.phase = AgentScreenAuto::Phase::darkOn(latest ? std::min(now, *latest) : now);
    }
    DiagnosticLog::log(std::string("agent screen auto: close ") +
                       (needed ? "keeps the panel on (an agent needs the screen)"
                               : "sleeps the displays (no agent needs the screen)"));
    scheduleCheck();
    return needed;
}

void AgentScreenAutoController::evaluate(const std::vector<AgentThread>& threads, double at) {
    if (state.phase.kind == AgentScreenAuto::Phase::Case::darkOn) {
        double last = state.phase.lastNeededAt;
        // The last need only moves forward, so a thread that disappears from the list does not
        // shorten the hold.
        if (const auto latest = AgentScreenAuto::latestNeed(threads, at)) last = std::max(last, *latest);
        if (at - last >= state.activeWindow) {
            // Set before the callback, so code it runs already sees the panel as asleep, and later
            // updates do not call it again. New activity does not lead back to `darkOn` from here.
            state.phase = AgentScreenAuto::Phase::asleep();
            DiagnosticLog::log("agent screen auto: no agent needed the screen for " +
                               std::to_string(static_cast<std::int64_t>(state.activeWindow)) +
                               " s; switching down to display sleep");
            if (onSwitchDown) onSwitchDown();
        } else {
            state.phase = AgentScreenAuto::Phase::darkOn(last);
        }
    }
    scheduleCheck();
}

void AgentScreenAutoController::scheduleCheck() {
    timer.cancel();
    timer = Dispatch::Timer();
    if (state.phase.kind != AgentScreenAuto::Phase::Case::darkOn) return;
    // With a last need at 1000 and a window of 120 s the check aims at 1120.25. The margin puts it
    // past the limit, so `evaluate` finds 120.25 >= 120 rather than landing just short.
    const double fireAt = state.phase.lastNeededAt + state.activeWindow + checkMargin;
    const double delay = std::max(0.0, fireAt - Time::now().sinceReferenceDate);
    std::weak_ptr<AgentScreenAutoController> weak = weak_from_this();
    timer = Dispatch::Timer::once(
        Dispatch::Queue::main(), delay,
        [weak] {
            if (auto self = weak.lock()) self->offCheckFired();
        },
        checkTolerance);
}

void AgentScreenAutoController::offCheckFired() {
    assert(Dispatch::isMainThread());
    // Quiet agents may send no update, so the timer looks at the threads afresh. A call in flight
    // at that moment moves the last need to now and sets the check again.
    evaluate(service ? service->currentThreads() : std::vector<AgentThread>{}, Time::now().sinceReferenceDate);
}
