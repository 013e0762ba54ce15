#pragma once

// The macOS permissions a feature can need, how each is tested, where
// System Settings opens for it and the two steps the guide shows. The pane
// values themselves are the module framework's `PermissionGuidePane`.

#include "Quillmoor/ModuleFramework/BuiltInModules.h"

#include <array>
#include <optional>
#include <string>

// Whether the system prompt for a permission was answered.
enum class SystemPromptState { notDetermined, granted, denied, notApplicable };

// Location status and Bluetooth authorization raw values to a prompt state.
SystemPromptState promptStateForRaw(int raw);

namespace PermissionPane {

inline constexpr std::array<PermissionGuidePane, 5> all{PermissionGuidePane::accessibility, PermissionGuidePane::loginItems,
                                                         PermissionGuidePane::helperApproval,
                                                         PermissionGuidePane::locationServices, PermissionGuidePane::bluetooth};

// The application's name as the steps show it: the main bundle's
// "CFBundleName", else "Quillmoor".
std::string appDisplayName();

bool isGranted(PermissionGuidePane pane);
SystemPromptState promptState(PermissionGuidePane pane);
// Localized.
std::string name(PermissionGuidePane pane);
std::array<std::string, 2> steps(PermissionGuidePane pane);
// The System Settings link of the pane; none for the Login Items panes,
// which the service-management call opens.
std::optional<std::string> settingsURL(PermissionGuidePane pane);
// System Settings comes forward at the pane.
void openSettings(PermissionGuidePane pane);

}  // namespace PermissionPane
