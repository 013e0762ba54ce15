// Low Power While Closed as the delegate drives it: the controller made at
// launch, fed fresh conditions after every change that may matter, and its
// two switches and the application becoming active watched here.

#include "Quillmoor/App/AppDelegateLowPower.h"

#include <QGuiApplication>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedHelper.h"

namespace {

// Feeds a controller with snapshots of armed, lid, battery and switch state, and drops it together
// with its observers. AppDelegate supplies the snapshots through weak Host callbacks; refresh
// passes a new one on, and settingChanged filters preference notices before calling it. The part's
// start must run first, since refresh and settingChanged do nothing without a controller.
bool preference(const Preferences::Key<bool>& key) { return Preferences::Defaults::standard()->value(key); }

}  // namespace

void LowPowerWhileClosedPart::start(std::shared_ptr<BatteryLowPowerDriving> driver, std::function<bool()> lowPowerOn, Host host) {
    host_ = std::move(host);
    controller_ = LowPowerWhileClosedController::make(std::move(driver), Preferences::Defaults::standard(), std::move(lowPowerOn));
    // Attached before the controller starts, so a change reported during its start reaches the
    // host too.
    controller_->onSettingChanged = host_.lowPowerModeChanged;
    controller_->start(host_.conditions());

    // The observers go with the part, so their handlers never outlive it.
    observers_.clear();
    observers_.push_back(std::make_shared<Preferences::Observation>(Preferences::Defaults::standard()->observe(
        {LowPowerWhileClosedController::enabledKey.name, LowPowerWhileClosedController::alwaysKey.name}, Dispatch::Queue::main(),
        [this] { settingChanged(); })));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto* connection = new QMetaObject::Connection(
            QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) appBecameActive();
            }));
        // The deleter disconnects, so clearing observers_ ends this connection together with the
        // preference observation.
        observers_.push_back(std::shared_ptr<QMetaObject::Connection>(connection, [](QMetaObject::Connection* c) {
            QObject::disconnect(*c);
            delete c;
        }));
    }
}

void LowPowerWhileClosedPart::refresh() {
    if (!controller_) return;
    // With the switch off, an uninvolved controller is left alone, but one still involved gets the
    // update and so learns that the module is off.
    if (controller_->isUninvolved() && !preference(LowPowerWhileClosedController::enabledKey)) return;
    controller_->update(host_.conditions());
}

// The module's two switches; acts only on a change from the controller's conditions.
void LowPowerWhileClosedPart::settingChanged() {
    if (!controller_) return;
    const auto& applied = controller_->appliedConditions();
    const bool on = preference(LowPowerWhileClosedController::enabledKey);
    // The always switch counts only when the module was on and still is. Example: module off and
    // always flipped gives no refresh; turning the module on refreshes through the other test and
    // brings always along.
    const bool alwaysChanged = on && applied.moduleOn && applied.always != preference(LowPowerWhileClosedController::alwaysKey);
    if (applied.moduleOn != on || alwaysChanged) refresh();
}

std::function<bool()> LowPowerWhileClosedPart::quitHandBack() const {
    // Holds its own copy of the controller pointer, so the callback still works after reset. Taken
    // before start, it holds null and returns false.
    return [controller = controller_] { return controller && controller->restoreOnQuit(); };
}

void LowPowerWhileClosedPart::reset() {
    // Handlers go first, so a notice can't reach the part through them once the controller is
    // dropped.
    observers_.clear();
    controller_.reset();
}

void AppDelegate::startLowPowerWhileClosed(std::shared_ptr<BatteryLowPowerDriving> driver, std::function<bool()> lowPowerOn) {
    if (!driver) driver = std::make_shared<LowPowerWhileClosedHelper>();
    if (!lowPowerOn) lowPowerOn = lowPowerModeIsOn;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    LowPowerWhileClosedPart::Host host;
    // Once the delegate is gone, the controller gets default conditions.
    host.conditions = [weak] {
        auto s = weak.lock();
        return s ? s->lowPowerWhileClosedConditions() : LowPowerWhileClosedConditions{};
    };
    host.lowPowerModeChanged = [weak] {
        if (auto s = weak.lock()) s->lowPowerModeChanged();
    };
    lowPowerWhileClosed.start(std::move(driver), std::move(lowPowerOn), std::move(host));
}

LowPowerWhileClosedConditions AppDelegate::lowPowerWhileClosedConditions() const {
    LowPowerWhileClosedConditions c;
    c.moduleOn = preference(LowPowerWhileClosedController::enabledKey);
    c.armed = isEnabled;
    // An unreadable lid counts as open.
    c.lidClosed = readLidClosed().value_or(false);
    c.onBattery = isOnBatteryPower();
    c.always = preference(LowPowerWhileClosedController::alwaysKey);
    return c;
}
