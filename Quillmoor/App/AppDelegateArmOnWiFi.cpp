// Location Services decisions passed on to the modules that depend on them.

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"

void AppDelegate::observeLocationAuthorization() {
    if (locationAuthorizationObserver) return;
    locationAuthorizationObserver =
        std::make_unique<CoreLocation::AuthorizationObserver>(mainExecutor(), [] { postModuleAvailabilityDidChange(); });
}
