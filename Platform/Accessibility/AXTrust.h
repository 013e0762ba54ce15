#pragma once

// Accessibility on the simulated Mac, as far as the keyboard features need
// it: whether the program is trusted: every program at once
// (`quillmoor-sim accessibility trust|untrust`), or this application by its
// bundle identifier in System Settings > Privacy & Security > Accessibility
// (`quillmoor-sim accessibility trust|untrust APP`, a drop onto the list),
// whether any program has secure event input on (a password field has the
// keyboard; `quillmoor-sim secure-input on|off`), and the focused element's
// subrole read through the system-wide element (`quillmoor-sim focus ...`).
// Failure point "accessibility.focus": reading the focused element fails.

#include <optional>
#include <string>
#include <variant>

namespace Sim {
struct MachineState;
}

namespace AX {

bool AXIsProcessTrusted();
// The running program's bundle identifier: its bundle's, else the one it
// was built with.
std::string processBundleIdentifier();
// Whether `bundleIdentifier` is trusted on this machine.
bool trustedIn(const Sim::MachineState& state, const std::string& bundleIdentifier);
bool IsSecureEventInputEnabled();

enum class AXError { success = 0, failure = -25200, noValue = -25212, attributeUnsupported = -25205 };

struct AXUIElement {
    std::string role;  // "system-wide", "text field", "secure text field"
    bool operator==(const AXUIElement&) const = default;
};

// What an attribute read gives: nothing, an element, a string, or another kind of value.
struct OtherValue {
    bool operator==(const OtherValue&) const = default;
};
using AXValue = std::variant<std::monostate, AXUIElement, std::string, OtherValue>;

inline constexpr const char* kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr const char* kAXSubroleAttribute = "AXSubrole";
inline constexpr const char* kAXSecureTextFieldSubrole = "AXSecureTextField";

AXUIElement AXUIElementCreateSystemWide();
[[nodiscard]] AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute, AXValue& value);

}  // namespace AX
