/*
 * Connects the hub's steps, the preferences and the application's state to the controller that
 * decides about Low Power Mode. The launch step creates and starts the controller; until then the
 * other entry points do nothing. Later triggers end in a refresh, which gathers a new set of
 * conditions and passes it to the controller, while the quit step asks the controller for the
 * restore directly.
 */
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedRuntime.h"

#include <QGuiApplication>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedHelper.h"

LowPowerWhileClosedRuntime::Environment LowPowerWhileClosedRuntime::liveEnvironment() {
    Environment environment;
    environment.driver = std::make_shared<LowPowerWhileClosedHelper>();
    environment.defaults = Preferences::Defaults::standard();
    environment.lowPowerOn = lowPowerModeIsOn;
    environment.onBattery = isOnBatteryPower;
    // Holds its own pointer to the preferences, so the function stays valid after this local
    // environment is moved away.
    environment.observe = [defaults = environment.defaults](std::function<void()> changed, std::function<void()> active) {
        std::vector<std::shared_ptr<void>> observers;
        observers.push_back(std::make_shared<Preferences::Observation>(defaults->observe(
            {LowPowerWhileClosedController::enabledKey.name, LowPowerWhileClosedController::alwaysKey.name},
            Dispatch::Queue::main(), std::move(changed))));
        // Without a GUI application the cast gives null, and just the preference observation is
        // returned.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto* connection = new QMetaObject::Connection(
                QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [active](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) active();
                }));
            // Destroying a QMetaObject::Connection does not disconnect it, so the deleter does
            // that before freeing it.
            observers.push_back(std::shared_ptr<QMetaObject::Connection>(connection, [](QMetaObject::Connection* c) {
                QObject::disconnect(*c);
                delete c;
            }));
        }
        return observers;
    };
    return environment;
}

// The constructor is private, which rules out std::make_shared; shared ownership is required
// because the launch step calls weak_from_this.
std::shared_ptr<LowPowerWhileClosedRuntime> LowPowerWhileClosedRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<LowPowerWhileClosedRuntime>(new LowPowerWhileClosedRuntime(std::move(host), std::move(environment)));
}

void LowPowerWhileClosedRuntime::statusStep(StatusStep& step) {
    if (step.phase == StatusStep::Phase::refreshed) refresh();
}

void LowPowerWhileClosedRuntime::quitStep(QuitStep& step) {
    if (step.phase != QuitStep::Phase::helperHandBack) return;
    // The flag is raised on success and otherwise left as it was, so a hand-back already noted by
    // another participant is not erased.
    if (controller_ && controller_->restoreOnQuit()) step.handedBackThroughHelper = true;
}

void LowPowerWhileClosedRuntime::launchStep(LaunchStep& step) {
    if (step.phase != LaunchStep::Phase::coreStarted) return;
    controller_ = LowPowerWhileClosedController::make(environment_.driver, environment_.defaults, environment_.lowPowerOn);
    std::weak_ptr<ModuleHost> host = host_;
    // Set before the start, so a change reported during it still reaches the host. The weak
    // pointer makes the callback do nothing once the host is gone.
    controller_->onSettingChanged = [host] {
        if (auto h = host.lock()) h->reapplyArmAfterPowerModeChange();
    };
    controller_->start(conditions());

    // The observers go with the runtime, so their handlers never outlive it.
    std::weak_ptr<LowPowerWhileClosedRuntime> weak = weak_from_this();
    observers_.clear();
    if (environment_.observe) {
        // The runtime owns these handles and they own the handlers, so strong captures would form
        // a cycle and keep it alive.
        observers_ = environment_.observe(
            [weak] {
                if (auto self = weak.lock()) self->settingChanged();
            },
            [weak] {
                if (auto self = weak.lock()) self->appBecameActive();
            });
    }
}

void LowPowerWhileClosedRuntime::refresh() {
    if (!controller_) return;
    // Both tests are needed: a module just switched off while engaged is still involved and must
    // hear it, and an uninvolved one just switched on must hear that too.
    if (controller_->isUninvolved() && !preference(LowPowerWhileClosedController::enabledKey)) return;
    controller_->update(conditions());
}

// The module's two switches; acts only on a change from the controller's conditions.
void LowPowerWhileClosedRuntime::settingChanged() {
    if (!controller_) return;
    const auto& applied = controller_->appliedConditions();
    const bool on = preference(LowPowerWhileClosedController::enabledKey);
    // The second switch counts just while the module is on and was applied as on. With the module
    // off, flipping it changes nothing until the next time the module is turned on.
    const bool alwaysChanged = on && applied.moduleOn && applied.always != preference(LowPowerWhileClosedController::alwaysKey);
    if (applied.moduleOn != on || alwaysChanged) refresh();
}

LowPowerWhileClosedConditions LowPowerWhileClosedRuntime::conditions() const {
    LowPowerWhileClosedConditions c;
    auto host = host_.lock();
    c.moduleOn = preference(LowPowerWhileClosedController::enabledKey);
    c.armed = host && host->isEnabled();
    LidObserver* lid = host ? host->lidObserver() : nullptr;
    // Without a host, a lid observer or a readable lid, the lid counts as open.
    c.lidClosed = lid && lid->readLidClosed().value_or(false);
    // Called without a test for empty, unlike observe, so each environment must supply it.
    c.onBattery = environment_.onBattery();
    c.always = preference(LowPowerWhileClosedController::alwaysKey);
    return c;
}
