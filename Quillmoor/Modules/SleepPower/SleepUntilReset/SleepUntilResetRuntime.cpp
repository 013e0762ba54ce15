/*
 * Runs the module's cycle: idle, planned while a wake is being confirmed, asleep, then awake while
 * agents resume, and back to planned or idle. Agent, lid, power and session events change the
 * phase and state the wanted wake; sendNextCall passes it to the driver, and handleReply continues
 * from the answer. The Mac is normally let go only once the next wake is confirmed. A journal
 * entry covers each requested wake, so one left behind can be cancelled at a later start. The
 * object must be owned by a shared pointer before start is called.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/Arming/Shared/ModuleHelperDriving.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>
#include <cassert>
#include <cmath>

using Call = SleepUntilResetWakeState::Call;
using Applied = SleepUntilResetWakeState::Applied;
using PhaseCase = SleepUntilResetPhase::Case;

const char* caseName(SleepUntilResetWakeDecision decision) {
    switch (decision) {
    case SleepUntilResetWakeDecision::arm: return "arm";
    case SleepUntilResetWakeDecision::onBattery: return "onBattery";
    case SleepUntilResetWakeDecision::lidOpen: return "lidOpen";
    case SleepUntilResetWakeDecision::early: return "early";
    case SleepUntilResetWakeDecision::missed: return "missed";
    }
    return "arm";
}

namespace {

// Having nothing to cancel is as good as a cancel. Any other reply, including none, leaves the
// cancel owed.
bool settles(const SleepUntilResetWakeReply& reply) {
    return reply == HelperWakeResult::cancelled || reply == HelperWakeResult::nothingToCancel;
}

}  // namespace

// ---- the live environment

SleepUntilResetRuntime::Environment SleepUntilResetRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.journal = RestoreJournal::shared();
    env.driver = std::make_shared<SleepUntilResetHelper>();
    env.isReleased = live.isReleased(sleepUntilResetModuleID);
    // The closures hold the host weakly and give empty lists once it is gone, so the environment
    // does not keep it alive.
    env.threads = [host] {
        if (host.expired()) return std::vector<AgentThread>{};
        return AgentActivityService::shared()->currentThreads();
    };
    env.limits = [host] {
        if (host.expired()) return std::vector<AgentLimit>{};
        return AgentActivityService::shared()->currentLimits();
    };
    env.subscribe = [host](AgentsHandler handler) -> std::function<void()> {
        if (host.expired()) return [] {};
        auto subscription = AgentActivityService::shared()->subscribe([handler](const AgentActivityUpdate& update) {
            handler(update.threads, Time::Date{update.at});
        });
        // The returned closure shares ownership of the subscription, and calling it ends the
        // updates.
        return [subscription] { subscription->cancel(); };
    };
    env.timer = [](Time::Date at, std::function<void()> action) -> std::function<void()> {
        // A time already past still waits 1 s, so the action does not run inside the call that set
        // the timer. The last argument below is 1% of the interval up to 5 s: 1.2 s for 120 s, 5 s
        // for 900 s.
        const double interval = std::max(1.0, at - Time::now());
        auto timer = std::make_shared<Dispatch::Timer>(
            Dispatch::Timer::once(Dispatch::Queue::main(), interval, std::move(action), std::min(interval / 100, 5.0)));
        return [timer] { timer->cancel(); };
    };
    env.systemWakeTime = [] { return systemWakeTime(); };
    env.observe = [live](std::weak_ptr<SleepUntilResetRuntime> weak) {
        return std::vector<std::shared_ptr<void>>{live.observeSettings(sleepUntilResetModuleID, [weak] {
            if (auto self = weak.lock()) self->applySettings();
        })};
    };
    env.now = live.now;
    env.log = live.log;
    env.lidClosed = [host]() -> std::optional<bool> {
        auto h = host.lock();
        auto* observer = h ? h->lidObserver() : nullptr;
        // No value means the lid state is unknown, which readyToSleep treats as not closed and
        // didWake as not open.
        return observer ? observer->readLidClosed() : std::nullopt;
    };
    env.onBattery = [] { return providingPowerSourceType() == "Battery Power"; };
    return env;
}

std::shared_ptr<SleepUntilResetRuntime> SleepUntilResetRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    // Callbacks are built on weak_from_this, which works only for an object that a shared pointer
    // owns.
    return std::shared_ptr<SleepUntilResetRuntime>(new SleepUntilResetRuntime(std::move(host), std::move(environment)));
}

SleepUntilResetRuntime::SleepUntilResetRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host(std::move(host)), env(std::move(environment)) {}

void SleepUntilResetRuntime::log(const std::string& message) const {
    // The phase is read at the time of the call, so a line logged before a phase change shows the
    // old phase.
    if (env.log) env.log("sleep until reset: " + message + " [" + phase.name() + "]");
}

bool SleepUntilResetRuntime::armed() const {
    auto h = host.lock();
    return h && h->isEnabled();
}

bool SleepUntilResetRuntime::paused() const {
    auto h = host.lock();
    return h && h->suspendedDisplaySessionMode().has_value();
}

void SleepUntilResetRuntime::clearTimer() {
    if (!cancelTimer) return;
    // Moved out first, so cancelTimer is already empty if the cancel leads back here.
    auto cancel = std::move(cancelTimer);
    cancelTimer = nullptr;
    cancel();
}

void SleepUntilResetRuntime::conditionEnded() {
    if (auto h = host.lock())
        if (auto arm = h->selfArm()) arm->conditionEnded(SelfArmOwner{"sleepUntilReset"});
}

void SleepUntilResetRuntime::conditionStarted() {
    if (auto h = host.lock())
        if (auto arm = h->selfArm()) arm->conditionStarted(SelfArmOwner{"sleepUntilReset"}, std::nullopt, std::nullopt);
}

// ---- start, switch and connection

void SleepUntilResetRuntime::start(bool) {
    std::weak_ptr<SleepUntilResetRuntime> weak = weak_from_this();
    auto driver = env.driver;
    // The driver is captured beside the weak pointer, so an owed cancel can go out even without
    // the runtime.
    env.journal->registerRestorer(sleepUntilResetModuleID, [weak, driver](const std::string& payload, RestoreJournal::Completion completion) {
        RestoreJournal::restore<SleepUntilResetJournalEntry>(
            payload, sleepUntilResetModuleID,
            // Whatever the entry says, any wake the daemon holds for the application goes.
            [weak, driver](const SleepUntilResetJournalEntry&, RestoreJournal::Completion done) {
                if (auto self = weak.lock()) self->launchCancelInFlight = true;
                driver->cancelWake([weak, done](SleepUntilResetWakeReply reply) {
                    auto self = weak.lock();
                    if (self) self->launchCancelInFlight = false;
                    // Noted before completion is reported, since the note checks whether the
                    // journal still has the entry.
                    if (!settles(reply) && self) self->noteLaunchCancelFailure(reply);
                    done(settles(reply));
                });
            },
            std::move(completion));
    });
    // Replay comes after registration, which supplies the restorer it needs.
    if (env.journal->hasSnapshot()) env.journal->replay(sleepUntilResetModuleID);
    if (env.observe) observers = env.observe(weak);
    applySettings();
    // While the journal still owes a cancel the helper stays listed, as that cancel has to go
    // through it.
    if (!isOn && !env.journal->contains(sleepUntilResetModuleID)) env.driver->releaseHelperIfListed();
}

void SleepUntilResetRuntime::applySettings() {
    const bool enabled = env.defaults->value(enabledKey);
    const bool on = enabled && env.isReleased();
    // Settings notices that change nothing stop here, so the helper is not required, nor agents
    // subscribed to, a second time.
    if (on == isOn) {
        updateConnectionHold();
        return;
    }
    isOn = on;
    if (on) {
        env.driver->requireHelper();
        holdsHelper = true;
        std::weak_ptr<SleepUntilResetRuntime> weak = weak_from_this();
        unsubscribe = env.subscribe([weak](const std::vector<AgentThread>& threads, Time::Date at) {
            if (auto self = weak.lock()) self->agentsChanged(threads, at);
        });
        // If a session is already running or paused, the agents working now are watched at once;
        // otherwise sessionStarted fills the watch.
        watch = armed() || paused() ? SleepUntilResetWatch(env.threads()) : SleepUntilResetWatch();
        log("on");
        updateConnectionHold();
        return;
    }
    if (unsubscribe) {
        auto end = std::move(unsubscribe);
        unsubscribe = nullptr;
        end();
    }
    // Read before cancelWakes, which sets the phase to idle and would lose the answer.
    const bool held = phase.holdsMacAwake();
    cancelWakes();
    if (held) conditionEnded();
    watch = SleepUntilResetWatch();
    refusedWakes.reset();
    log("off");
    // Does nothing while the daemon may still hold a wake; the release is tried again from
    // sendNextCall once no call is left.
    releaseHelperIfIdle();
    updateConnectionHold();
}

void SleepUntilResetRuntime::updateConnectionHold() {
    // The connection also stays while a phase is under way, even if the session has ended, so it
    // lasts through the sleep.
    const bool wanted = isOn && (armed() || paused() || phase.kind != PhaseCase::idle);
    syncHelperConnection(*env.driver, holdsConnection, wanted, "helper connection held", [this](const std::string& line) { log(line); });
}

// ---- wake scheduling

void SleepUntilResetRuntime::sendNextCall() {
    const auto call = wake.nextCall();
    // With no call due, a module that was switched off may now be able to give up the helper.
    if (!call) {
        releaseHelperIfIdle();
        return;
    }
    std::weak_ptr<SleepUntilResetRuntime> weak = weak_from_this();
    if (call->kind == Call::Case::cancel) {
        env.driver->cancelWake([weak](SleepUntilResetWakeReply reply) {
            if (auto self = weak.lock()) self->handleReply(reply, Call::cancel());
        });
        return;
    }
    // Plan wakes lie on whole seconds, so this is the value the daemon is sent.
    const auto seconds = static_cast<std::int64_t>(std::trunc(call->date.unixSeconds()));
    // The daemon never holds a wake the journal does not know of.
    if (!env.journal->record(sleepUntilResetModuleID, SleepUntilResetJournalEntry{seconds})) {
        log("could not record the owed cancel; no wake asked for");
        // Nothing was sent, so no reply will come to clear the in-flight mark; it is cleared by
        // hand.
        wake.inFlight.reset();
        wake.stalled = true;
        return;
    }
    // Copied into the callback because the reply can arrive after this function has returned.
    const Call sent = *call;
    env.driver->scheduleWake(call->date, [weak, sent](SleepUntilResetWakeReply reply) {
        if (auto self = weak.lock()) self->handleReply(reply, sent);
    });
}

void SleepUntilResetRuntime::handleReply(const SleepUntilResetWakeReply& reply, const Call& call) {
    // The wake state takes in the reply first, because the stall check and the next call below
    // depend on it.
    const bool cleared = wake.finish(reply);
    const bool schedule = call.kind == Call::Case::schedule;
    log(std::string("helper ") + (schedule ? "schedule" : "cancel") + " -> " + wakeReplyText(reply));
    if (cleared) env.journal->remove(sleepUntilResetModuleID);
    // A refused first wake. Keyed off the reply: after a refused reschedule
    // the earlier wake may still be held, so `applied` can read unknown.
    if (schedule && wake.stalled && isWakeRefusal(reply) && phase.kind == PhaseCase::planned && !phase.plan.wakes.empty() &&
        phase.plan.wakes.front() == call.date) {
        // Without a hold this is the first sleep: the user's session goes on, and the refused list
        // is kept so replan does not ask for it again. With a hold the Mac was kept awake just for
        // the agents, so it may sleep even without a wake.
        if (!phase.hold) {
            log("the wake could not be scheduled; staying awake");
            refusedWakes = phase.plan.wakes;
            cancelWakes();
        } else {
            log("the next wake could not be scheduled; letting the Mac sleep without it");
            // The phase is idle before the condition ends, so a session ending as a result finds
            // no plan to carry into sleep.
            cancelWakes();
            conditionEnded();
        }
        updateConnectionHold();
        return;
    }
    // The next call goes out first: letSleepWhenConfirmed does nothing while one is in flight, so
    // a superseded wake cannot let the Mac sleep.
    sendNextCall();
    letSleepWhenConfirmed(env.now());
    updateConnectionHold();
}

void SleepUntilResetRuntime::releaseHelperIfIdle() {
    // The helper stays listed until the daemon can no longer hold a wake, since a pending cancel
    // still needs it.
    if (isOn || !holdsHelper || wake.mayHoldWake()) return;
    holdsHelper = false;
    env.driver->releaseHelperIfListed();
}

void SleepUntilResetRuntime::noteLaunchCancelFailure(const SleepUntilResetWakeReply& reply) {
    // An entry already gone means nothing is owed, so there is nothing to retry.
    if (!env.journal->contains(sleepUntilResetModuleID)) return;
    if (!wake.launchCancelFailed()) return;
    log("launch cancel of the last run's wake -> " + wakeReplyText(reply) + "; asked again when the helper is back");
}

void SleepUntilResetRuntime::appWillQuit() {
    clearTimer();
    if (!wake.mayHoldWake()) return;
    // Waits for the answer, as a later callback might not run before the process ends. If the
    // cancel does not settle, the journal entry stays for the next start.
    const auto reply = env.driver->cancelWakeAndWait(quitTimeout);
    log("quit: wake cancel -> " + wakeReplyText(reply));
    if (settles(reply)) env.journal->remove(sleepUntilResetModuleID);
}

void SleepUntilResetRuntime::helperBecameReady() {
    // A refusal from before the helper was ready says nothing about now, so the same wakes may be
    // asked for again.
    refusedWakes.reset();
    if (isOn) replan(env.threads(), env.now());
    if (wake.retryAfterHelperBack()) {
        log("helper back; asking again for the wake call that got no reply");
        sendNextCall();
    }
    updateConnectionHold();
}

bool SleepUntilResetRuntime::usesPrivilegedHelper() const {
    return phase.kind != PhaseCase::idle || wake.needsHelper() || launchCancelInFlight;
}

// ---- session flow

bool SleepUntilResetRuntime::readyToSleep(bool ignoringSelfArm) const {
    if (!isOn || !armed()) return false;
    // The lid must be known to be closed; an unknown state is not enough.
    if (env.lidClosed() != std::optional<bool>(true)) return false;
    if (env.onBattery()) return false;
    if (env.driver->registrationStatus() != HelperRegistrationStatus::enabled) return false;
    // After one of its own wakes the module is itself what arms the session, so evaluateHold skips
    // the check for self-arm members.
    if (ignoringSelfArm) return true;
    auto h = host.lock();
    return h && !h->hasSelfArmMembers();
}

void SleepUntilResetRuntime::replan(const std::vector<AgentThread>& threads, Time::Date now) {
    const bool plannedWithoutHold = phase.kind == PhaseCase::planned && !phase.hold;
    // Acts just from idle or on a first plan. Plans with a hold, sleep and the awake phase are
    // moved on by evaluateHold, didWake and the session events.
    if (phase.kind != PhaseCase::idle && !plannedWithoutHold) return;
    std::optional<SleepUntilResetPlan> plan;
    if (readyToSleep(false)) {
        plan = SleepUntilResetPlan::make(watch, threads, env.limits(), now);
        // Exactly the refused list is held back; a changed account or reset time gives another
        // list, which is tried.
        if (plan && refusedWakes && *refusedWakes == plan->wakes) plan.reset();
    }
    if (plan) {
        const size_t count = plan->wakes.size();
        if (plannedWithoutHold) {
            if (phase.plan.wakes == plan->wakes) {
                letSleepWhenConfirmed(now);
                return;
            }
            // The earliest sleep time is kept, and with it the running timer, so changing limits
            // do not keep putting sleep off.
            phase = SleepUntilResetPhase::planned(*plan, phase.at, std::nullopt);
            log("the limited accounts changed; " + std::to_string(count) + " wake(s)");
            wake.want(plan->wakes.front());
            sendNextCall();
            letSleepWhenConfirmed(now);
            return;
        }
        const Time::Date at = now + sleepDelay;
        phase = SleepUntilResetPhase::planned(*plan, at, std::nullopt);
        endingAsked = false;
        log("no agent works and one is on a limit; asking for the first of " + std::to_string(count) + " wake(s)");
        wake.want(plan->wakes.front());
        sendNextCall();
        // Sleep needs both the delay to pass and the helper to confirm. The timer covers the first
        // and handleReply the second; whichever comes last lets the Mac sleep.
        setTimer(at, [](SleepUntilResetRuntime& self) { self.letSleepWhenConfirmed(self.env.now()); });
        letSleepWhenConfirmed(now);
        return;
    }
    // Reached when a first plan has lost its grounds, for example because an agent works again or
    // the charger was unplugged.
    if (phase.kind == PhaseCase::planned) {
        log("plan no longer holds; wakes cancelled");
        cancelWakes();
    }
}

void SleepUntilResetRuntime::cancelWakes() {
    clearTimer();
    // Made idle before the cancel goes out, so its reply is not taken for one about a live plan.
    // The self-arm condition is left alone; callers that held the Mac awake end it themselves.
    phase = SleepUntilResetPhase::idle();
    endingAsked = false;
    wake.want(std::nullopt);
    sendNextCall();
}

void SleepUntilResetRuntime::letSleepWhenConfirmed(Time::Date now) {
    if (phase.kind != PhaseCase::planned || endingAsked) return;
    if (now < phase.at || phase.plan.wakes.empty()) return;
    // The confirmed wake must be the plan's first one and no call may be pending, or the Mac could
    // sleep with an outdated wake.
    if (!(wake.applied == Applied::scheduled(phase.plan.wakes.front())) || wake.inFlight) return;
    // Set before the ending runs: it calls back into sessionWillEnd.
    endingAsked = true;
    if (!phase.hold) {
        log("letting the Mac sleep until the reset");
        auto h = host.lock();
        // Running the path brings sessionWillEnd, which turns planned into asleep. If no session
        // ended and the phase is still planned, the wakes are withdrawn below.
        const auto outcome = h ? h->sessionEndingPath(true).run(ArmEndReason::of(ArmEndReason::Case::sleepUntilReset))
                               : SessionEndingOutcome::noSession;
        if ((outcome == SessionEndingOutcome::noSession || outcome == SessionEndingOutcome::refused) &&
            phase.kind == PhaseCase::planned) {
            log("the session could not be ended; wakes cancelled");
            cancelWakes();
        }
        return;
    }
    log("next wake confirmed; letting the Mac sleep");
    conditionEnded();
}

void SleepUntilResetRuntime::setTimer(Time::Date at, std::function<void(SleepUntilResetRuntime&)> action) {
    // One timer serves all phases, so setting a new one replaces the last.
    clearTimer();
    std::weak_ptr<SleepUntilResetRuntime> weak = weak_from_this();
    cancelTimer = env.timer(at, [weak, action] {
        if (auto self = weak.lock()) action(*self);
    });
}

void SleepUntilResetRuntime::evaluateHold(Time::Date now, std::optional<std::vector<AgentThread>> given) {
    // A late timer or snapshot may arrive after the phase has moved on.
    if (phase.kind != PhaseCase::awake || !phase.hold) return;
    const auto threads = given ? std::move(*given) : env.threads();
    SleepUntilResetHold hold = *phase.hold;
    hold.observe(threads, now);
    const double window = SleepUntilResetHold::resumeMinutes(*env.defaults) * 60.0;
    const auto decision = hold.decision(now, window);
    if (!decision.done) {
        // The updated hold is stored back so its start times survive to the next call. With 5
        // minutes set and no agent resumed, the timer comes 300 s after the hold began.
        phase = SleepUntilResetPhase::awake(phase.plan, hold);
        setTimer(decision.until, [](SleepUntilResetRuntime& self) { self.evaluateHold(self.env.now(), std::nullopt); });
        return;
    }
    clearTimer();
    const std::string ending = rawValue(decision.ending);
    if (readyToSleep(true)) {
        // The plan's remaining wakes are carried in, so an account that has dropped out of the
        // current limits still gets its wake.
        const auto next = SleepUntilResetPlan::wakeTimes(env.limits(), phase.plan.wakes, now);
        if (!next.empty() && next.front() - now >= nextWakeLead) {
            log("hold done (" + ending + "); asking for the next of " + std::to_string(next.size()) + " wake(s)");
            // The earliest sleep is now, with no further delay: the hold has already done the
            // waiting.
            phase = SleepUntilResetPhase::planned(SleepUntilResetPlan{next}, now, hold);
            endingAsked = false;
            wake.want(next.front());
            sendNextCall();
            // Bounds the wait for the helper, so a missing reply cannot keep the Mac awake.
            setTimer(now + confirmTimeout, [](SleepUntilResetRuntime& self) { self.confirmTimedOut(); });
            letSleepWhenConfirmed(now);
            return;
        }
    }
    log("hold done (" + ending + "); no wake left, letting the Mac sleep");
    // Also reached when readyToSleep says no, for instance on battery, or when the next wake is
    // nearer than nextWakeLead.
    cancelWakes();
    conditionEnded();
}

void SleepUntilResetRuntime::confirmTimedOut() {
    if (phase.kind != PhaseCase::planned || !phase.hold || endingAsked) return;
    log("the helper did not confirm the next wake in time; letting the Mac sleep");
    // Marked as asked, so a confirmation that arrives later does not end the condition a second
    // time.
    endingAsked = true;
    conditionEnded();
}

void SleepUntilResetRuntime::agentsChanged(const std::vector<AgentThread>& threads, Time::Date at) {
    if (!isOn) return;
    switch (phase.kind) {
    // Snapshots do not move a sleeping phase; didWake decides what a wake means.
    case PhaseCase::asleep: break;
    case PhaseCase::planned:
        if (phase.hold) {
            if (!anyWorking(threads)) {
                letSleepWhenConfirmed(at);
                break;
            }
            log("an agent works again; holding");
            SleepUntilResetHold hold = *phase.hold;
            hold.observe(threads, at);
            clearTimer();
            endingAsked = false;
            phase = SleepUntilResetPhase::awake(phase.plan, hold);
            // The requested wake is withdrawn while agents work, but the plan keeps its dates, so
            // evaluateHold can ask for them again.
            wake.want(std::nullopt);
            sendNextCall();
            evaluateHold(at, threads);
            break;
        }
        [[fallthrough]];
    case PhaseCase::idle:
        if (armed() || paused()) {
            // Added to the watch before planning, never removed here: a thread that stops on its
            // limit is no longer working, and the plan needs to know that it was.
            watchWorking(threads, false);
            replan(threads, at);
        }
        break;
    case PhaseCase::awake: evaluateHold(at, threads); break;
    }
    updateConnectionHold();
}

void SleepUntilResetRuntime::lidChanged(bool closed, bool, bool) {
    // Comes before the on check because a cancel can still be owed after the module is switched
    // off.
    if (wake.retryOwedColdStart()) {
        log(std::string("lid ") + (closed ? "closed" : "opened") + "; asking again for the wake call the helper's start swallowed");
        sendNextCall();
    }
    if (isOn) {
        refusedWakes.reset();
        if (closed) {
            replan(env.threads(), env.now());
        } else {
            // Taken before the wakes are cancelled, which makes the phase idle.
            const bool held = phase.holdsMacAwake();
            if (phase.kind != PhaseCase::idle) {
                log("lid opened; wakes cancelled");
                cancelWakes();
            }
            if (held) conditionEnded();
            // With the lid open the user is back, so watching starts afresh from the agents
            // working now.
            watch = armed() || paused() ? SleepUntilResetWatch(env.threads()) : SleepUntilResetWatch();
        }
    }
    updateConnectionHold();
}

void SleepUntilResetRuntime::powerChanged(bool, std::optional<int>) {
    // On battery readyToSleep fails, so a first plan is dropped; back on the charger one can be
    // made again.
    if (isOn) replan(env.threads(), env.now());
    updateConnectionHold();
}

void SleepUntilResetRuntime::sessionStarted(ArmSessionMode) {
    // A phase under way keeps its watch; from idle, a new session starts with an empty one.
    if (isOn && phase.kind == PhaseCase::idle) watchWorking(env.threads(), true);
    updateConnectionHold();
}

void SleepUntilResetRuntime::watchWorking(const std::vector<AgentThread>& threads, bool fresh) {
    const size_t before = fresh ? 0 : watch.members.size();
    if (fresh) watch = SleepUntilResetWatch();
    const SleepUntilResetWatch working(threads);
    // The sets are merged: watching a and b while b and c work gives a, b and c, and the log says
    // 3.
    watch.members.insert(working.members.begin(), working.members.end());
    if (watch.members.size() > before) log("watching " + std::to_string(watch.members.size()) + " working agent(s)");
}

void SleepUntilResetRuntime::sessionWillEnd(const SessionEndReason& reason) {
    using C = SessionEndReason::Case;
    if (!isOn || (reason.kind != C::finishWork && reason.kind != C::sleepUntilReset)) return;
    // This ending already leads to sleep, so the phase skips planned and the wake is asked for
    // without waiting for its confirmation.
    if (phase.kind == PhaseCase::idle && reason.kind == C::finishWork) {
        if (!readyToSleep(false)) return;
        auto plan = SleepUntilResetPlan::make(watch, env.threads(), env.limits(), env.now());
        if (!plan) return;
        phase = SleepUntilResetPhase::asleep(*plan);
        log("finishWork ended the session with an agent on a limit; waking at the reset");
        wake.want(plan->wakes.front());
        sendNextCall();
        return;
    }
    // Moving to asleep here is what saves the wake: sessionEnded cancels a phase that is still
    // planned but leaves asleep alone. This must therefore run before it.
    if (phase.kind == PhaseCase::planned) {
        clearTimer();
        endingAsked = false;
        phase = SleepUntilResetPhase::asleep(phase.plan);
        log(reason.description() + " ended the session; asleep until the next reset");
    }
}

void SleepUntilResetRuntime::sessionEnded(const SessionEndReason& reason) {
    if (phase.kind == PhaseCase::planned || phase.kind == PhaseCase::awake) {
        const bool held = phase.holdsMacAwake();
        log("session ended (" + reason.description() + "); wakes cancelled");
        cancelWakes();
        if (held) conditionEnded();
    } else if (phase.kind == PhaseCase::asleep) {
        clearTimer();
    }
    // What was watched belonged to the ended session, so the next one starts clean.
    watch = SleepUntilResetWatch();
    refusedWakes.reset();
    updateConnectionHold();
}

void SleepUntilResetRuntime::didWake(bool full) {
    if (isOn && full && phase.kind == PhaseCase::asleep && !phase.plan.wakes.empty()) {
        const Time::Date first = phase.plan.wakes.front();
        const Time::Date now = env.now();
        // A kernel time 20 s old is used; one 700 s old gives way to the current time.
        const auto kernel = env.systemWakeTime ? env.systemWakeTime() : std::nullopt;
        // A kernel time from the future or from an earlier wake is not this wake.
        const Time::Date wokeAt = kernel && *kernel <= now + 5 && now - *kernel < 600 ? *kernel : now;
        const bool battery = env.onBattery();
        SleepUntilResetWakeDecision decision;
        if (env.lidClosed() == std::optional<bool>(false)) {
            decision = SleepUntilResetWakeDecision::lidOpen;
        } else {
            // Negative when the Mac woke before the planned time. Within the two limits the wake
            // counts as the module's own; outside them it is early or missed.
            const double d = wokeAt - first;
            if (d >= -ownWakeEarly && d <= ownWakeLate)
                decision = battery ? SleepUntilResetWakeDecision::onBattery : SleepUntilResetWakeDecision::arm;
            else
                decision = wokeAt < first ? SleepUntilResetWakeDecision::early : SleepUntilResetWakeDecision::missed;
        }
        log(std::string("wake: ") + caseName(decision));
        switch (decision) {
        // The planned wake is still ahead, so the phase stays asleep and the request stands.
        case SleepUntilResetWakeDecision::early: break;
        case SleepUntilResetWakeDecision::onBattery:
        case SleepUntilResetWakeDecision::lidOpen:
        case SleepUntilResetWakeDecision::missed: cancelWakes(); break;
        case SleepUntilResetWakeDecision::arm: {
            // The first wake has been used, so its request is withdrawn; later ones are asked for
            // when the hold is done.
            wake.want(std::nullopt);
            sendNextCall();
            // The hold counts from now rather than from the kernel's wake time, so agents get
            // their full resume window.
            phase = SleepUntilResetPhase::awake(SleepUntilResetPlan{phase.plan.wakesAfter(first)}, SleepUntilResetHold{now});
            conditionEnded();
            conditionStarted();
            // Evaluated at once to set the first deadline; otherwise a Mac whose agents stay
            // silent would have no timer to end the hold.
            evaluateHold(now, std::nullopt);
            break;
        }
        }
    }
    updateConnectionHold();
}
