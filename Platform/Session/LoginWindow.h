#pragma once

// The login window's lock-screen request and the console session's state,
// on the simulated Mac.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace Session {

// Sends the lock-screen Apple event ("aevt"/"sclk") to the login window with
// no reply and the given time-out. None on success, else the error's
// description. The simulated login window locks the screen at once unless a
// failure is injected ("loginwindow.send": the event cannot be sent;
// "loginwindow.ignore": it is sent but the screen does not lock).
[[nodiscard]] std::optional<std::string> sendLockScreenEvent(double timeoutSeconds);

// The current console session's dictionary (CGSessionCopyCurrentDictionary):
// holds "CGSSessionScreenIsLocked" while the screen is locked; none when
// there is no session.
std::optional<nlohmann::json> currentSessionDictionary();

// Makes the session's section known to the simulated Mac (status lines, reboot).
void registerWithSimulatedMac();

// The user unlocks (or the simulated Mac is told to lock) the screen; an
// unlock this way is one with the password.
void setScreenLocked(bool locked);

// The user puts a finger on Touch ID at the lock screen. It unlocks only
// while the system-wide "Biometrics for unlock" setting (bioutil) is on;
// otherwise the lock screen asks for the password.
enum class TouchIDUnlock { unlocked, notLocked, needsPassword };
TouchIDUnlock unlockWithTouchID();

}  // namespace Session
