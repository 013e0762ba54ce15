/*
 * Answers what the guide asks about a pane: whether the permission is granted, whether its system
 * prompt was answered, which texts to show and where System Settings opens. Nothing is kept
 * between calls, so a caller that polls `isGranted` reads the platform's current answer each time.
 * Login Items and helper approval share their name, their steps and the way System Settings opens,
 * and differ only in the service whose status is tested.
 */
#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Arming/Shared/Localized.h"

// Fails towards denied: 0 is unanswered, 3 is granted, and 1, 2 or a value added later counts as
// an answered refusal, so no prompt is expected from it.
SystemPromptState promptStateForRaw(int raw) {
    if (raw == 0) return SystemPromptState::notDetermined;
    if (raw == 3) return SystemPromptState::granted;
    return SystemPromptState::denied;
}

namespace PermissionPane {

// Falls back in two cases: the main bundle has no path, or its property list gives no name.
std::string appDisplayName() {
    if (const auto bundle = ServiceManagement::mainBundlePath())
        if (auto name = LaunchServices::infoString(*bundle, "CFBundleName")) return *name;
    return "Quillmoor";
}

// Each test asks for one exact state. A registration or authorization in any other state, such as
// one still awaiting the user, counts as not granted.
bool isGranted(PermissionGuidePane pane) {
    switch (pane) {
    case PermissionGuidePane::accessibility: return AX::AXIsProcessTrusted();
    case PermissionGuidePane::loginItems:
        return ServiceManagement::MainAppService::mainApp().status() == ServiceManagement::Status::enabled;
    case PermissionGuidePane::helperApproval:
        return PrivilegedHelperClient::shared()->registrationStatus() == HelperRegistrationStatus::enabled;
    case PermissionGuidePane::locationServices:
        return CoreLocation::authorizationStatus() == CoreLocation::CLAuthorizationStatus::authorized;
    case PermissionGuidePane::bluetooth:
        return CoreBluetooth::authorization() == CoreBluetooth::CBManagerAuthorization::allowedAlways;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can point out a newly added pane that lacks a case.
    return false;
}

// Only these two panes have a prompt state to read; the others report notApplicable, which keeps
// them apart from a prompt that is still unanswered.
SystemPromptState promptState(PermissionGuidePane pane) {
    switch (pane) {
    case PermissionGuidePane::locationServices: return promptStateForRaw(static_cast<int>(CoreLocation::authorizationStatus()));
    case PermissionGuidePane::bluetooth: return promptStateForRaw(static_cast<int>(CoreBluetooth::authorization()));
    default: return SystemPromptState::notApplicable;
    }
}

std::string name(PermissionGuidePane pane) {
    switch (pane) {
    case PermissionGuidePane::accessibility: return localized("Accessibility");
    case PermissionGuidePane::loginItems:
    case PermissionGuidePane::helperApproval: return localized("Login Items");
    case PermissionGuidePane::locationServices: return localized("Location Services");
    case PermissionGuidePane::bluetooth: return localized("Bluetooth");
    }
    return "";
}

// The application's name replaces %@. For Login Items and the name "Quillmoor", the first step
// reads "Scroll down to Quillmoor in the list" before translation.
std::array<std::string, 2> steps(PermissionGuidePane pane) {
    const char* first = pane == PermissionGuidePane::accessibility ? "Drag %@ into the list above" : "Scroll down to %@ in the list";
    return {localizedFormat(first, {appDisplayName()}), localized("Turn on its switch")};
}

// Joins scheme, pane and anchor as scheme:pane?anchor. An empty result is an answer too:
// `openSettings` takes it as the sign to open Login Items.
std::optional<std::string> settingsURL(PermissionGuidePane pane) {
    const std::string security = std::string(SystemSettings::urlScheme) + ":" + SystemSettings::securityPane + "?";
    switch (pane) {
    case PermissionGuidePane::accessibility: return security + "Privacy_Accessibility";
    case PermissionGuidePane::locationServices: return security + "Privacy_LocationServices";
    case PermissionGuidePane::bluetooth: return security + "Privacy_Bluetooth";
    default: return std::nullopt;
    }
}

void openSettings(PermissionGuidePane pane) {
    const auto url = settingsURL(pane);
    if (!url) {
        SystemSettings::openLoginItems();
        return;
    }
    // A text that forms no link opens nothing.
    if (!LaunchServices::urlScheme(*url)) return;
    LaunchServices::openURL(*url);
}

}  // namespace PermissionPane
