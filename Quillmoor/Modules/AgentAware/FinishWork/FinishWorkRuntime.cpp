/*
 * Ties the hand-off to the armed session: the menu row starts it, the controller follows the work,
 * and the end of the work disarms the Mac. start installs the controller's handlers, after which a
 * finished hand-off comes back through workDone. If the disarm succeeds with the lid not known
 * open, the ending is kept as a receipt, and the next lid opening posts it. Contact with the
 * session goes through the environment's functions, which the live setup connects to the host.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"

#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "QuillmoorCore/DiagnosticLog.h"

// The functions hold the host weakly and lock it for each call, so the environment does not keep
// it alive. Once the host is gone, questions answer false, the lid reads as unknown and commands
// do nothing.
FinishWorkRuntime::Environment FinishWorkRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.now = [] { return Time::now().sinceReferenceDate; };
    environment.isArmed = [host] {
        auto h = host.lock();
        return h && h->isEnabled();
    };
    environment.restorePending = [host] {
        auto h = host.lock();
        return h && h->kernelRestorePending();
    };
    environment.lidClosed = [host]() -> std::optional<bool> {
        auto h = host.lock();
        LidObserver* lid = h ? h->lidObserver() : nullptr;
        if (!lid) return std::nullopt;
        return lid->readLidClosed();
    };
    environment.armForHandOff = [host] {
        auto h = host.lock();
        return h && h->armFromMenu(ArmSessionMode::oneClose);
    };
    environment.takeOverSession = [host] {
        if (auto h = host.lock()) h->takeOverSession("finish work", std::nullopt);
    };
    environment.disarmAsUser = [host] {
        if (auto h = host.lock()) h->disarmFromMenu();
    };
    environment.endSession = [host](const ArmEndReason& reason) {
        auto h = host.lock();
        return h && h->sessionEndingPath(true).disarm(reason);
    };
    environment.refreshStatus = [host] {
        if (auto h = host.lock()) h->refreshStatus();
    };
    environment.rowChanged = [host] {
        if (auto h = host.lock()) h->menuRowChanged(ModuleMenuRowKind::finishWork);
    };
    environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return environment;
}

std::shared_ptr<FinishWorkRuntime> FinishWorkRuntime::make(Environment environment,
                                                           std::shared_ptr<FinishWorkController> controller) {
    if (!controller) controller = FinishWorkController::make();
    // The constructor is private, so make_shared cannot reach it. The runtime must live in a
    // shared_ptr because status and menuModel take weak references to it.
    return std::shared_ptr<FinishWorkRuntime>(new FinishWorkRuntime(std::move(environment), std::move(controller)));
}

FinishWorkRuntime::FinishWorkRuntime(Environment environment, std::shared_ptr<FinishWorkController> controller)
    : environment_(std::move(environment)), controller_(std::move(controller)) {}

void FinishWorkRuntime::start(bool) {
    // The watcher doubles as the mark that start has run, so a second call changes nothing.
    if (switch_) return;
    // The controller's handlers go with the runtime, which outlives neither.
    controller_->setOnChange([this] {
        if (environment_.rowChanged) environment_.rowChanged();
    });
    controller_->setOnEnd([this](const FinishWorkEnding& ending) { workDone(ending); });
    const bool on = environment_.defaults->value(FinishWorkKeys::enabled);
    // Comes after both handlers are set, so a change or ending reported during activation already
    // finds them.
    controller_->setActive(on);
    // The watcher goes with the runtime, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(environment_.defaults, FinishWorkKeys::enabled.name, on,
                                                    [this](bool) { settingChanged(); });
}

void FinishWorkRuntime::settingChanged() {
    // On each change of the switch; the controller may already agree.
    // Turning it off ends the hold but leaves the session armed.
    const bool on = environment_.defaults->value(FinishWorkKeys::enabled);
    // Without this check a change the controller already follows would activate it again and log a
    // second line.
    if (on == controller_->isSubscribed()) return;
    controller_->setActive(on);
    environment_.log(std::string("finish work: module ") + (on ? "on" : "off"));
}

ModuleRuntimeStatus FinishWorkRuntime::status() {
    return {.rows = {modelRow(ModuleMenuRowKind::finishWork, rowOffered(), weak_from_this(),
                              [](FinishWorkRuntime& runtime) { return runtime.menuModel(); })}};
}

FinishWorkMenuModel FinishWorkRuntime::menuModel() {
    // The menu may keep the model longer than the runtime lives; a click after that finds nothing
    // to lock and does nothing.
    std::weak_ptr<FinishWorkRuntime> weak = weak_from_this();
    return {.statusLine = menuStatus(), .handedOff = isHandedOff(), .handOff = [weak] {
                if (auto s = weak.lock()) s->handOffFromMenu();
            }};
}

// App jobs keep this true even with the module switched off, so they can still be handed off.
bool FinishWorkRuntime::isActive() const { return controller_->isSubscribed() || controller_->hasAppJobs(); }

bool FinishWorkRuntime::rowOffered() const {
    if (!isActive()) return false;
    // Tested before the pending restore, so a running hand-off keeps its row whatever state the
    // session is in.
    if (isHandedOff()) return true;
    if (!environment_.isArmed() && environment_.restorePending()) return false;
    return controller_->hasWorkToHandOff();
}

void FinishWorkRuntime::handOffFromMenu() {
    if (!isActive() || isHandedOff()) return;
    // Read before arming, since afterwards a session would be armed in either case. The value
    // decides below whether a session is taken over or the one just armed is undone.
    const bool wasArmed = environment_.isArmed();
    // The arm routine says why when it does not apply.
    if (!wasArmed && !environment_.armForHandOff()) return;
    // A receipt from an earlier hand-off would otherwise be posted at the next lid opening, in the
    // middle of the new one.
    receipt_.reset();
    // An unreadable lid counts as open here.
    const bool handedOff = controller_->handOff(environment_.lidClosed().value_or(false), environment_.now());
    // A session that was already armed is taken over only if the hand-off succeeds and is left
    // alone if it fails. One armed just for this is disarmed again when there was nothing to hand
    // off.
    if (handedOff && wasArmed) environment_.takeOverSession();
    if (!handedOff && !wasArmed) environment_.disarmAsUser();
    environment_.refreshStatus();
}

void FinishWorkRuntime::workDone(const FinishWorkEnding& ending) {
    if (!environment_.isArmed()) return;  // no session of this application is ever paused
    environment_.log("finish work: the handed-off work is done; disarming toward sleep");
    // Must succeed before a receipt is stored: after a failed disarm the summary would tell the
    // user that the Mac was let sleep.
    if (!environment_.endSession(ArmEndReason::finishWork(ending.outcome.headline().key()))) {
        environment_.log("finish work disarm: flag clear still failing after retry; flag may persist");
        return;
    }
    // Only a Mac that sleeps with the lid closed (the lid is not known open)
    // owes the receipt, for the next open.
    if (ending.lidClosedAt && environment_.lidClosed() != std::optional<bool>(false)) receipt_ = ending;
}

void FinishWorkRuntime::handBackStep(HandBackStep& step) {
    // Hand-backs for other reasons leave the hand-off running.
    if (step.reason == "disarmed") controller_->cancel("disarmed");
}

void FinishWorkRuntime::lidEdgeStep(LidEdgeStep& step) {
    if (step.phase == LidEdgeStep::Phase::closing) {
        if (controller_->isHandedOff()) controller_->noteLidClosed(environment_.now());
        return;
    }
    // An opening cancels the hand-off even when no receipt is owed.
    controller_->cancel("lid opened");
    if (!receipt_) return;
    // Copied and cleared before posting, so the same receipt cannot be posted twice.
    const FinishWorkEnding ending = *receipt_;
    receipt_.reset();
    controller_->postSummary(ending);
    environment_.log("finish work: receipt shown (" + ending.outcome.headline().key() + ")");
}
