/*
 * Follows the module's switch and the power steps, and passes what matters to the host's self-arm
 * controller. start records the switch and begins observing it; switchChanged then reports real
 * changes. powerStep handles the pause that a low battery leaves: one phase asks the controller to
 * resume after a recharge, another reports when the charge is high enough. The runtime keeps no
 * record of the pause itself but asks the controller.
 */
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeRuntime.h"

#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeSettings.h"
#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"

AlwaysOnAtHomeRuntime::Environment AlwaysOnAtHomeRuntime::liveEnvironment() {
    // The current user's preferences at each call (tests move HOME).
    Environment env;
    env.switchOn = [] { return Preferences::Defaults::standard()->value(AlwaysOnAtHome::enabledKey); };
    env.observeSwitch = [](std::function<void()> changed) -> std::shared_ptr<void> {
        // Returned as shared_ptr<void>, which hides the type but still destroys the Observation
        // properly when the last owner lets go.
        return std::make_shared<Preferences::Observation>(Preferences::Defaults::standard()->observe(
            {AlwaysOnAtHome::enabledKey.name}, Dispatch::Queue::main(), std::move(changed)));
    };
    env.log = LiveModuleEnvironment::live().log;
    return env;
}

std::shared_ptr<AlwaysOnAtHomeRuntime> AlwaysOnAtHomeRuntime::make(std::weak_ptr<ModuleHost> host, Environment environment) {
    return std::shared_ptr<AlwaysOnAtHomeRuntime>(new AlwaysOnAtHomeRuntime(std::move(host), std::move(environment)));
}

AlwaysOnAtHomeRuntime::AlwaysOnAtHomeRuntime(std::weak_ptr<ModuleHost> host, Environment environment)
    : host_(std::move(host)), env_(std::move(environment)) {}

void AlwaysOnAtHomeRuntime::start(bool) {
    // Read before observing begins, so the first notification has a value to be compared with.
    applied_ = env_.switchOn();
    // The observation is stored in this object, so its callback holds the runtime weakly and
    // doesn't keep it alive.
    std::weak_ptr<AlwaysOnAtHomeRuntime> weak = weak_from_this();
    observation_ = env_.observeSwitch([weak] {
        if (auto self = weak.lock()) self->switchChanged();
    });
}

void AlwaysOnAtHomeRuntime::switchChanged() {
    // A stored change that reads the same ("YES" after true) is no switch.
    const bool on = env_.switchOn();
    if (on == applied_) return;
    // Recorded before the host is looked up, so a change that comes while the host is gone is
    // logged but not reported again later.
    applied_ = on;
    if (env_.log) env_.log(std::string("always on at home ") + (on ? "on" : "off"));
    const auto host = host_.lock();
    if (!host) return;
    const auto controller = host->selfArm();
    if (on) {
        controller->worldChanged(SelfArmEvent::turnedOn(SelfArmOwner{AlwaysOnAtHome::moduleID}));
    } else {
        controller->alwaysOnTurnedOff();
    }
}

void AlwaysOnAtHomeRuntime::powerStep(PowerStep& step) {
    if (step.phase == PowerStep::Phase::lowBatteryDisarmedOnCharger) {
        // The ending paused Always On until the next plug-in; on the charger
        // the Mac may simply recharge instead.
        if (const auto host = host_.lock()) host->selfArm()->resumeAlwaysOnAfterRecharge();
        return;
    }
    // From here on, only steps that find the Mac steadily on the charger matter.
    if (step.phase != PowerStep::Phase::sourceHandled) return;
    // A plug-in has already lifted the pause.
    if (step.pluggedIn || step.onBattery) return;
    const auto host = host_.lock();
    if (!host) return;
    const auto controller = host->selfArm();
    // Without a pause that waits for a recharge, the charge level has no effect.
    if (!controller->waitsForRecharge()) return;
    // An unknown percentage is not taken as charged; the pause stays until a later step brings a
    // reading at or above the threshold.
    if (step.percent && *step.percent >= rechargePercent) controller->rechargeReached();
}
