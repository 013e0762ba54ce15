// Keep Awake on the delegate's side: starting from the menu, following every
// change of the session (status item, deadline timer, agent subscription and
// re-check timer), the module switch and screen preference, and the menu's
// "While Agents Work" row with its own agent subscription.

#include <algorithm>

#include <QUuid>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

constexpr double timerMargin = 0.25;
constexpr double agentsCheckTolerance = 5.0;
constexpr double menuAgentsReleaseDelay = 2.0;

double wallNow() { return Time::now().sinceReferenceDate; }
std::string newGeneration() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

void AppDelegate::installKeepAwake() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    keepAwake.onChange = [weak] {
        if (auto s = weak.lock()) s->keepAwakeChanged();
    };
    keepAwakeDefaultsObserver = Preferences::Defaults::standard()->observe(
        {KeepAwakeKeys::enabled.name, KeepAwakeKeys::screen.name}, Dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) s->keepAwakeSettingChanged();
        });
}

// ---- starting and stopping

void AppDelegate::startKeepAwakeFromMenu(const std::optional<std::string>& representedObject) {
    startKeepAwake(representedObject);
}

void AppDelegate::stopKeepAwakeFromMenu() { keepAwake.end(KeepAwakeEndReason::turnedOff); }

void AppDelegate::endKeepAwakeThunk(const std::string&) { keepAwake.end(KeepAwakeEndReason::turnedOff); }

std::optional<KeepAwakeStartBlock> AppDelegate::keepAwakeStartBlock() const {
    if (!Preferences::Defaults::standard()->value(KeepAwakeKeys::enabled)) return KeepAwakeStartBlock::moduleOff;
    if (readLidClosed() == std::optional<bool>(true)) return KeepAwakeStartBlock::lidClosed;
    if (Foundation::processThermalState() >= 2) return KeepAwakeStartBlock::thermal;
    return std::nullopt;
}

void AppDelegate::startKeepAwake(const std::optional<std::string>& representedObject) {
    if (!representedObject) return;
    const auto duration = KeepAwakeDuration::fromToken(*representedObject);
    if (!duration) return;
    const double now = wallNow();
    KeepAwakeController::StartFacts facts;
    if (duration->kind == KeepAwakeDuration::Case::whileAgentsWork) {
        auto service = AgentActivityService::shared();
        const auto threads = service->monitor ? service->monitor->snapshot() : std::vector<AgentThread>{};
        if (!service->monitor || !anyWorking(threads)) {
            DiagnosticLog::log("keep awake: while agents work not started (no agent working)");
            return;
        }
        facts.cohort = AgentCohort(threads, now, false);
    }
    auto defaults = Preferences::Defaults::standard();
    facts.enabled = defaults->value(KeepAwakeKeys::enabled);
    facts.lidClosed = readLidClosed() == std::optional<bool>(true);
    facts.thermalState = Foundation::processThermalState();
    facts.onBattery = providingPowerSourceType() == "Battery Power";
    facts.batteryPercent = internalBatteryPercent();
    facts.now = now;
    keepAwake.start(*duration, KeepAwakeScreens::stored(*defaults), facts);
}

// ---- after every change

void AppDelegate::keepAwakeChanged() {
    auto self = shared_from_this();
    refreshStatus();
    scheduleKeepAwakeDeadline();
    syncKeepAwakeAgents();
}

void AppDelegate::scheduleKeepAwakeDeadline() {
    keepAwakeTimer.cancel();
    const auto& session = keepAwake.session;
    if (!session || !session->deadline) return;
    const double delay = std::max(0.0, *session->deadline - keepAwake.now()) + timerMargin;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    keepAwakeTimer = Dispatch::Timer::once(Dispatch::Queue::main(), delay, [weak] {
        if (auto s = weak.lock()) s->keepAwakeTimerFired();
    });
}

void AppDelegate::keepAwakeTimerFired() {
    keepAwake.retryUnreleased();
    const auto& session = keepAwake.session;
    if (session && session->deadline && *session->deadline <= keepAwake.now()) {
        if (keepAwake.end(KeepAwakeEndReason::expired)) return;
    }
    scheduleKeepAwakeDeadline();  // fired early
}

void AppDelegate::keepAwakeDidWake() {
    keepAwake.retryUnreleased();
    const auto& session = keepAwake.session;
    if (session && session->deadline && *session->deadline <= keepAwake.now()) {
        keepAwake.end(KeepAwakeEndReason::expired);
        return;
    }
    // Timers count awake time only; the session's clock ran on in sleep.
    scheduleKeepAwakeDeadline();
    scheduleKeepAwakeAgentsCheck();
}

// ---- agents of a "while agents work" session

void AppDelegate::syncKeepAwakeAgents() {
    const auto follows = [this] {
        return keepAwake.session && keepAwake.session->duration.kind == KeepAwakeDuration::Case::whileAgentsWork;
    };
    if (!follows()) {
        if (keepAwakeAgentsSubscription) {
            keepAwakeAgentsSubscription->cancel();
            keepAwakeAgentsSubscription.reset();
        }
    } else if (!keepAwakeAgentsSubscription) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // A running monitor hands its latest update over at once.
        auto subscription = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto s = weak.lock()) s->keepAwakeAgentsUpdate(update);
        });
        if (follows()) {
            keepAwakeAgentsSubscription = std::move(subscription);
        } else {
            subscription->cancel();  // that update already settled the session
        }
    }
    scheduleKeepAwakeAgentsCheck();
}

void AppDelegate::keepAwakeAgentsUpdate(const AgentActivityUpdate& update) {
    keepAwake.agentsChanged(update.threads, update.at);
    scheduleKeepAwakeAgentsCheck();
}

void AppDelegate::scheduleKeepAwakeAgentsCheck() {
    keepAwakeAgentsTimer.cancel();
    const auto& session = keepAwake.session;
    if (!session || !session->agents) return;
    const double now = wallNow();
    const auto verdict = session->agents->verdict(now);
    if (!verdict.nextCheck) return;
    const double delay = std::max(0.0, *verdict.nextCheck + timerMargin - now);
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    keepAwakeAgentsTimer = Dispatch::Timer::once(
        Dispatch::Queue::main(), delay,
        [weak] {
            if (auto s = weak.lock()) s->keepAwakeAgentsTick();
        },
        agentsCheckTolerance);
}

void AppDelegate::keepAwakeAgentsTick() {
    keepAwake.agentsChanged(AgentActivityService::shared()->currentThreads(), wallNow());
    scheduleKeepAwakeAgentsCheck();
}

// ---- the module switch and the screen preference

void AppDelegate::keepAwakeSettingChanged() {
    if (!keepAwake.isActive()) return;
    auto defaults = Preferences::Defaults::standard();
    if (!defaults->value(KeepAwakeKeys::enabled)) keepAwake.end(KeepAwakeEndReason::moduleOff);
    keepAwake.setScreen(KeepAwakeScreens::stored(*defaults));
}

// ---- the status menu

void AppDelegate::subscribeMenuAgents() {
    keepAwakeMenuAgentsGeneration = newGeneration();
    if (keepAwakeMenuAgentsSubscription) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // A running monitor refreshes the row at once; otherwise it starts.
    keepAwakeMenuAgentsSubscription = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate&) {
        if (auto s = weak.lock()) s->refreshKeepAwakeAgentsRow();
    });
}

void AppDelegate::refreshKeepAwakeAgentsRow() {
    if (!statusMenuBuilder || !statusMenuBuilder->keepAwakeAgentsMenuItem) return;
    statusMenuBuilder->refreshAgentsWorkItem(!keepAwakeStartBlock(),
                                             anyWorking(AgentActivityService::shared()->currentThreads()));
}

void AppDelegate::scheduleMenuAgentsRelease() {
    if (!keepAwakeMenuAgentsSubscription) return;
    const std::string generation = newGeneration();
    keepAwakeMenuAgentsGeneration = generation;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    Dispatch::Queue::main().after(menuAgentsReleaseDelay, [weak, generation] {
        if (auto s = weak.lock()) s->releaseMenuAgents(generation);
    });
}

void AppDelegate::releaseMenuAgents(const std::string& generation) {
    if (generation != keepAwakeMenuAgentsGeneration || !keepAwakeMenuAgentsSubscription) return;
    keepAwakeMenuAgentsSubscription->cancel();
    keepAwakeMenuAgentsSubscription.reset();
}

void AppDelegate::addKeepAwakeMenuActions(StatusMenuActions& actions) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    actions.startKeepAwake = [weak](const std::string& token) {
        if (auto s = weak.lock()) s->startKeepAwakeFromMenu(token);
    };
    actions.stopKeepAwake = [weak] {
        if (auto s = weak.lock()) s->stopKeepAwakeFromMenu();
    };
}

void AppDelegate::addKeepAwakeMenuInputs(StatusMenuInputs& inputs, const std::string& reason) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    inputs.keepAwake = [weak] {
        auto s = weak.lock();
        return s ? s->keepAwakeMenuModel() : KeepAwakeMenuModel{};
    };
    if (reason == "setup") return;
    inputs.subscribeMenuAgents = [weak] {
        if (auto s = weak.lock()) s->subscribeMenuAgents();
    };
}

KeepAwakeMenuModel AppDelegate::keepAwakeMenuModel() const {
    using S = KeepAwakeMenuModel::Session;
    KeepAwakeMenuModel model;
    if (const auto& session = keepAwake.session) {
        switch (session->duration.kind) {
        case KeepAwakeDuration::Case::timed: model.session = S::timed; break;
        case KeepAwakeDuration::Case::indefinitely: model.session = S::indefinitely; break;
        case KeepAwakeDuration::Case::whileAgentsWork: model.session = S::whileAgentsWork; break;
        }
        model.sessionMinutes = session->duration.minutes;
        if (session->deadline) model.secondsRemaining = std::max(0.0, *session->deadline - keepAwake.now());
    }
    model.canStart = !keepAwakeStartBlock();
    const auto lengths = KeepAwakeDuration::lengths(*Preferences::Defaults::standard());
    model.choices.assign(lengths.begin(), lengths.end());
    model.anyAgentWorking = anyWorking(AgentActivityService::shared()->currentThreads());
    return model;
}
