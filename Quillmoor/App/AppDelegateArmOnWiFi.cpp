// Arm on a Wi-Fi Network's runtime, and Location Services decisions passed
// on to the modules that depend on them.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/AutoArm/WiFi/ArmOnWiFiRuntime.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"

std::shared_ptr<ModuleRuntime> AppDelegate::makeArmOnWiFiRuntime() { return ArmOnWiFiRuntime::make(moduleHostReference()); }

void AppDelegate::observeLocationAuthorization() {
    if (locationAuthorizationObserver) return;
    locationAuthorizationObserver =
        std::make_unique<CoreLocation::AuthorizationObserver>(mainExecutor(), [] { postModuleAvailabilityDidChange(); });
}
