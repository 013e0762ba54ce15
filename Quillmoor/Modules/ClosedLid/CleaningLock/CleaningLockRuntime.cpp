/*
 * Connects the lock's controller to the running system and to the module hub. The menu item queues
 * a lock on the main queue, which reads the settings and starts the controller; hub events and the
 * watched on/off setting all lead to its end method with a reason. The environment built here
 * wraps each system service in a closure, and the closures that stop something also own it.
 * Callbacks hold the runtime weakly, so none of them keeps it alive.
 */
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include <QAction>

#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/AppActivation.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Modules/ClosedLid/Shared/CapsLockArmingPause.h"
#include "Quillmoor/Modules/ClosedLid/Shared/CapsLockLockState.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockKeyTap.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockWindow.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"

CleaningLockController::Environment CleaningLockRuntime::liveEnvironment() {
    CleaningLockController::Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.now = live.continuousSeconds;
    env.presentation = [] { return AppKit::presentationOptions(); };
    env.setPresentation = [](uint64_t options) { AppKit::setPresentationOptions(options); };
    env.rememberFrontmost = []() -> std::function<void()> {
        const auto front = Workspace::frontmostApplication();
        // With no application in front, or this one, there is no focus to give back, so the result
        // is an empty function that must be tested before it is called.
        if (!front || front->processIdentifier == ::getpid()) return nullptr;
        const std::string pid = std::to_string(front->processIdentifier);
        return [pid] { Workspace::activate(pid); };
    };
    env.activate = [] { AppKit::activateIgnoringOtherApps(); };
    env.isActive = [] { return AppKit::isActive(); };
    env.makeCover = [](std::weak_ptr<CleaningLockInput> input) -> std::shared_ptr<CleaningLockCover> {
        return std::make_shared<CleaningLockCoverWindows>(std::move(input), CleaningLockCoverWindows::Environment::live());
    };
    env.startTicker = [](std::function<void()> callback) -> std::function<void()> {
        // The stop closure shares ownership of the timer, so the timer lives as long as some copy
        // of the closure does.
        auto timer = std::make_shared<Dispatch::Timer>(Dispatch::Timer::repeating(Dispatch::Queue::main(), 0.1, std::move(callback), 0.02));
        return [timer] { timer->cancel(); };
    };
    env.startKeyTap = [](std::weak_ptr<CleaningLockInput> input) -> std::function<void()> {
        // The unique_ptr becomes a shared_ptr because a std::function can only hold what can be
        // copied. Dropping the last copy of the closure destroys the tap and so removes it too.
        std::shared_ptr<CleaningLockKeyTap> tap = CleaningLockKeyTap::install(std::move(input));
        if (!tap) return nullptr;
        return [tap] { tap->stop(); };
    };
    // One connection of its own, shared by the read and the write.
    auto lockState = std::make_shared<CapsLockLockState>();
    env.capsLock = [lockState] { return lockState->read(); };
    env.setCapsLock = [lockState](bool on) { lockState->write(on); };
    // This flag belongs to the whole process and stays set until a call with false.
    env.pauseCapsLockArming = [](bool paused) { CapsLockArmingPause::byOtherModule = paused; };
    env.log = live.log;
    return env;
}

std::shared_ptr<CleaningLockRuntime> CleaningLockRuntime::make(std::weak_ptr<ModuleHost> host, CleaningLockController::Environment env,
                                                               std::shared_ptr<Preferences::Defaults> defaults) {
    std::shared_ptr<CleaningLockRuntime> runtime(new CleaningLockRuntime());
    runtime->host = std::move(host);
    runtime->defaults = std::move(defaults);
    runtime->isReleased = [] { return ModuleCatalog::module("cleaningLock").has_value(); };
    runtime->controller = CleaningLockController::make(std::move(env));
    std::weak_ptr<CleaningLockRuntime> weak = runtime;
    // The controller belongs to the runtime and stores this closure, so a strong pointer here
    // would make a cycle that frees neither.
    runtime->controller->onCoveringChanged = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto owner = self->host.lock();
        if (!owner) return;
        if (auto* hub = owner->moduleHub()) hub->refreshScreenLockPolling();
    };
    return runtime;
}

bool CleaningLockRuntime::moduleOn() const { return defaults->value(cleaningLockEnabledKey) && isReleased(); }

void CleaningLockRuntime::lock() {
    if (!moduleOn()) return;
    // Both settings are read now and handed over as plain numbers, so editing them does not change
    // a lock that is already running.
    controller->start(cleaningLockSeconds(*defaults), cleaningLockEscHoldSeconds(*defaults));
}

// Leaves the menu's own action before the cover goes up. Because lock checks the module again, one
// turned off in between starts nothing.
void CleaningLockRuntime::lockFromMenu() {
    std::weak_ptr<CleaningLockRuntime> weak = shared_from_this();
    Dispatch::Queue::main().async([weak] {
        if (auto self = weak.lock()) self->lock();
    });
}

void CleaningLockRuntime::start(bool) {
    std::weak_ptr<CleaningLockRuntime> weak = shared_from_this();
    // The observer reacts only to turning off; turning the module on starts no lock.
    defaultsObserver = defaults->observe({cleaningLockEnabledKey.name}, Dispatch::Queue::main(), [weak] {
        auto self = weak.lock();
        if (self && !self->moduleOn()) self->controller->end(CleaningLockEndReason::turnedOff);
    });
}

void CleaningLockRuntime::lidChanged(bool closed, bool, bool) {
    if (closed) controller->end(CleaningLockEndReason::lidClosed);
}

// This handler and the others that call end do not check for a cover first, so end must cope with
// no lock running.
void CleaningLockRuntime::willSleep(bool, bool, bool) { controller->end(CleaningLockEndReason::sleep); }
void CleaningLockRuntime::sessionStarted(ArmSessionMode) { controller->end(CleaningLockEndReason::sessionStarted); }
// Resuming a session ends the lock with the same reason as starting one.
void CleaningLockRuntime::sessionResumed(ArmSessionMode) { controller->end(CleaningLockEndReason::sessionStarted); }
bool CleaningLockRuntime::wantsScreenLockEvents() const { return controller->isCovering(); }

void CleaningLockRuntime::screenLockChanged(bool locked) {
    if (locked) controller->end(CleaningLockEndReason::screenLocked);
}

std::optional<ModuleMenuSlot> CleaningLockRuntime::statusMenuSlot() const { return ModuleMenuSlot::cleaningLock; }

StatusMenuItem CleaningLockRuntime::statusMenuItem() {
    // A null item leaves the menu without the command while the module is off or a cover is
    // already up.
    if (!moduleOn() || controller->isCovering()) return nullptr;
    auto item = std::make_shared<QAction>(QString::fromStdString(localized("Lock for Cleaning")));
    std::weak_ptr<CleaningLockRuntime> weak = shared_from_this();
    // The item is shared with the menu and may outlive the runtime; a click after that does
    // nothing.
    QObject::connect(item.get(), &QAction::triggered, [weak] {
        if (auto self = weak.lock()) self->lockFromMenu();
    });
    return item;
}

void CleaningLockRuntime::appWillQuit() { controller->end(CleaningLockEndReason::quit); }
