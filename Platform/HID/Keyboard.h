#pragma once

// The simulated Mac's keyboard below the applications: the Caps Lock lock
// state (and with it the key's light), the Accessibility trust of the
// programs, secure event input and the focused element's role, the event
// taps installed in the session, and what the front application finally
// receives.
//
// A key the user presses goes through the machine as on the Mac: the Caps
// Lock key toggles the lock state in the HID system first, then the event
// passes the HID-level taps, then the session-level taps (each level's
// newest tap first), then reaches the front application. A tap lives in
// the process that created it; the machine hands the event to that process
// (a "keyEvent" message) and the process passes the result on. The front
// application keeps the last events it received and the text they typed,
// and a flags change that reaches it also reaches the flags-changed event
// monitors.
//
// All of it is one section ("keyboard") of the machine; `quillmoor-sim key`,
// `caps-lock`, `accessibility` and `secure-input` drive it.

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sim::Keyboard {

using Control::Result;

// Event types and fields as the event taps see them.
constexpr uint32_t keyDown = 10;
constexpr uint32_t keyUp = 11;
constexpr uint32_t flagsChanged = 12;
constexpr uint32_t systemDefined = 14;
constexpr uint16_t capsLockKeyCode = 57;
constexpr uint64_t alphaShiftFlag = 0x10000;
constexpr uint64_t shiftFlag = 0x20000;

struct KeyEvent {
    uint32_t type = keyDown;
    uint16_t keyCode = 0;
    bool autorepeat = false;
    uint64_t flags = 0;
    int16_t subtype = 0;  // system-defined events
    int64_t data1 = 0;
    bool operator==(const KeyEvent&) const = default;
};
Json toJson(const KeyEvent& e);
KeyEvent keyEventFromJson(const Json& j);

// One installed tap, as the machine knows it.
struct TapRecord {
    uint64_t id = 0;
    Owner owner;
    int level = 1;  // 0 HID, 1 session
    uint64_t mask = 0;
    bool enabled = false;
    bool scheduled = false;  // its run-loop source is added
    uint64_t order = 0;  // creation order; the newest runs first in its level
};

// Section access inside a transaction.
Json& section(Transaction& tx);

bool capsLock(const Json& section);
bool trusted(const Json& section);

// The user presses (down, then up) or holds keys. Names: letters, digits,
// "space", "return", "tab", "delete", "esc"; with --repeat the down is an
// autorepeat. Flags held are added from the modifier keys held now.
std::optional<uint16_t> keyCodeNamed(const std::string& name);
// The auxiliary key codes of system-defined events (subtype 8): "volume-up",
// "volume-down", "mute", "brightness-up", "brightness-down", "play", "next",
// "previous", "eject", "power", "caps-lock".
std::optional<int> auxiliaryKeyNamed(const std::string& name);

// Sends one event into the machine (it starts at the HID level). The Caps
// Lock key's flags change toggles the lock state before any tap sees it.
void post(KeyEvent event);
void pressKey(uint16_t keyCode, uint64_t flags = 0);
void keyDownEvent(uint16_t keyCode, bool autorepeat = false, uint64_t flags = 0);
void keyUpEvent(uint16_t keyCode, uint64_t flags = 0);
void pressCapsLockKey();
void pressAuxiliaryKey(int auxKey);

// The rest of the route after a tap passed `event` on (or the whole route
// from `level` when `afterTap` is 0): hands it to the next tap's process or
// delivers it to the front application.
void forward(Transaction& tx, const KeyEvent& event, uint64_t afterTap);

// What the front application received, oldest first (at most the last 32),
// and the text its letters typed (the last 64 characters).
std::vector<KeyEvent> frontAppEvents();
std::string frontAppText();
void clearFrontApp();

Result setCapsLock(bool on);
Result setTrusted(bool trusted);
Result setSecureInput(bool on);
// "text", "secure", "none", "not-element", "unreadable" (the focused element's read fails).
Result setFocus(const std::string& focus);
// The system disables every tap: after a slow callback (`timeout`) or by user input.
Result disableTaps(bool byTimeout);

std::vector<TapRecord> taps(const Json& section);

void registerWithSimulatedMac();

}  // namespace Sim::Keyboard
