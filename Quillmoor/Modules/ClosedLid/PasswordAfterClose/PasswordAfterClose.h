#pragma once

// Password After Close: the first unlock after a lid close needs the
// password. At the close the helper daemon turns the Mac's system-wide
// "Touch ID for unlock" off, the screen is locked when the close would not
// lock it by itself, and the setting is handed back right after the next
// unlock. This file holds the module's state, its journal entry and the
// driver through which it reaches the helper; the runtime uses them.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/Helper/ModuleHelper.h"
#include "QuillmoorCore/PrivilegedHelper.h"

inline constexpr const char* passwordAfterCloseModuleID = "passwordAfterClose";

struct PasswordAfterClosePolicy {
    bool owesRestore = false;      // Touch ID unlock may be off because of this module
    bool sawLock = false;          // the screen was seen locked since the turn-off (or the last close)
    bool handBackDue = false;      // the hand-back should be asked now
    bool busy = false;             // a helper request is in flight
    bool restoreWhenIdle = false;  // turned off while a turn-off was in flight
    bool operator==(const PasswordAfterClosePolicy&) const = default;
};

// {"systemWide": true, "applied": false} before the turn-off, "applied" true
// once the helper confirmed it. An entry whose "systemWide" is false comes
// from the earlier per-user variant of the module.
struct PasswordAfterCloseJournalEntry {
    bool systemWide = false;
    bool applied = false;
    bool operator==(const PasswordAfterCloseJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const PasswordAfterCloseJournalEntry& entry);
// An absent key reads as false.
void from_json(const nlohmann::json& j, PasswordAfterCloseJournalEntry& entry);

class PasswordAfterCloseTimer {
public:
    virtual ~PasswordAfterCloseTimer() = default;
    virtual void invalidate() = 0;
};

class SystemTouchIDDriving : public ModuleHelperDriving {
public:
    // `reply` runs once on the main queue: the result, or none (no reply in 10 s).
    virtual void setTouchIDUnlock(SystemTouchIDUnlockRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) = 0;
    virtual std::optional<HelperSettingResult> setTouchIDUnlockAndWait(SystemTouchIDUnlockRequest request, double timeout) = 0;
};

class PasswordAfterCloseHelper final : public ModuleHelper<SystemTouchIDDriving> {
public:
    static constexpr const char* connectionReason = "password after close on";

    explicit PasswordAfterCloseHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr)
        : ModuleHelper(passwordAfterCloseModuleID, connectionReason, std::move(client)) {}
    // Yielding: a re-registration may end the held connection.
    void holdConnection() override;
    void setTouchIDUnlock(SystemTouchIDUnlockRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) override;
    std::optional<HelperSettingResult> setTouchIDUnlockAndWait(SystemTouchIDUnlockRequest request, double timeout) override;
};

// "no reply from the helper", "system Touch ID setting refused by macOS", or the case name.
std::string passwordAfterCloseResultText(std::optional<HelperSettingResult> result);
// alreadyAtTarget, restored, nothingToRestore, keptUserChange and unsupported
// settle a hand-back; anything else (no reply included) leaves it owed.
bool passwordAfterCloseHandBackSettled(std::optional<HelperSettingResult> result);
