// Keep Awake's runtime: starting from the menu, following every change of
// the session (status item, deadline timer, agent subscription and re-check
// timer), the module switch and screen preference, the power-source change
// and wake that may end it, and the menu's "While Agents Work" row with its
// own agent subscription.

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"

#include <algorithm>

#include <QUuid>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Added to the delay of both session timers so that they land just after the moment they wait for.
// A timer firing slightly early would find nothing due and have to be set again.
constexpr double timerMargin = 0.25;
constexpr double agentsCheckTolerance = 5.0;
// A menu reopened within these two seconds keeps its agent subscription instead of cancelling it
// and starting another.
constexpr double menuAgentsReleaseDelay = 2.0;

// The value is only compared for equality, to tell whether a delayed release is still the latest
// one.
std::string newGeneration() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::shared_ptr<OpenLidHolds> hostsHolds(const std::weak_ptr<ModuleHost>& host) {
    auto h = host.lock();
    return h ? h->openLidHolds() : nullptr;
}

}  // namespace

KeepAwakeRuntime::Environment KeepAwakeRuntime::liveEnvironment() {
    Environment env;
    env.defaults = Preferences::Defaults::standard();
    env.thermalState = [] { return Foundation::processThermalState(); };
    env.onBattery = [] { return providingPowerSourceType() == "Battery Power"; };
    env.batteryPercent = [] { return internalBatteryPercent(); };
    // Wall time dates the hand-off and the agents' hold. A timed session's deadline is measured on
    // the controller's own clock instead, so the two kinds of time must not be mixed.
    env.wallNow = [] { return Time::now().sinceReferenceDate; };
    return env;
}

std::shared_ptr<KeepAwakeRuntime> KeepAwakeRuntime::make(std::weak_ptr<ModuleHost> host, Environment env) {
    // The constructor is private, which rules out make_shared. Installing is a separate step
    // because weak_from_this gives an empty pointer until a shared_ptr owns the object.
    std::shared_ptr<KeepAwakeRuntime> runtime(new KeepAwakeRuntime(std::move(host), std::move(env)));
    runtime->install();
    return runtime;
}

// The controller is built from the members, since the parameters have been moved from by then.
// This relies on host_ and env_ being declared before controller_ in the class.
KeepAwakeRuntime::KeepAwakeRuntime(std::weak_ptr<ModuleHost> host, Environment env)
    : host_(std::move(host)),
      env_(std::move(env)),
      controller_(env_.clock, env_.createAssertion, env_.releaseAssertion, hostsHolds(host_)) {}

// The controller's onChange and the preferences observer.
void KeepAwakeRuntime::install() {
    // The callbacks are kept by members of this object, so a strong pointer in them would form a
    // cycle and the runtime would never be freed.
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    controller_.setOnChange([weak] {
        if (auto s = weak.lock()) s->changed();
    });
    // The offered lengths are not observed, because menuModel reads them anew each time it is
    // called.
    settingsObserver_ = env_.defaults->observe(
        {KeepAwakeKeys::enabled.name, KeepAwakeKeys::screen.name}, Dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) s->settingChanged();
        });
}

// ---- starting and stopping

bool KeepAwakeRuntime::lidReadsClosed() const {
    auto host = host_.lock();
    LidObserver* observer = host ? host->lidObserver() : nullptr;
    // Only a definite closed reading counts. A missing host, a missing observer or an unknown lid
    // state all read as not closed and block nothing.
    return observer && observer->readLidClosed() == std::optional<bool>(true);
}

// The first block found is the one returned, so a switched-off module hides a closed lid, and a
// closed lid hides heat. The battery is not tested here; startFromMenu hands its state to the
// controller.
std::optional<KeepAwakeStartBlock> KeepAwakeRuntime::startBlock() const {
    if (!env_.defaults->value(KeepAwakeKeys::enabled)) return KeepAwakeStartBlock::moduleOff;
    if (lidReadsClosed()) return KeepAwakeStartBlock::lidClosed;
    if (env_.thermalState() >= 2) return KeepAwakeStartBlock::thermal;
    return std::nullopt;
}

bool KeepAwakeRuntime::rowShown() const { return env_.defaults->value(KeepAwakeKeys::enabled) || controller_.isActive(); }

bool KeepAwakeRuntime::anyAgentWorking() const { return anyWorking(AgentActivityService::shared()->currentThreads()); }

ModuleRuntimeStatus KeepAwakeRuntime::status() {
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    auto row = modelRow(ModuleMenuRowKind::keepAwake, rowShown(), weak, [](KeepAwakeRuntime& runtime) { return runtime.menuModel(); });
    row.menuClosed = [weak] {
        if (auto s = weak.lock()) s->scheduleMenuAgentsRelease();
    };
    return {.rows = {std::move(row)}};
}

KeepAwakeMenuModel KeepAwakeRuntime::menuModel() {
    using S = KeepAwakeMenuModel::Session;
    KeepAwakeMenuModel model;
    if (const auto& current = session()) {
        switch (current->duration.kind) {
        case KeepAwakeDuration::Case::timed: model.session = S::timed; break;
        case KeepAwakeDuration::Case::indefinitely: model.session = S::indefinitely; break;
        case KeepAwakeDuration::Case::whileAgentsWork: model.session = S::whileAgentsWork; break;
        }
        model.sessionMinutes = current->duration.minutes;
        // The deadline and now() are on the same clock. A deadline of 5400 read at 5100 leaves 300
        // seconds, and one already passed shows 0 rather than a negative time. A session without a
        // deadline leaves the field unset.
        if (current->deadline) model.secondsRemaining = std::max(0.0, *current->deadline - now());
    }
    model.canStart = !startBlock();
    const auto lengths = KeepAwakeDuration::lengths(*env_.defaults);
    model.choices.assign(lengths.begin(), lengths.end());
    model.anyAgentWorking = anyAgentWorking();
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    // The menu may outlive the runtime, so its actions hold weak pointers and do nothing once the
    // runtime is gone.
    model.start = [weak](const std::string& token) {
        if (auto s = weak.lock()) s->startFromMenu(token);
    };
    model.stop = [weak] {
        if (auto s = weak.lock()) s->turnOff();
    };
    model.subscribeAgents = [weak] {
        if (auto s = weak.lock()) s->subscribeMenuAgents();
    };
    return model;
}

void KeepAwakeRuntime::startFromMenu(const std::optional<std::string>& token) {
    if (controller_.holds()->quitBegun() || !token) return;
    const auto duration = KeepAwakeDuration::fromToken(*token);
    if (!duration) return;
    // One reading serves both the cohort's hand-off and the start facts, so the two cannot
    // disagree.
    const double now = env_.wallNow();
    KeepAwakeController::StartFacts facts;
    if (duration->kind == KeepAwakeDuration::Case::whileAgentsWork) {
        auto service = AgentActivityService::shared();
        // The same snapshot is tested for work and then handed to the cohort. Reading the threads
        // twice could pass the test with one set and follow another.
        const auto threads = service->monitor ? service->monitor->snapshot() : std::vector<AgentThread>{};
        if (!service->monitor || !anyWorking(threads)) {
            DiagnosticLog::log("keep awake: while agents work not started (no agent working)");
            return;
        }
        facts.cohort = AgentCohort(threads, now, false);
    }
    // The facts are read now rather than taken from the menu model, because the lid, heat or
    // switch may have changed while the menu was open.
    facts.enabled = env_.defaults->value(KeepAwakeKeys::enabled);
    facts.lidClosed = lidReadsClosed();
    facts.thermalState = env_.thermalState();
    facts.onBattery = env_.onBattery();
    facts.batteryPercent = env_.batteryPercent();
    facts.now = now;
    controller_.start(*duration, KeepAwakeScreens::stored(*env_.defaults), facts);
}

void KeepAwakeRuntime::turnOff() { controller_.end(KeepAwakeEndReason::turnedOff); }

// ---- the core's steps

void KeepAwakeRuntime::powerStep(PowerStep& step) {
    if (step.phase != PowerStep::Phase::sourceChanging || !controller_.isActive()) return;
    // The low-battery setting is read at each power change, so a new value applies to a session
    // already running.
    controller_.powerChanged(step.onBattery, step.percent, env_.defaults->value(AppSettings::lowBatteryDisarmKey));
}

// ---- after every change

void KeepAwakeRuntime::changed() {
    // Refreshing the host's status runs code outside this class, which may let go of the runtime.
    // This strong pointer keeps it alive until the last step is done.
    auto self = shared_from_this();
    if (auto host = host_.lock()) host->refreshStatus();
    scheduleDeadline();
    syncAgents();
}

void KeepAwakeRuntime::scheduleDeadline() {
    // Cancelling first means there is at most one deadline timer, and that a session which ended
    // or has no deadline is left with none.
    deadlineTimer_.cancel();
    const auto& session = controller_.session();
    if (!session || !session->deadline) return;
    // With the deadline at 3600 and the clock at 3000 the timer waits 600.25 s. A deadline already
    // passed waits only the margin.
    const double delay = std::max(0.0, *session->deadline - controller_.now()) + timerMargin;
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    deadlineTimer_ = Dispatch::Timer::once(Dispatch::Queue::main(), delay, [weak] {
        if (auto s = weak.lock()) s->deadlineFired();
    });
}

void KeepAwakeRuntime::deadlineFired() {
    // Failed releases get another try here whether or not the deadline turns out to have passed.
    controller_.retryUnreleased();
    const auto& session = controller_.session();
    if (session && session->deadline && *session->deadline <= controller_.now()) {
        // If the end reports false, control falls through to a new timer. With the deadline passed
        // that timer is due in 0.25 s, so the end is soon tried again.
        if (controller_.end(KeepAwakeEndReason::expired)) return;
    }
    scheduleDeadline();  // fired early
}

void KeepAwakeRuntime::wakeStep(WakeStep& step) {
    if (step.phase != WakeStep::Phase::system) return;
    controller_.retryUnreleased();
    const auto& session = controller_.session();
    // A 60-minute session started at 0 has its deadline at 3600. If the Mac sleeps at 600 and
    // wakes at 5400, the timer has not fired, but the clock shows the session is over.
    if (session && session->deadline && *session->deadline <= controller_.now()) {
        controller_.end(KeepAwakeEndReason::expired);
        return;
    }
    // Timers count awake time only; the session's clock ran on in sleep.
    scheduleDeadline();
    scheduleAgentsCheck();
}

// ---- agents of a "while agents work" session

void KeepAwakeRuntime::syncAgents() {
    // Asked twice below, because subscribing can itself change the session.
    const auto follows = [this] {
        return controller_.session() && controller_.session()->duration.kind == KeepAwakeDuration::Case::whileAgentsWork;
    };
    // This runs after every change of the session, so a subscription that is still wanted is left
    // in place and only an unneeded one is cancelled.
    if (!follows()) {
        if (agentsSubscription_) {
            agentsSubscription_->cancel();
            agentsSubscription_.reset();
        }
    } else if (!agentsSubscription_) {
        std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
        // A running monitor hands its latest update over at once.
        auto subscription = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate& update) {
            if (auto s = weak.lock()) s->agentsUpdate(update);
        });
        // The first update may arrive inside subscribe and end the session, which calls back into
        // this function before agentsSubscription_ is set. That inner call finds nothing to
        // cancel, so the new subscription has to be dropped here.
        if (follows()) {
            agentsSubscription_ = std::move(subscription);
        } else {
            subscription->cancel();  // that update already settled the session
        }
    }
    scheduleAgentsCheck();
}

void KeepAwakeRuntime::agentsUpdate(const AgentActivityUpdate& update) {
    controller_.agentsChanged(update.threads, update.at);
    // New evidence can move the time at which the hold has to be judged again, so the old timer no
    // longer fits.
    scheduleAgentsCheck();
}

void KeepAwakeRuntime::scheduleAgentsCheck() {
    agentsTimer_.cancel();
    const auto& session = controller_.session();
    if (!session || !session->agents) return;
    const double now = env_.wallNow();
    const auto verdict = session->agents->verdict(now);
    // Without a next check the passing of time alone is not expected to change the verdict, and
    // the session waits for the agents' next update.
    if (!verdict.nextCheck) return;
    // If the last agent ended at 5000, the grace gives a next check at 5120. At 5060 the timer is
    // set for 60.25 s, and the tolerance lets it fire somewhat later.
    const double delay = std::max(0.0, *verdict.nextCheck + timerMargin - now);
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    agentsTimer_ = Dispatch::Timer::once(
        Dispatch::Queue::main(), delay,
        [weak] {
            if (auto s = weak.lock()) s->agentsTick();
        },
        agentsCheckTolerance);
}

void KeepAwakeRuntime::agentsTick() {
    // Quiet agents send no updates, so the current threads are passed in again with the present
    // time. That lets the controller notice a hold that has run out with no new event.
    controller_.agentsChanged(AgentActivityService::shared()->currentThreads(), env_.wallNow());
    scheduleAgentsCheck();
}

// ---- the module switch and the screen preference

void KeepAwakeRuntime::settingChanged() {
    // With no session there is nothing to adjust, since the next start reads the switch and the
    // screen choice itself.
    if (!controller_.isActive()) return;
    if (!env_.defaults->value(KeepAwakeKeys::enabled)) controller_.end(KeepAwakeEndReason::moduleOff);
    controller_.setScreen(KeepAwakeScreens::stored(*env_.defaults));
}

// ---- the status menu

void KeepAwakeRuntime::subscribeMenuAgents() {
    // The new value is set before the early return on purpose. If the menu closes and reopens a
    // second later, the pending release carries the old value and leaves the kept subscription
    // alone.
    menuAgentsGeneration_ = newGeneration();
    if (menuAgentsSubscription_) return;
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    // A running monitor refreshes the row at once; otherwise it starts.
    menuAgentsSubscription_ = AgentActivityService::shared()->subscribe([weak](const AgentActivityUpdate&) {
        auto s = weak.lock();
        auto host = s ? s->host_.lock() : nullptr;
        if (host) host->menuRowChanged(ModuleMenuRowKind::keepAwake);
    });
}

void KeepAwakeRuntime::scheduleMenuAgentsRelease() {
    if (!menuAgentsSubscription_) return;
    const std::string generation = newGeneration();
    // Each closing replaces the value, so after several closings only the latest delayed release
    // can take effect.
    menuAgentsGeneration_ = generation;
    std::weak_ptr<KeepAwakeRuntime> weak = weak_from_this();
    Dispatch::Queue::main().after(menuAgentsReleaseDelay, [weak, generation] {
        if (auto s = weak.lock()) s->releaseMenuAgents(generation);
    });
}

void KeepAwakeRuntime::releaseMenuAgents(const std::string& generation) {
    // A mismatch means the menu was opened or closed again after this release was scheduled.
    if (generation != menuAgentsGeneration_ || !menuAgentsSubscription_) return;
    menuAgentsSubscription_->cancel();
    menuAgentsSubscription_.reset();
}
