#pragma once
// The system facts the built-in entries' access, availability and turn-on
// hooks read. The application fills the environment at launch; until then
// every hook reports nothing missing.

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The panes of the permission guide.
enum class PermissionGuidePane { accessibility, loginItems, helperApproval, locationServices, bluetooth };

struct BuiltInModuleEnvironment {
    std::function<bool()> isAccessibilityTrusted = [] { return true; };
    std::function<bool()> bluetoothAllowedAlways = [] { return true; };
    std::function<bool()> locationAuthorizedAlways = [] { return true; };
    std::function<HelperRegistrationStatus()> helperRegistrationStatus = [] { return HelperRegistrationStatus::enabled; };
    std::function<void(const std::string& module)> addHelperUser = [](const std::string&) {};
    std::function<void(PermissionGuidePane, const std::string& reason)> openPermissionGuide =
        [](PermissionGuidePane, const std::string&) {};
    // Asked once; the answer is kept in `magSafe3Port`.
    std::function<bool()> hasMagSafe3Port = [] { return false; };
    std::optional<bool> magSafe3Port;
    std::function<bool()> isMacOS15OrLater = [] { return true; };
    std::function<bool()> runsFromAppBundle = [] { return false; };
    std::function<void()> requestNotificationAuthorization = [] {};
    // Open at login: the status number (0 not registered, 1 enabled, 2 needs
    // approval, 3 not found) and a registration that answers an error text.
    std::function<int()> openAtLoginStatus = [] { return 0; };
    std::function<std::optional<std::string>()> registerOpenAtLogin = [] { return std::optional<std::string>(); };
    std::function<void(const std::string&)> log = [](const std::string&) {};
    // Low Power Mode is on because a module switched it on itself (not the
    // user), and the preference keys that answer follows.
    std::function<bool()> lowPowerModeHeldByModule = [] { return false; };
    std::vector<std::string> lowPowerModeHeldKeys;
};

BuiltInModuleEnvironment& builtInModuleEnvironment();

// An empty 108 × 72 illustration, until a module's own art paints its pages.
std::vector<std::uint32_t> blankWalkthroughFrame(std::optional<double> time);
