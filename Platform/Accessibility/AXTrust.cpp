/*
 * Answers questions about trust, secure input and the focused element from the simulated machine's
 * state. Trust comes from the keyboard section first, then from the settings for one bundle
 * identifier. Finding a focused password field takes two reads: the system-wide element gives the
 * focused element, and that one gives its subrole. Nothing is cached here, so an answer holds only
 * for the moment of the call.
 */
#include "Platform/Accessibility/AXTrust.h"

#include "Platform/HID/Keyboard.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/SystemSettings/SystemSettings.h"

namespace AX {
namespace {

Sim::Json keyboardSection() {
    Sim::Json copy = Sim::Json::object();
    Sim::transact([&](Sim::Transaction& tx) { copy = Sim::Keyboard::section(tx); });
    return copy;
}

}  // namespace

std::string processBundleIdentifier() {
    // A bundle whose identifier is missing or empty falls back to the built-in one as well.
    if (const auto bundle = ServiceManagement::mainBundlePath())
        if (auto id = LaunchServices::infoString(*bundle, "CFBundleIdentifier"); id && !id->empty()) return *id;
    return QUILLMOOR_BUNDLE_ID;
}

// The keyboard section's flag covers every program, so it is asked first; without that section the
// list in the settings decides alone.
bool trustedIn(const Sim::MachineState& state, const std::string& bundleIdentifier) {
    const Sim::Json* keyboard = state.findSection("keyboard");
    if (keyboard && Sim::Keyboard::trusted(*keyboard)) return true;
    return SystemSettings::accessibilityAllowed(state, bundleIdentifier);
}

bool AXIsProcessTrusted() {
    const std::string identifier = processBundleIdentifier();
    bool trusted = false;
    // Read in place: a copy of the whole machine costs more than the answer.
    Sim::readTransact([&](Sim::Transaction& tx) { trusted = trustedIn(tx.state, identifier); });
    return trusted;
}

bool IsSecureEventInputEnabled() { return keyboardSection().value("secureInput", false); }

AXUIElement AXUIElementCreateSystemWide() { return {"system-wide"}; }

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute, AXValue& value) {
    // Cleared first, so that after an error the caller holds an empty value, not an old one.
    value = std::monostate{};
    std::string focus = "text";
    bool failed = false;
    Sim::transact([&](Sim::Transaction& tx) {
        // Asked for on every call, so a subrole read can fail this way too.
        failed = tx.takeFailure("accessibility.focus").has_value();
        focus = Sim::Keyboard::section(tx).value("focus", std::string("text"));
    });
    if (failed) return AXError::failure;
    if (element.role == "system-wide") {
        if (attribute != kAXFocusedUIElementAttribute) return AXError::attributeUnsupported;
        if (focus == "unreadable") return AXError::failure;
        if (focus == "none") return AXError::noValue;
        if (focus == "not-element") {
            value = OtherValue{};
            return AXError::success;
        }
        // The subrole read below goes by this role: focus "secure" gives "secure text field",
        // which then reads as AXSecureTextField.
        value = AXUIElement{focus == "secure" ? "secure text field" : "text field"};
        return AXError::success;
    }
    if (attribute != kAXSubroleAttribute) return AXError::attributeUnsupported;
    if (element.role == "secure text field") value = std::string(kAXSecureTextFieldSubrole);
    else value = std::string("AXTextField");
    return AXError::success;
}

}  // namespace AX
