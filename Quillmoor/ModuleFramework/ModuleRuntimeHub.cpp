#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include "Platform/Time/Clock.h"

#include <utility>

using Event = ModuleRuntimeHub::Event;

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

ModuleRuntimeHub::ModuleRuntimeHub(std::vector<std::shared_ptr<ModuleRuntime>> runtimes,
                                   std::function<bool()> readScreenLocked, Log log,
                                   std::function<double()> now)
    : readScreenLocked_(std::move(readScreenLocked)),
      log_(std::move(log)),
      now_(now ? std::move(now) : std::function<double()>(moduleHubUptime)),
      runtimes_(std::move(runtimes)) {}

void ModuleRuntimeHub::start(bool lidClosed) {
    if (isStarted_) return;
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
            if (lastPower_ && *lastPower_ == reading) break;
            lastPower_ = reading;
            queue(Event::power(reading.onBattery, reading.percent));
            break;
        }
        case C::willSleep: queue(Event::willSleep(k.closed, k.armed, k.externalDisplay)); break;
        case C::didWake: queue(Event::didWake(k.flag)); break;
        case C::lidClosed: queue(Event::closedStarted()); break;
        case C::lidOpened:
        case C::lidEdge:
        case C::restorePendingChanged:
            break;
        }
    }
}

void ModuleRuntimeHub::post(const Event& event) {
    if (!isStarted_) return;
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
            Event head = pending_.front();
            std::shared_ptr<ModuleRuntime> runtime = runtimes_[nextRuntime_];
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
    if (!isStarted_ || !hasSession_ || willEndSent_ || isEnding_) return;
    willEndSent_ = true;
    isEnding_ = true;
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
        if (!slot || items.count(*slot)) continue;
        if (auto item = runtime->statusMenuItem()) items[*slot] = item;
    }
    return items;
}

ModuleStatusBoard ModuleRuntimeHub::statusBoard() const {
    ModuleStatusBoard board;
    for (const auto& runtime : runtimes_) {
        ModuleRuntimeStatus status = runtime->status();
        for (auto& row : status.rows) board.rows.try_emplace(row.kind, std::move(row));
        board.armedSessionOwnedByModule = board.armedSessionOwnedByModule || status.ownsArmedSession;
    }
    return board;
}

std::optional<std::string> ModuleRuntimeHub::automationArmRefusal(AutomationArmKind kind) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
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

void ModuleRuntimeHub::endOpenLidHolds(const std::string& reason) {
    if (log_) log_("ending every open-lid hold (" + reason + ")");
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->endOpenLidHold(reason);
    }
}

LidClosing ModuleRuntimeHub::lidClosing(bool armed) {
    LidClosing closing;
    closing.armed = armed;
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->lidClosing(closing);
    }
    return closing;
}

void ModuleRuntimeHub::handBackHeld(const std::string& reason) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->handBackHeld(reason);
    }
}

void ModuleRuntimeHub::coreStarted() {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->coreStarted();
    }
}

void ModuleRuntimeHub::stateRefreshed() {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        runtime->stateRefreshed();
    }
}

void ModuleRuntimeHub::eachRuntime(const std::function<void(ModuleRuntime&)>& call) {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];  // held, should the call end the hub's hold on it
        call(*runtime);
    }
}

void ModuleRuntimeHub::lidCloseEdge(bool armed) {
    eachRuntime([&](ModuleRuntime& runtime) { runtime.lidCloseEdge(armed); });
}

void ModuleRuntimeHub::turnedHot(ThermalPressure pressure) {
    eachRuntime([&](ModuleRuntime& runtime) { runtime.turnedHot(pressure); });
}

void ModuleRuntimeHub::powerSourceChanging(bool onBattery, std::optional<int> percent) {
    eachRuntime([&](ModuleRuntime& runtime) { runtime.powerSourceChanging(onBattery, percent); });
}

void ModuleRuntimeHub::quitBegins() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.quitBegins(); });
}

void ModuleRuntimeHub::lowBatteryDisarmedOnCharger() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.lowBatteryDisarmedOnCharger(); });
}

void ModuleRuntimeHub::powerSourceChangeHandled(const PowerSourceChange& change) {
    eachRuntime([&](ModuleRuntime& runtime) { runtime.powerSourceChangeHandled(change); });
}

void ModuleRuntimeHub::statusRefreshing() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.statusRefreshing(); });
}

void ModuleRuntimeHub::afterLidSleepRestoreAtQuit() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.afterLidSleepRestoreAtQuit(); });
}

void ModuleRuntimeHub::disarming() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.disarming(); });
}

void ModuleRuntimeHub::lidOpened() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.lidOpened(); });
}

void ModuleRuntimeHub::systemWoke() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.systemWoke(); });
}

void ModuleRuntimeHub::screensWoke() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.screensWoke(); });
}

void ModuleRuntimeHub::preferenceFeaturesStart() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.preferenceFeaturesStart(); });
}

void ModuleRuntimeHub::releaseClosedLidPanel() {
    eachRuntime([](ModuleRuntime& runtime) { runtime.releaseClosedLidPanel(); });
}

bool ModuleRuntimeHub::panelStaysOnThroughClose() {
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        if (runtime->keepsPanelOnThroughClose()) return true;
    }
    return false;
}

bool ModuleRuntimeHub::mayHoldClosedLidPanel() const {
    for (const auto& runtime : runtimes_)
        if (runtime->mayHoldClosedLidPanel()) return true;
    return false;
}

bool ModuleRuntimeHub::handBackThroughHelperAtQuit() {
    bool handedBack = false;
    for (size_t i = 0; i < runtimes_.size(); ++i) {
        auto runtime = runtimes_[i];
        if (runtime->handBackThroughHelperAtQuit()) handedBack = true;
    }
    return handedBack;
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
        if (runtime->handleNotificationResponse(response)) return true;
    }
    return false;
}

void ModuleRuntimeHub::beginCoreTransition() {
    ++coreTransitionDepth_;
}

void ModuleRuntimeHub::endCoreTransition() {
    if (coreTransitionDepth_ <= 0) return;
    if (coreTransitionDepth_ == 1) drain();
    --coreTransitionDepth_;
}

void ModuleRuntimeHub::lidChanged(bool closed, bool armed, bool externalDisplay) {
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

void ModuleRuntimeHub::setScreenLockPollingObserver(std::function<void(bool)> observer) {
    onScreenLockPollingChanged_ = std::move(observer);
}

