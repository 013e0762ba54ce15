/*
 * Queues core events and hands them to the module runtimes one at a time, while the core's steps,
 * status questions and refusals call the runtimes directly. receive(), lidChanged() and
 * pollScreenLock() filter out several kinds of repeat before an event joins pending_; drain() then
 * walks the runtimes with the shared cursor nextRuntime_. start() must come first, because events
 * offered before it are dropped. An open core transition leaves events queued until a drain, such
 * as the one in endCoreTransition().
 */
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include "Platform/Time/Clock.h"

#include <set>
#include <utility>

using Event = ModuleRuntimeHub::Event;

// The flags are positional, so deliver() must unpack a, b and c in the order the factories fill
// them.
Event Event::lid(bool closed, bool armed, bool externalDisplay) {
    Event e; e.kind = Kind::lid; e.a = closed; e.b = armed; e.c = externalDisplay; return e;
}
Event Event::willSleep(bool lidClosed, bool armed, bool externalDisplay) {
    Event e; e.kind = Kind::willSleep; e.a = lidClosed; e.b = armed; e.c = externalDisplay; return e;
}
Event Event::didWake(bool full) { Event e; e.kind = Kind::didWake; e.a = full; return e; }
Event Event::power(bool onBattery, std::optional<int> percent) {
    Event e; e.kind = Kind::power; e.a = onBattery; e.percent = percent; return e;
}
Event Event::thermal(ThermalPressure pressure) { Event e; e.kind = Kind::thermal; e.pressure = pressure; return e; }
Event Event::started(ArmSessionMode mode) { Event e; e.kind = Kind::started; e.mode = mode; return e; }
Event Event::paused(ArmSessionMode mode) { Event e; e.kind = Kind::paused; e.mode = mode; return e; }
Event Event::resumed(ArmSessionMode mode) { Event e; e.kind = Kind::resumed; e.mode = mode; return e; }
Event Event::closedEnded(SessionEndReason reason) { Event e; e.kind = Kind::closedEnded; e.reason = std::move(reason); return e; }
Event Event::ended(SessionEndReason reason) { Event e; e.kind = Kind::ended; e.reason = std::move(reason); return e; }
Event Event::screenLock(bool locked) { Event e; e.kind = Kind::screenLock; e.a = locked; return e; }
Event Event::closedStarted() { Event e; e.kind = Kind::closedStarted; return e; }
Event Event::helperReady() { Event e; e.kind = Kind::helperReady; return e; }

double moduleHubUptime() {
    // The system uptime stops while the Mac sleeps: the awake clock.
    return static_cast<double>(Time::awakeNanos()) / static_cast<double>(Time::nanosPerSecond);
}

namespace {

// The joins of a hub built from bare runtimes. A new step kind must be added here too, or such a
// hub skips its runtimes at that step.
const std::set<CoreStepKind> everyStepKind = {
    CoreStepKind::launch, CoreStepKind::lidEdge, CoreStepKind::closedLidPanel, CoreStepKind::power,
    CoreStepKind::wake,   CoreStepKind::handBack, CoreStepKind::status,        CoreStepKind::quit,
};

}  // namespace

// Delegates with an empty runtime list, so the loop fills runtimes_ and joins_ in step.
// eachJoiner() relies on an index meaning the same runtime in both.
ModuleRuntimeHub::ModuleRuntimeHub(std::vector<Entry> entries, std::function<bool()> readScreenLocked, Log log,
                                   std::function<double()> now)
    : ModuleRuntimeHub(std::vector<std::shared_ptr<ModuleRuntime>>{}, std::move(readScreenLocked), std::move(log),
                       std::move(now)) {
    for (auto& entry : entries) {
        runtimes_.push_back(std::move(entry.runtime));
        joins_.push_back(std::move(entry.joins));
    }
}

// joins_ is sized from the member runtimes_, since the parameter has been moved from by then;
// runtimes_ must therefore stay declared before joins_ in the class.
ModuleRuntimeHub::ModuleRuntimeHub(std::vector<std::shared_ptr<ModuleRuntime>> runtimes,
                                   std::function<bool()> readScreenLocked, Log log,
                                   std::function<double()> now)
    : readScreenLocked_(std::move(readScreenLocked)),
      log_(std::move(log)),
      now_(now ? std::move(now) : std::function<double()>(moduleHubUptime)),
      runtimes_(std::move(runtimes)),
      joins_(runtimes_.size(), everyStepKind) {}

void ModuleRuntimeHub::start(bool lidClosed) {
    if (isStarted_) return;
    // Set before the loop, so an event a runtime posts from its own start() is accepted rather
    // than dropped.
    isStarted_ = true;
    lastEventAt_ = now_();
    lastLidClosed_ = lidClosed;
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->start(lidClosed);
    }
    refreshScreenLockPolling();
}

void ModuleRuntimeHub::queue(const Event& event) {
    if (!isStarted_) return;
    lastEventAt_ = now_();
    pending_.push_back(event);
    if (coreTransitionDepth_ == 0) drain();
}

// The flags are set before the event is queued because queue() may deliver at once, and a handler
// that asks hasSession() must see the new session. Clearing willEndSent_ allows one round of
// pre-ending hooks for it.
void ModuleRuntimeHub::openSession(bool paused, ArmSessionMode mode) {
    hasSession_ = true;
    isPaused_ = paused;
    willEndSent_ = false;
    queue(Event::started(mode));
}

void ModuleRuntimeHub::receive(const std::vector<SessionEvent::Kind>& kinds) {
    using C = SessionEventKind::Case;
    for (const auto& k : kinds) {
        switch (k.kind) {
        case C::armed:
            if (!hasSession_) openSession(false, k.mode);
            break;
        case C::paused:
            // A pause seen without a session opens one already paused: the runtimes hear started,
            // not paused, and a later resume gives resumed.
            if (!hasSession_) openSession(true, k.mode);
            else if (!isPaused_) { isPaused_ = true; queue(Event::paused(k.mode)); }
            break;
        case C::resumed:
            if (!hasSession_) openSession(false, k.mode);
            else if (isPaused_) { isPaused_ = false; queue(Event::resumed(k.mode)); }
            break;
        case C::disarmed:
            if (!hasSession_) break;
            hasSession_ = false;
            isPaused_ = false;
            willEndSent_ = false;
            queue(Event::ended(k.reason));
            break;
        case C::sessionEnded: queue(Event::closedEnded(k.reason)); break;
        case C::thermalChanged: queue(Event::thermal(k.thermal)); break;
        case C::powerChanged: {
            // The charging flag is not part of the reading.
            PowerReading reading{k.power.onBattery, k.power.batteryPercent};
            // Battery at 80 percent reported twice in a row gives one event, even if the charging
            // flag differs; 80 to 79 gives another.
            if (lastPower_ && *lastPower_ == reading) break;
            lastPower_ = reading;
            queue(Event::power(reading.onBattery, reading.percent));
            break;
        }
        case C::willSleep: queue(Event::willSleep(k.closed, k.armed, k.externalDisplay)); break;
        case C::didWake: queue(Event::didWake(k.flag)); break;
        case C::lidClosed: queue(Event::closedStarted()); break;
        // These queue nothing here; the lid's movement reaches the runtimes through lidChanged().
        case C::lidOpened:
        case C::lidEdge:
        case C::restorePendingChanged:
            break;
        }
    }
}

void ModuleRuntimeHub::post(const Event& event) {
    if (!isStarted_) return;
    // helperReady does not count as activity, so it leaves the quiet period of
    // isQuietForReregistration() running; helperBecameReady() does the same.
    if (event.kind != Event::Kind::helperReady) lastEventAt_ = now_();
    pending_.push_back(event);
    if (coreTransitionDepth_ == 0) drain();
}

void ModuleRuntimeHub::helperBecameReady() {
    if (!isStarted_) return;
    pending_.push_back(Event::helperReady());
    if (coreTransitionDepth_ == 0) drain();
}

void ModuleRuntimeHub::deliver(ModuleRuntime& runtime, const Event& e) {
    using K = Event::Kind;
    switch (e.kind) {
    case K::lid: runtime.lidChanged(e.a, e.b, e.c); break;
    case K::willSleep: runtime.willSleep(e.a, e.b, e.c); break;
    case K::didWake: runtime.didWake(e.a); break;
    case K::power: runtime.powerChanged(e.a, e.percent); break;
    case K::thermal: runtime.thermalChanged(e.pressure); break;
    case K::started: runtime.sessionStarted(e.mode); break;
    case K::paused: runtime.sessionPaused(e.mode); break;
    case K::resumed: runtime.sessionResumed(e.mode); break;
    case K::closedEnded: runtime.closedSessionEnded(e.reason); break;
    case K::ended: runtime.sessionEnded(e.reason); break;
    case K::screenLock:
        // Asked of each runtime at delivery, since polling runs as soon as one runtime wants it.
        if (runtime.wantsScreenLockEvents()) runtime.screenLockChanged(e.a);
        break;
    case K::closedStarted: runtime.closedSessionStarted(); break;
    case K::helperReady: runtime.helperBecameReady(); break;
    }
}

void ModuleRuntimeHub::drain() {
    // The cursor moves before the runtime is called, so a drain entered from
    // inside a handler carries on with the next runtime for the same event.
    while (!pending_.empty()) {
        if (nextRuntime_ < runtimes_.size()) {
            // Copied, because a nested drain may pop this event from the queue while the runtime
            // is still using it.
            Event head = pending_.front();
            std::shared_ptr<ModuleRuntime> runtime = runtimes_[nextRuntime_];
            // With runtimes 0, 1 and 2, suppose 0 posts B while handling A outside a transition.
            // The nested drain gives A to 1 and 2, then B to 0, 1 and 2, and the outer loop finds
            // the queue empty.
            ++nextRuntime_;
            deliver(*runtime, head);
        } else {
            pending_.pop_front();
            nextRuntime_ = 0;
            refreshScreenLockPolling();
        }
    }
}

void ModuleRuntimeHub::runPreEndingHooks(const SessionEndReason& reason) {
    // willEndSent_ limits the hooks to one round per session, and isEnding_ marks the round in
    // progress. Both are set before a runtime is called, so a handler that asks again is turned
    // away.
    if (!isStarted_ || !hasSession_ || willEndSent_ || isEnding_) return;
    willEndSent_ = true;
    isEnding_ = true;
    // Drains even inside a core transition, so the runtimes have the earlier events before they
    // hear that the session will end.
    drain();
    double began = now_();
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->sessionWillEnd(reason);
    }
    double took = now_() - began;
    if (took > 0.05 && log_) {
        log_("module pre-ending hooks took " + std::to_string(static_cast<long long>(took * 1000)) +
             " ms (" + reason.description() + "); keep them short");
    }
    isEnding_ = false;
}

bool ModuleRuntimeHub::isQuietForReregistration() const {
    // The answer is yes only after start, with an empty queue, no open transition, 60 seconds
    // without counted activity and no runtime using the privileged helper. At 59 seconds it is
    // still no.
    if (!isStarted_ || !pending_.empty() || coreTransitionDepth_ >= 1 || !lastEventAt_) return false;
    if (now_() - *lastEventAt_ < 60) return false;
    for (const auto& runtime : runtimes_) {
        if (runtime->usesPrivilegedHelper()) return false;
    }
    return true;
}

std::map<ModuleMenuSlot, StatusMenuItem> ModuleRuntimeHub::statusMenuItems() const {
    std::map<ModuleMenuSlot, StatusMenuItem> items;
    if (!isStarted_) return items;
    for (const auto& runtime : runtimes_) {
        auto slot = runtime->statusMenuSlot();
        // The first runtime in hub order to supply an item wins the slot. One that returns no item
        // leaves the slot open to a later runtime.
        if (!slot || items.count(*slot)) continue;
        if (auto item = runtime->statusMenuItem()) items[*slot] = item;
    }
    return items;
}

ModuleStatusBoard ModuleRuntimeHub::statusBoard() const {
    ModuleStatusBoard board;
    for (const auto& runtime : runtimes_) {
        ModuleRuntimeStatus status = runtime->status();
        // try_emplace keeps a row already there, so the earliest runtime in hub order owns each
        // kind. For the session claim, one runtime saying yes is enough.
        for (auto& row : status.rows) board.rows.try_emplace(row.kind, std::move(row));
        board.armedSessionOwnedByModule = board.armedSessionOwnedByModule || status.ownsArmedSession;
    }
    return board;
}

std::optional<std::string> ModuleRuntimeHub::automationArmRefusal(AutomationArmKind kind) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        // Tests for presence, not content: an empty text refuses too. The first refusal ends the
        // search, so later runtimes are not asked.
        if (auto reason = runtime->automationArmRefusal(kind)) {
            if (log_) {
                log_("automation arm (" + automationArmKindLogText(kind) + ") refused by " +
                    moduleRuntimeTypeName(*runtime) + ": " + *reason);
            }
            return reason;
        }
    }
    return std::nullopt;
}

void ModuleRuntimeHub::addOpenLidHoldEnder(std::function<void(const std::string&)> ender) {
    holdEnders_.push_back(std::move(ender));
}

void ModuleRuntimeHub::endOpenLidHolds(const std::string& reason) {
    if (log_) log_("ending every open-lid hold (" + reason + ")");
    const auto enders = holdEnders_;  // an ender may add another
    for (const auto& ender : enders) ender(reason);
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->endOpenLidHold(reason);
    }
}

// The runtimes run inside this call, so the lambdas may capture the step by reference, and a later
// joiner sees what an earlier one wrote into it. Without an answered test every joiner is called.
void ModuleRuntimeHub::eachJoiner(CoreStepKind kind, const std::function<void(ModuleRuntime&)>& call,
                                  const std::function<bool()>& answered) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        if (!joins_[i].count(kind)) continue;
        auto runtime = runtimes_[i];  // held, should the call end the hub's hold on it
        call(*runtime);
        if (answered && answered()) return;
    }
}

void ModuleRuntimeHub::step(LaunchStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.launchStep(step); });
}

void ModuleRuntimeHub::step(LidEdgeStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.lidEdgeStep(step); });
}

void ModuleRuntimeHub::step(PanelStep& step) {
    // One joiner takes the panel; at a signal one that may hold it is enough.
    const auto answered = [&] {
        // In other phases this stays false and every joiner gets the step. With joiners 0 and 1, a
        // question that 0 answers by setting keptOn does not reach 1.
        return (step.phase == PanelStep::Phase::question && step.keptOn) ||
               (step.phase == PanelStep::Phase::atSignal && step.mayBeHeld);
    };
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.panelStep(step); }, answered);
}

void ModuleRuntimeHub::step(PowerStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.powerStep(step); });
}

void ModuleRuntimeHub::step(WakeStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.wakeStep(step); });
}

void ModuleRuntimeHub::step(HandBackStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.handBackStep(step); });
}

void ModuleRuntimeHub::step(StatusStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.statusStep(step); });
}

void ModuleRuntimeHub::step(QuitStep& step) {
    eachJoiner(step.kind, [&](ModuleRuntime& runtime) { runtime.quitStep(step); });
}

void ModuleRuntimeHub::refreshScreenLockPolling() {
    bool wish = false;
    if (isStarted_) {
        for (const auto& runtime : runtimes_) {
            if (runtime->wantsScreenLockEvents()) { wish = true; break; }
        }
    }
    if (wish && !pollsScreenLock_) {
        pollsScreenLock_ = true;
        // The first reading becomes the baseline and is not posted: a screen already locked when
        // polling begins gives no event until a later poll finds it unlocked.
        lastScreenLocked_ = readScreenLocked_ ? readScreenLocked_() : false;
        if (onScreenLockPollingChanged_) onScreenLockPollingChanged_(true);
    } else if (!wish && pollsScreenLock_) {
        pollsScreenLock_ = false;
        lastScreenLocked_.reset();
        if (onScreenLockPollingChanged_) onScreenLockPollingChanged_(false);
    }
}

bool ModuleRuntimeHub::handleNotificationResponse(const UserNotificationResponse& response) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        // Called directly rather than through the queue, because the caller needs the answer. The
        // first runtime to return true claims the response.
        if (runtime->handleNotificationResponse(response)) return true;
    }
    return false;
}

void ModuleRuntimeHub::beginCoreTransition() {
    ++coreTransitionDepth_;
}

void ModuleRuntimeHub::endCoreTransition() {
    if (coreTransitionDepth_ <= 0) return;
    // Events that handlers post during this drain join the queue, and the same loop delivers them
    // before the depth drops to 0.
    if (coreTransitionDepth_ == 1) drain();
    --coreTransitionDepth_;
}

void ModuleRuntimeHub::lidChanged(bool closed, bool armed, bool externalDisplay) {
    // An unset optional equals neither true nor false, so a first report passes. The value is
    // recorded before posting, since a handler may read knownLidClosed().
    if (lastLidClosed_ == closed) return;
    lastLidClosed_ = closed;
    post(Event::lid(closed, armed, externalDisplay));
}

void ModuleRuntimeHub::pollScreenLock() {
    if (!pollsScreenLock_ || !readScreenLocked_) return;
    const bool locked = readScreenLocked_();
    if (lastScreenLocked_ == locked) return;
    lastScreenLocked_ = locked;
    post(Event::screenLock(locked));
}

// A new observer is not told the present state, so it must be set before start() to hear polling
// begin there.
void ModuleRuntimeHub::setScreenLockPollingObserver(std::function<void(bool)> observer) {
    onScreenLockPollingChanged_ = std::move(observer);
}

