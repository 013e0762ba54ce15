/*
 * Runs a Shortcuts action against the application delegate and puts the outcome into words. A name
 * becomes an intent, performShortcutIntent() calls the delegate, and the outcome becomes either a
 * dialog or an error with its message. Status takes a shorter path: it reads the delegate's state
 * and changes nothing. No state is kept here between calls.
 */
#include "Quillmoor/App/Automation/Shortcuts.h"

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::string errorDescription(AutomationIntentError error) {
    using E = AutomationIntentError;
    // There is no default case, so compilers that check enum switches can point out a newly added
    // error that lacks a message.
    switch (error) {
        case E::thermalSafety:
            return localized("Quillmoor did not arm because macOS reports high thermal pressure. Let the Mac cool, then try again.");
        case E::onBattery:
            return localized(
                "Quillmoor did not arm because Always On While Plugged In is set not to arm on battery. Plug in your Mac, then try again.");
        case E::displayCheckFailed:
            return localized("Quillmoor could not verify the display setup. Disconnect any additional displays and try again.");
        case E::kernelFailed: return localized("Quillmoor could not change the Mac's sleep setting. Try again.");
        case E::appNotReady: return localized("Quillmoor is not ready yet. Try again in a moment.");
        case E::refusedByModule: return localized("Quillmoor did not arm because one of its modules refused this request.");
    }
    return {};
}

std::variant<std::string, AutomationIntentError> automationDialogText(AutomationResult outcome) {
    using R = AutomationResult;
    using E = AutomationIntentError;
    // Being in the requested state already counts as success, with a dialog of its own; the
    // outcomes from thermalSafety down are errors.
    switch (outcome) {
        case R::armed: return localized("Quillmoor armed.");
        case R::disarmed: return localized("Quillmoor disarmed.");
        case R::unchanged: return localized("Quillmoor is already in that state.");
        case R::thermalSafety: return E::thermalSafety;
        case R::onBattery: return E::onBattery;
        case R::displayCheckFailed: return E::displayCheckFailed;
        case R::kernelFailed: return E::kernelFailed;
        case R::appNotReady: return E::appNotReady;
        case R::refusedByModule: return E::refusedByModule;
    }
    // A value outside the enumerators is reported as a failure, so an unknown outcome cannot pass
    // for success.
    return E::kernelFailed;
}

// The word is used twice by the status action: inside its sentence and as the result's value. It
// goes through localized(), so callers should not compare it with fixed English text.
std::string automationStatusWord(AutomationStatus status) {
    switch (status) {
        case AutomationStatus::armed: return localized("armed");
        case AutomationStatus::disarmed: return localized("disarmed");
        case AutomationStatus::restorePending: return localized("restore pending");
    }
    return {};
}

// The match is exact: "Arm" or "arm " gives nothing.
std::optional<ShortcutIntent> shortcutIntentNamed(const std::string& name) {
    if (name == "arm") return ShortcutIntent::arm;
    if (name == "disarm") return ShortcutIntent::disarm;
    if (name == "toggle") return ShortcutIntent::toggle;
    if (name == "status") return ShortcutIntent::status;
    return std::nullopt;
}

namespace {

// Fills the dialog in both cases, with the error's message on failure, so a caller must look at
// `error` to tell them apart.
ShortcutIntentResult fromOutcome(AutomationResult outcome) {
    auto text = automationDialogText(outcome);
    if (auto* error = std::get_if<AutomationIntentError>(&text)) return {*error, errorDescription(*error), std::nullopt};
    return {std::nullopt, std::get<std::string>(text), std::nullopt};
}

}  // namespace

ShortcutIntentResult performShortcutIntent(ShortcutIntent intent, AppDelegate* delegate) {
    // Checked before the intent, so even status answers appNotReady without a delegate.
    if (!delegate) {
        return {AutomationIntentError::appNotReady, errorDescription(AutomationIntentError::appNotReady), std::nullopt};
    }
    switch (intent) {
        case ShortcutIntent::arm: return fromOutcome(delegate->performAutomation(true, false, AutomationArmKind::appShortcut));
        case ShortcutIntent::disarm: {
            const auto outcome = delegate->performAutomation(false, false, AutomationArmKind::appShortcut);
            // For disarm, unchanged means there was nothing to disarm, which is said more plainly
            // than the general "already in that state" text. It is still a success.
            if (outcome == AutomationResult::unchanged) return {std::nullopt, localized("Quillmoor is not armed."), std::nullopt};
            return fromOutcome(outcome);
        }
        case ShortcutIntent::toggle:
            // The delegate decides the direction just before the call; from there a toggle is
            // handled as an arm or a disarm.
            return fromOutcome(delegate->performAutomation(delegate->toggleArms(), false, AutomationArmKind::appShortcut));
        case ShortcutIntent::status: {
            // A pending restore is tested first and hides isEnabled: with both set, the status is
            // "restore pending", not "armed".
            const AutomationStatus status = delegate->kernelRestorePending ? AutomationStatus::restorePending
                                            : delegate->isEnabled          ? AutomationStatus::armed
                                                                           : AutomationStatus::disarmed;
            const std::string word = automationStatusWord(status);
            return {std::nullopt, localizedFormat("Quillmoor is %@.", {word}), word};
        }
    }
    return {};
}

namespace QuillmoorShortcuts {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The entries are filled by position (title, phrase, short title, image name); as all four are
// strings, a swapped pair would still compile.
const std::vector<AppShortcut>& appShortcuts() {
    static const std::vector<AppShortcut> shortcuts = {
        {ShortcutIntent::arm, "Arm Quillmoor", "Arm ${applicationName}", "Arm", "bolt.fill"},
        {ShortcutIntent::disarm, "Disarm Quillmoor", "Disarm ${applicationName}", "Disarm", "bolt.slash.fill"},
        {ShortcutIntent::toggle, "Toggle Quillmoor", "Toggle ${applicationName}", "Toggle", "arrow.triangle.2.circlepath"},
        {ShortcutIntent::status, "Quillmoor Status", "${applicationName} status", "Status", "info.circle"},
    };
    return shortcuts;
}

}  // namespace QuillmoorShortcuts
