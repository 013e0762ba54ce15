// The system facts the built-in modules' access, availability and turn-on
// hooks read, filled from the live services at launch.

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Accessibility/TrustChanges.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightRuntime.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedSettings.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "Quillmoor/Interface/Permissions/PermissionGuide.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/OpenAtLogin.h"
#include "QuillmoorCore/DiagnosticLog.h"

void AppDelegate::fillBuiltInModuleEnvironment() {
    auto& env = builtInModuleEnvironment();
    env.isAccessibilityTrusted = [] { return AX::AXIsProcessTrusted(); };
    env.helperRegistrationStatus = [] { return PrivilegedHelperClient::shared()->registrationStatus(); };
    env.addHelperUser = [](const std::string& module) { PrivilegedHelperClient::shared()->require(module); };
    env.hasMagSafe3Port = [] { return agentLightHasMagSafe3Port(); };
    // Fan Boost reads Low Power Mode as the user's only while Low Power While Closed does not hold it on.
    env.lowPowerModeHeldByModule = [] {
        const auto defaults = Preferences::Defaults::standard();
        return defaults->value(LowPowerWhileClosedSettings::enabledKey) && defaults->boolForKey(LowPowerWhileClosedSettings::owesRestoreKey);
    };
    env.lowPowerModeHeldKeys = {LowPowerWhileClosedSettings::enabledKey.name, LowPowerWhileClosedSettings::owesRestoreKey};
    env.openAtLoginStatus = [] { return static_cast<int>(ServiceManagement::MainAppService::mainApp().status()); };
    env.registerOpenAtLogin = []() -> std::optional<std::string> {
        const auto result = setOpenAtLogin(true);
        if (result.error) return result.error->localizedDescription;
        return std::nullopt;
    };
    env.locationAuthorizedAlways = [] {
        return CoreLocation::authorizationStatus() == CoreLocation::CLAuthorizationStatus::authorized;
    };
    env.bluetoothAllowedAlways = [] {
        return CoreBluetooth::authorization() == CoreBluetooth::CBManagerAuthorization::allowedAlways;
    };
    env.openPermissionGuide = [](PermissionGuidePane pane, const std::string& reason) { PermissionGuide::shared()->open(pane, reason); };
    // A trust change, made in System Settings' Accessibility list or any
    // other way, with or without the guide up: module views read their
    // needs again.
    // One for the process, made at the first launch set-up and kept
    // reachable for its whole life.
    static AX::TrustChangeObserver* accessibilityChanges = nullptr;
    if (!accessibilityChanges) accessibilityChanges = new AX::TrustChangeObserver([] { postModuleAvailabilityDidChange(); });
    // Bluetooth's answer changes in System Settings too, with no prompt of
    // ours up; location's observer is installed with the launch.
    static CoreBluetooth::AuthorizationObserver* bluetoothChanges = nullptr;
    if (!bluetoothChanges)
        bluetoothChanges = new CoreBluetooth::AuthorizationObserver(Dispatch::onQueue(Dispatch::Queue::main()),
                                                                    [] { postModuleAvailabilityDidChange(); });
    env.isMacOS15OrLater = [] { return Foundation::isOperatingSystemAtLeastVersion({15, 0, 0}); };
    env.runsFromAppBundle = [] { return ServiceManagement::mainBundlePath().has_value(); };
    // Turning Agent Notifications on asks outright, every time: banners and
    // sounds, not the quiet provisional kind.
    env.requestNotificationAuthorization = [] {
        auto center = notificationCenter();
        if (!center) return;
        center->requestAuthorization(false, [](bool granted) {
            DiagnosticLog::log(std::string("agent notifications: notification authorization ") + (granted ? "granted" : "not granted"));
        });
    };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
}
