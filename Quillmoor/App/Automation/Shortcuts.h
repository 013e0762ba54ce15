#pragma once

// The Shortcuts actions Arm, Disarm, Toggle and Status: each calls the
// arming core's automation entry and answers with a dialog or an error.

#include <optional>
#include <string>
#include <variant>
#include <vector>

class AppDelegate;
enum class AutomationResult;

enum class AutomationIntentError { thermalSafety, onBattery, displayCheckFailed, kernelFailed, appNotReady, refusedByModule };
std::string errorDescription(AutomationIntentError error);

// The dialog of an outcome, or the error of a failing one.
std::variant<std::string, AutomationIntentError> automationDialogText(AutomationResult outcome);

enum class AutomationStatus { armed, disarmed, restorePending };
std::string automationStatusWord(AutomationStatus status);

enum class ShortcutIntent { arm, disarm, toggle, status };
std::optional<ShortcutIntent> shortcutIntentNamed(const std::string& name);

struct ShortcutIntentResult {
    std::optional<AutomationIntentError> error;
    std::string dialog;
    std::optional<std::string> value;  // the status action's word
    bool operator==(const ShortcutIntentResult&) const = default;
};

// Runs an action on the main thread; no delegate means the application is
// not ready (actions are never queued).
ShortcutIntentResult performShortcutIntent(ShortcutIntent intent, AppDelegate* delegate);

// What the actions offer to Shortcuts, Siri and Spotlight.
struct AppShortcut {
    ShortcutIntent intent;
    std::string title;
    std::string phrase;  // "${applicationName}" stands for the application's name
    std::string shortTitle;
    std::string systemImageName;
};
namespace QuillmoorShortcuts {
const std::vector<AppShortcut>& appShortcuts();
}
