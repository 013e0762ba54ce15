// Keep Awake on the delegate's side: starting from the menu, following every
// change of the session (status item, deadline timer, agent subscription and
// re-check timer), the module switch and screen preference, and the menu's
// "While Agents Work" row with its own agent subscription.

#include "Quillmoor/App/AppDelegateKeepAwake.h"

#include <algorithm>

#include <QUuid>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Keeps a timer from landing just before its moment, where the check would find nothing due and
// have to set another timer.
constexpr double timerMargin = 0.25;
constexpr double agentsCheckTolerance = 5.0;
// A menu subscription outlives its release request by this long, so a subscribeMenuAgents() within
// the delay keeps the one already running.
constexpr double menuAgentsReleaseDelay = 2.0;

// Agent times are judged on this wall clock, while session deadlines are compared with
// controller_.now(). The two must not be mixed in one subtraction.
double wallNow() { return Time::now().sinceReferenceDate; }
std::string newGeneration() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace

std::shared_ptr<KeepAwakePart> KeepAwakePart::make() { return std::shared_ptr<KeepAwakePart>(new KeepAwakePart()); }

void KeepAwakePart::install(Host host) {
    host_ = std::move(host);
    std::weak_ptr<KeepAwakePart> weak = weak_from_this();
    // Held weakly because the controller is a member: a strong pointer stored here would make the
    // part own itself and never be freed.
    controller_.onChange = [weak] {
        if (auto s = weak.lock()) s->changed();
    };
    settingsObserver_ = Preferences::Defaults::standard()->observe(
        {KeepAwakeKeys::enabled.name, KeepAwakeKeys::screen.name}, Dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) s->settingChanged();
        });
}

// ---- starting and stopping

std::optional<KeepAwakeStartBlock> KeepAwakePart::startBlock() const {
    // The order decides which reason is given: with the module off and the lid closed, the answer
    // is moduleOff.
    if (!Preferences::Defaults::standard()->value(KeepAwakeKeys::enabled)) return KeepAwakeStartBlock::moduleOff;
    // Only a lid known to be closed blocks. An unknown reading, or a host without a reader, lets
    // the start through; an empty std::function must be tested first, as calling it throws.
    if (host_.readLidClosed && host_.readLidClosed() == std::optional<bool>(true)) return KeepAwakeStartBlock::lidClosed;
    if (Foundation::processThermalState() >= 2) return KeepAwakeStartBlock::thermal;
    return std::nullopt;
}

// Does not ask startBlock(): the facts are read afresh and handed to the controller along with the
// duration. A missing or unreadable token ends here without a log line.
void KeepAwakePart::start(const std::optional<std::string>& representedObject) {
    if (!representedObject) return;
    const auto duration = KeepAwakeDuration::fromToken(*representedObject);
    if (!duration) return;
    const double now = wallNow();
    KeepAwakeController::StartFacts facts;
    if (duration->kind == KeepAwakeDuration::Case::whileAgentsWork) {
        auto service = AgentActivityService::shared();
        // One snapshot serves both the test and the cohort, so the agents that justified the start
        // are the ones the session follows. Without a monitor the list is empty and the start is
        // refused.
        const auto threads = service->monitor ? service->monitor->snapshot() : std::vector<AgentThread>{};
        if (!service->monitor || !anyWorking(threads)) {
            DiagnosticLog::log("keep awake: while agents work not started (no agent working)");
            return;
        }
        facts.cohort = AgentCohort(threads, now, false);
    }
    auto defaults = Preferences::Defaults::standard();
    facts.enabled = defaults->value(KeepAwakeKeys::enabled);
    facts.lidClosed = host_.readLidClosed && host_.readLidClosed() == std::optional<bool>(true);
    facts.thermalState = Foundation::processThermalState();
    facts.onBattery = providingPowerSourceType() == "Battery Power";
    facts.batteryPercent = internalBatteryPercent();
    facts.now = now;
    controller_.start(*duration, KeepAwakeScreens::stored(*defaults), facts);
}

// ---- after every change

void KeepAwakePart::changed() {
    // Keeps the part alive through all three steps, even if the status refresh drops the last
    // outside owner.
    auto self = shared_from_this();
    if (host_.refreshStatus) host_.refreshStatus();
    scheduleDeadline();
    syncAgents();
}

void KeepAwakePart::scheduleDeadline() {
    // Cancelled before the session is looked at, so one that ended or has no deadline is left with
    // no timer.
    deadlineTimer_.cancel();
    const auto& session = controller_.session;
    if (!session || !session->deadline) return;
    // With the deadline at 1000 and the clock at 940 this gives 60.25. The margin sits outside the
    // max, so an overdue deadline still waits 0.25 instead of firing in a tight loop.
    const double delay = std::max(0.0, *session->deadline - controller_.now()) + timerMargin;
    std::weak_ptr<KeepAwakePart> weak = weak_from_this();
    deadlineTimer_ = Dispatch::Timer::once(Dispatch::Queue::main(), delay, [weak] {
        if (auto s = weak.lock()) s->deadlineFired();
    });
}

void KeepAwakePart::deadlineFired() {
    controller_.retryUnreleased();
    const auto& session = controller_.session;
    if (session && session->deadline && *session->deadline <= controller_.now()) {
        // If end() returns no reason, control falls through and the overdue deadline is tried
        // again after the margin.
        if (controller_.end(KeepAwakeEndReason::expired)) return;
    }
    scheduleDeadline();  // fired early
}

void KeepAwakePart::didWake() {
    controller_.retryUnreleased();
    const auto& session = controller_.session;
    if (session && session->deadline && *session->deadline <= controller_.now()) {
        controller_.end(KeepAwakeEndReason::expired);
        return;
    }
    // Timers count awake time only; the session's clock ran on in sleep.
    scheduleDeadline();
    // The next check is a wall-clock moment, and the wall clock moved on in sleep: a check 60
    // seconds off before a 40-second sleep is now 20 seconds off.
    scheduleAgentsCheck();
}

// ---- agents of a "while agents work" session

void KeepAwakePart::syncAgents() {
    // A lambda, not a stored bool, because the answer can change while subscribe() runs below.
    const auto follows = [this] {
        return controller_.session && controller_.session->duration.kind == KeepAwakeDuration::Case::whileAgentsWork;
    };
    if (!follows()) {
        if (agentsSubscription_) {
            agentsSubscription_->cancel();
            agentsSubscription_.reset();
        }
    } else if (!agentsSubscription_) {
        std::weak_ptr<KeepAwakePart> weak = weak_from_this();
        // A running monitor hands its latest update over at once.
        auto subscription = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto s = weak.lock()) s->agentsUpdate(update);
        });
        // The first update can arrive inside subscribe() and end the session. The nested
        // syncAgents() then finds agentsSubscription_ still empty and has nothing to cancel, so
        // the question must be asked again before the subscription is kept.
        if (follows()) {
            agentsSubscription_ = std::move(subscription);
        } else {
            subscription->cancel();  // that update already settled the session
        }
    }
    // Needed when the session no longer follows agents too: it cancels the old check.
    scheduleAgentsCheck();
}

void KeepAwakePart::agentsUpdate(const AgentActivityUpdate& update) {
    controller_.agentsChanged(update.threads, update.at);
    scheduleAgentsCheck();
}

void KeepAwakePart::scheduleAgentsCheck() {
    agentsTimer_.cancel();
    const auto& session = controller_.session;
    if (!session || !session->agents) return;
    const double now = wallNow();
    const auto verdict = session->agents->verdict(now);
    if (!verdict.nextCheck) return;
    // With the check due at 130 and the clock at 100 this gives 30.25; at 131 it gives 0. The
    // margin is inside the max here, unlike in scheduleDeadline().
    const double delay = std::max(0.0, *verdict.nextCheck + timerMargin - now);
    std::weak_ptr<KeepAwakePart> weak = weak_from_this();
    agentsTimer_ = Dispatch::Timer::once(
        Dispatch::Queue::main(), delay,
        [weak] {
            if (auto s = weak.lock()) s->agentsTick();
        },
        agentsCheckTolerance);
}

// Time alone can change the verdict, so the current threads are judged again without waiting for
// an update.
void KeepAwakePart::agentsTick() {
    controller_.agentsChanged(AgentActivityService::shared()->currentThreads(), wallNow());
    scheduleAgentsCheck();
}

// ---- the module switch and the screen preference

void KeepAwakePart::settingChanged() {
    // With no session there is nothing to adjust: start() reads both preferences itself.
    if (!controller_.isActive()) return;
    auto defaults = Preferences::Defaults::standard();
    if (!defaults->value(KeepAwakeKeys::enabled)) controller_.end(KeepAwakeEndReason::moduleOff);
    controller_.setScreen(KeepAwakeScreens::stored(*defaults));
}

// ---- the status menu

void KeepAwakePart::subscribeMenuAgents() {
    // Renewed even when already subscribed, since this is what voids a pending release.
    menuAgentsGeneration_ = newGeneration();
    if (menuAgentsSubscription_) return;
    std::weak_ptr<KeepAwakePart> weak = weak_from_this();
    // A running monitor refreshes the row at once; otherwise it starts.
    menuAgentsSubscription_ = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate&) {
        if (auto s = weak.lock()) s->refreshAgentsRow();
    });
}

void KeepAwakePart::refreshAgentsRow() {
    if (host_.refreshAgentsRow)
        host_.refreshAgentsRow(!startBlock(), anyWorking(AgentActivityService::shared()->currentThreads()));
}

void KeepAwakePart::scheduleMenuAgentsRelease() {
    if (!menuAgentsSubscription_) return;
    const std::string generation = newGeneration();
    // Only the latest request counts. If a release is asked for at 0 and the menu subscribes again
    // at 1, the closure running at 2 carries an outdated generation and leaves the subscription
    // alone.
    menuAgentsGeneration_ = generation;
    std::weak_ptr<KeepAwakePart> weak = weak_from_this();
    Dispatch::Queue::main().after(menuAgentsReleaseDelay, [weak, generation] {
        if (auto s = weak.lock()) s->releaseMenuAgents(generation);
    });
}

void KeepAwakePart::releaseMenuAgents(const std::string& generation) {
    if (generation != menuAgentsGeneration_ || !menuAgentsSubscription_) return;
    menuAgentsSubscription_->cancel();
    menuAgentsSubscription_.reset();
}

KeepAwakeMenuModel KeepAwakePart::menuModel() const {
    using S = KeepAwakeMenuModel::Session;
    KeepAwakeMenuModel model;
    if (const auto& session = controller_.session) {
        switch (session->duration.kind) {
        case KeepAwakeDuration::Case::timed: model.session = S::timed; break;
        case KeepAwakeDuration::Case::indefinitely: model.session = S::indefinitely; break;
        case KeepAwakeDuration::Case::whileAgentsWork: model.session = S::whileAgentsWork; break;
        }
        model.sessionMinutes = session->duration.minutes;
        // Clamped because a session can outlive its deadline by the timer's margin. Without a
        // deadline the field stays unset.
        if (session->deadline) model.secondsRemaining = std::max(0.0, *session->deadline - controller_.now());
    }
    model.canStart = !startBlock();
    const auto lengths = KeepAwakeDuration::lengths(*Preferences::Defaults::standard());
    model.choices.assign(lengths.begin(), lengths.end());
    model.anyAgentWorking = anyWorking(AgentActivityService::shared()->currentThreads());
    return model;
}

// ---- the delegate's share

void AppDelegate::installKeepAwake() {
    // The delegate owns the part, and the part stores these closures, so a strong pointer would
    // tie the two in a cycle.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    KeepAwakePart::Host host;
    host.refreshStatus = [weak] {
        if (auto s = weak.lock()) s->refreshStatus();
    };
    host.readLidClosed = [weak]() -> std::optional<bool> {
        auto s = weak.lock();
        // A delegate already gone reads as an unknown lid, which startBlock() does not count as
        // closed.
        return s ? s->readLidClosed() : std::nullopt;
    };
    host.refreshAgentsRow = [weak](bool canStart, bool anyAgentWorking) {
        auto s = weak.lock();
        if (!s || !s->statusMenuBuilder || !s->statusMenuBuilder->keepAwakeAgentsMenuItem) return;
        s->statusMenuBuilder->refreshAgentsWorkItem(canStart, anyAgentWorking);
    };
    keepAwake->install(std::move(host));
}

void AppDelegate::startKeepAwakeFromMenu(const std::optional<std::string>& representedObject) {
    // No session may begin once quitting has started; stopping has no such guard.
    if (quitSequenceBegun) return;
    keepAwake->start(representedObject);
}

void AppDelegate::stopKeepAwakeFromMenu() { keepAwake->end(KeepAwakeEndReason::turnedOff); }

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
    std::weak_ptr<KeepAwakePart> weak = keepAwake;
    inputs.keepAwake = [weak] {
        auto s = weak.lock();
        return s ? s->menuModel() : KeepAwakeMenuModel{};
    };
    // A menu filled for set-up gets the model but no way to subscribe, so that fill does not begin
    // following agents.
    if (reason == "setup") return;
    inputs.subscribeMenuAgents = [weak] {
        if (auto s = weak.lock()) s->subscribeMenuAgents();
    };
}
