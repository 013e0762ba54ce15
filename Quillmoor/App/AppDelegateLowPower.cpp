// Low Power While Closed as the delegate drives it: the controller made at
// launch, fed fresh conditions after every change that may matter, and its
// two switches and the application becoming active watched here.

#include <QGuiApplication>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedHelper.h"

namespace {

bool preference(const Preferences::Key<bool>& key) { return Preferences::Defaults::standard()->value(key); }

}  // namespace

void AppDelegate::startLowPowerWhileClosed(std::shared_ptr<BatteryLowPowerDriving> driver, std::function<bool()> lowPowerOn) {
    if (!driver) driver = std::make_shared<LowPowerWhileClosedHelper>();
    if (!lowPowerOn) lowPowerOn = lowPowerModeIsOn;
    lowPowerWhileClosed = LowPowerWhileClosedController::make(std::move(driver), Preferences::Defaults::standard(), std::move(lowPowerOn));
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    lowPowerWhileClosed->onSettingChanged = [weak] {
        if (auto s = weak.lock()) s->lowPowerModeChanged();
    };
    lowPowerWhileClosed->start(lowPowerWhileClosedConditions());

    lowPowerObservers.clear();
    lowPowerObservers.push_back(std::make_shared<Preferences::Observation>(
        Preferences::Defaults::standard()->observe(
            {LowPowerWhileClosedController::enabledKey.name, LowPowerWhileClosedController::alwaysKey.name},
            Dispatch::Queue::main(), [weak] {
                if (auto s = weak.lock()) s->lowPowerSettingChanged();
            })));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto* connection = new QMetaObject::Connection(
            QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [weak](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) return;
                if (auto s = weak.lock()) s->lowPowerOnAppActive();
            }));
        lowPowerObservers.push_back(std::shared_ptr<QMetaObject::Connection>(connection, [](QMetaObject::Connection* c) {
            QObject::disconnect(*c);
            delete c;
        }));
    }
}

LowPowerWhileClosedConditions AppDelegate::lowPowerWhileClosedConditions() const {
    LowPowerWhileClosedConditions c;
    c.moduleOn = preference(LowPowerWhileClosedController::enabledKey);
    c.armed = isEnabled;
    c.lidClosed = readLidClosed().value_or(false);
    c.onBattery = isOnBatteryPower();
    c.always = preference(LowPowerWhileClosedController::alwaysKey);
    return c;
}

// An idle module that is off stays asleep through every status refresh; one
// that is engaged, restoring or owes a restore always hears the change.
void AppDelegate::refreshLowPowerWhileClosed() {
    if (!lowPowerWhileClosed) return;
    if (lowPowerWhileClosed->isUninvolved() && !preference(LowPowerWhileClosedController::enabledKey)) return;
    lowPowerWhileClosed->update(lowPowerWhileClosedConditions());
}

void AppDelegate::lowPowerSettingChanged() {
    if (!lowPowerWhileClosed) return;
    const auto& applied = lowPowerWhileClosed->appliedConditions();
    const bool on = preference(LowPowerWhileClosedController::enabledKey);
    const bool alwaysChanged = on && applied.moduleOn && applied.always != preference(LowPowerWhileClosedController::alwaysKey);
    if (applied.moduleOn != on || alwaysChanged) refreshLowPowerWhileClosed();
}

void AppDelegate::lowPowerOnAppActive() {
    // The application coming forward is a retry trigger for a failed restore.
    refreshLowPowerWhileClosed();
}
