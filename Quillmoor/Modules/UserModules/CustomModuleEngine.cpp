#include "Quillmoor/Modules/UserModules/CustomModuleEngine.h"

#include <algorithm>

#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"

namespace {

using Kind = CustomModuleCondition::Kind;
using Event = CustomModuleEvent::Kind;

bool isTimedEvent(Event kind) { return kind == Event::closedFor || kind == Event::sessionFor; }

}  // namespace

std::string customModuleOwner(const std::string& id) { return id.rfind("custom.", 0) == 0 ? id : "custom." + id; }

CustomModuleMachine CustomModuleMachine::live(std::weak_ptr<ModuleHost> host) {
    CustomModuleMachine machine;
    machine.batteryPercent = [] { return internalBatteryPercent(); };
    machine.powerSourceType = [] { return providingPowerSourceType(); };
    machine.externalDisplay = [] { return OnlineDisplay::externalDisplayOnline(); };
    machine.lidClosed = [host]() -> std::optional<bool> {
        auto strong = host.lock();
        LidObserver* observer = strong ? strong->lidObserver() : nullptr;
        return observer ? observer->readLidClosed() : std::nullopt;
    };
    return machine;
}

std::shared_ptr<CustomModuleEngine> CustomModuleEngine::make(Setup setup) {
    return std::shared_ptr<CustomModuleEngine>(new CustomModuleEngine(std::move(setup)));
}

CustomModuleEngine::CustomModuleEngine(Setup setup)
    : manifest(std::move(setup.manifest)),
      owner{customModuleOwner(manifest.id)},
      host(setup.host),
      link(owner, setup.host),
      store(std::move(setup.store)),
      world(std::move(setup.world)),
      machine(std::move(setup.machine)),
      isActive(std::move(setup.isActive)),
      onStop(std::move(setup.onStop)),
      onRecent(std::move(setup.onRecent)) {}

bool CustomModuleEngine::sessionOn() const {
    auto strong = host.lock();
    return strong && (strong->isEnabled() || strong->suspendedDisplaySessionMode().has_value());
}

int64_t CustomModuleEngine::resolve(const CustomModuleNumber& number) const {
    if (number.type == CustomModuleNumber::Type::literal) return number.literal;
    const CustomModuleValue* value = manifest.value(number.key);
    return value ? store.integer(*value) : 0;
}

std::vector<std::string> CustomModuleEngine::resolve(const CustomModuleApps& apps) const {
    if (apps.type == CustomModuleApps::Type::bundleIDs) return apps.bundleIDs;
    const CustomModuleValue* value = manifest.value(apps.key);
    return value ? store.apps(*value) : std::vector<std::string>{};
}

bool CustomModuleEngine::needsClock(const CustomModuleCondition& condition) {
    switch (condition.kind) {
        case Kind::timeBetween: return true;
        case Kind::all:
        case Kind::any:
        case Kind::not_:
            return std::any_of(condition.members.begin(), condition.members.end(),
                               [](const CustomModuleCondition::Ref& m) { return m && needsClock(*m); });
        default: return false;
    }
}

bool CustomModuleEngine::evaluate(const CustomModuleCondition& condition) const {
    const bool hasHost = !host.expired();
    switch (condition.kind) {
        case Kind::appRunning: {
            const auto apps = resolve(condition.apps);
            if (apps.empty()) return false;
            const auto running = world.runningBundleIDs ? world.runningBundleIDs() : std::set<std::string>{};
            return std::any_of(apps.begin(), apps.end(), [&](const std::string& id) { return running.count(id) > 0; });
        }
        case Kind::batteryAbove:
        case Kind::batteryBelow: {
            if (!hasHost || !machine.batteryPercent) return false;
            const auto percent = machine.batteryPercent();
            if (!percent) return false;
            const int64_t n = resolve(condition.number);
            return condition.kind == Kind::batteryAbove ? *percent > n : *percent < n;
        }
        case Kind::timeBetween: {
            const auto calendar = world.calendar ? world.calendar() : Foundation::Calendar();
            const auto parts = calendar.components(world.now ? world.now() : Time::now());
            const int64_t m = parts.hour.value_or(0) * 60 + parts.minute.value_or(0);
            if (condition.start < condition.end) return condition.start <= m && m < condition.end;
            return m >= condition.start || m < condition.end;
        }
        case Kind::choiceIs: {
            const CustomModuleValue* value = manifest.value(condition.key);
            return value && store.integer(*value) == condition.index;
        }
        case Kind::all:
            for (const auto& member : condition.members)
                if (!member || !evaluate(*member)) return false;
            return true;
        case Kind::any:
            for (const auto& member : condition.members)
                if (member && evaluate(*member)) return true;
            return false;
        case Kind::not_:
            return condition.members.empty() || !condition.members.front() || !evaluate(*condition.members.front());
        case Kind::onCharger:
            return hasHost && (!machine.powerSourceType || machine.powerSourceType() != "Battery Power");
        case Kind::onBattery:
            return hasHost && machine.powerSourceType && machine.powerSourceType() == "Battery Power";
        case Kind::externalDisplay:
            return hasHost && machine.externalDisplay && machine.externalDisplay();
        case Kind::lidClosed:
            return hasHost && machine.lidClosed && machine.lidClosed().value_or(false);
        case Kind::sessionActive:
            return sessionOn();
    }
    return false;
}

void CustomModuleEngine::start(bool lidClosed) {
    if (!host.expired()) {
        if (machine.batteryPercent) lastPercent = machine.batteryPercent();
        lastOnBattery = machine.powerSourceType && machine.powerSourceType() == "Battery Power";
    }
    auto strong = host.lock();
    const Time::Date now = world.now();
    if (lidClosed && strong && strong->isEnabled()) closedSince = now;
    if (sessionOn()) sessionSince = now;
    refresh();
}

void CustomModuleEngine::refresh() {
    // Whoever calls in keeps the engine alive, but a stop may drop it from
    // the runtime's table: hold it until the cycle is done.
    auto self = shared_from_this();
    if (!mayAct()) {
        release();
        return;
    }
    bool holds = false;
    for (const auto& rule : manifest.rules) {
        if (rule.kind != CustomModuleRule::Kind::keepAwakeWhile || !rule.condition) continue;
        if (evaluate(*rule.condition)) {
            holds = true;
            break;
        }
    }
    if (holds && !link.holds()) {
        const Time::Date now = world.now();
        std::erase_if(armEdges, [&](Time::Date t) { return !(now - t < armWindow); });
        armEdges.push_back(now);
        if (armEdges.size() > static_cast<size_t>(armStartsAllowed)) {
            stop("it tried to keep the Mac awake more than " + std::to_string(armStartsAllowed) + " times in 10 minutes");
            return;
        }
        recent("keep awake: " + manifest.name + "'s condition started");
    }
    if (!holds && link.holds()) recent("keep awake: condition ended");
    link.update(holds, manifest.name, std::nullopt);
    checkTimedEvents();
    updateTick();
}

void CustomModuleEngine::runActions(const CustomModuleRule& rule) {
    if (!mayAct()) return;
    if (rule.when && !evaluate(*rule.when)) return;
    for (const auto& action : rule.actions) perform(action);
}

void CustomModuleEngine::fire(Event event) {
    auto self = shared_from_this();
    // A copy: an action may lead to the manifest being replaced.
    const auto rules = manifest.rules;
    for (const auto& rule : rules)
        if (rule.kind == CustomModuleRule::Kind::on && rule.event.kind == event && !isTimedEvent(event) &&
            event != Event::batteryBelow)
            runActions(rule);
}

void CustomModuleEngine::powerChanged(bool onBattery, std::optional<int> percent) {
    auto self = shared_from_this();
    if (lastOnBattery && *lastOnBattery != onBattery) fire(onBattery ? Event::unplugged : Event::pluggedIn);
    lastOnBattery = onBattery;
    if (!percent) {
        refresh();
        return;
    }
    if (!lastPercent) {
        lastPercent = percent;
        refresh();
        return;
    }
    const int last = *lastPercent;
    const int now = *percent;
    const auto rules = manifest.rules;
    for (const auto& rule : rules) {
        if (rule.kind != CustomModuleRule::Kind::on || rule.event.kind != Event::batteryBelow) continue;
        const int64_t threshold = resolve(rule.event.numberValue);
        if (last >= threshold && now < threshold) runActions(rule);
    }
    lastPercent = now;
    refresh();
}

void CustomModuleEngine::sessionStarted() {
    sessionSince = world.now();
    firedTimed.clear();
    fire(Event::sessionStarted);
    refresh();
}

void CustomModuleEngine::closedSessionStarted() {
    closedSince = world.now();
    for (size_t i = 0; i < manifest.rules.size(); ++i)
        if (manifest.rules[i].kind == CustomModuleRule::Kind::on && manifest.rules[i].event.kind == Event::closedFor)
            firedTimed.erase(i);
    fire(Event::closedSessionStarted);
    refresh();
}

void CustomModuleEngine::closedSessionEnded() {
    closedSince.reset();
    fire(Event::closedSessionEnded);
    refresh();
}

void CustomModuleEngine::sessionEnded() {
    sessionSince.reset();
    closedSince.reset();
    firedTimed.clear();
    fire(Event::sessionEnded);
    refresh();
}

void CustomModuleEngine::checkTimedEvents() {
    const Time::Date now = world.now();
    std::vector<size_t> due;
    for (size_t i = 0; i < manifest.rules.size(); ++i) {
        if (firedTimed.count(i)) continue;
        const auto& rule = manifest.rules[i];
        if (rule.kind != CustomModuleRule::Kind::on) continue;
        const std::optional<Time::Date>* since = rule.event.kind == Event::closedFor    ? &closedSince
                                                 : rule.event.kind == Event::sessionFor ? &sessionSince
                                                                                        : nullptr;
        if (!since || !*since) continue;
        if (now - **since >= static_cast<double>(resolve(rule.event.numberValue)) * 60.0) due.push_back(i);
    }
    for (size_t i : due) firedTimed.insert(i);
    const auto rules = manifest.rules;
    for (size_t i : due)
        if (i < rules.size() && rules[i].kind == CustomModuleRule::Kind::on) runActions(rules[i]);
}

void CustomModuleEngine::updateTick() {
    bool needed = false;
    const bool clocksRun = closedSince || sessionSince;
    for (const auto& rule : manifest.rules) {
        if (rule.kind == CustomModuleRule::Kind::on && clocksRun && isTimedEvent(rule.event.kind)) needed = true;
        if (rule.kind == CustomModuleRule::Kind::keepAwakeWhile && rule.condition && needsClock(*rule.condition)) needed = true;
        if (rule.kind == CustomModuleRule::Kind::on && rule.when && needsClock(*rule.when)) needed = true;
    }
    if (!needed) {
        tick.cancel();
        return;
    }
    if (tick.isValid()) return;
    std::weak_ptr<CustomModuleEngine> weak = weak_from_this();
    tick = Dispatch::Timer::repeating(
        Dispatch::Queue::main(), tickInterval,
        [weak] {
            if (auto self = weak.lock()) self->refresh();
        },
        tickTolerance);
}

void CustomModuleEngine::perform(const CustomModuleAction& action) {
    auto strong = host.lock();
    if (!strong) return;
    if (action.kind == CustomModuleAction::Kind::endSession) {
        if (!sessionOn()) return;
        recent("ended the session: " + action.line);
        if (world.log) world.log("custom module " + manifest.id + ": ending the session");
        strong->sessionEndingPath(true).run(ArmEndReason::module(owner.rawValue, action.line));
        return;
    }
    const Time::Date now = world.now();
    if (lastNotifyAt && now - *lastNotifyAt < notifySpacing) {
        recent("notification skipped: one a minute at most");
        return;
    }
    lastNotifyAt = now;
    recent("notified: " + action.body);
    if (world.notify) world.notify(manifest.id, action.title.value_or(manifest.name), action.body);
}

void CustomModuleEngine::stop(const std::string& reason) {
    auto self = shared_from_this();
    stopped = true;
    if (world.log) world.log("custom module " + manifest.id + ": stopped (" + reason + ")");
    release();
    if (onStop) onStop(reason);
}

void CustomModuleEngine::stopClock() { tick.cancel(); }

void CustomModuleEngine::release() {
    tick.cancel();
    if (!link.holds()) return;
    // Without a host the link stores the end and tells no one.
    link.update(false);
}
