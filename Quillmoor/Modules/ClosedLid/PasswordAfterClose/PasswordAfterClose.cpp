/*
 * Turns the journal entry into JSON and back, forwards Touch ID requests to the helper client and
 * interprets the helper's answers. The driver methods keep no state of their own; replies pass
 * through unchanged. An answer of none means that no reply came, and both the text and the
 * hand-back verdict handle it before they look at the result.
 */
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterClose.h"

#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

void to_json(nlohmann::json& j, const PasswordAfterCloseJournalEntry& entry) {
    j = {{"systemWide", entry.systemWide}, {"applied", entry.applied}};
}

void from_json(const nlohmann::json& j, PasswordAfterCloseJournalEntry& entry) {
    // The default covers only an absent key; a value of another type makes the JSON library throw.
    entry.systemWide = j.value("systemWide", false);
    entry.applied = j.value("applied", false);
}

void PasswordAfterCloseHelper::holdConnection() { helper()->connectionHold()->hold(passwordAfterCloseModuleID, connectionReason, true); }

void PasswordAfterCloseHelper::setTouchIDUnlock(SystemTouchIDUnlockRequest request,
                                                std::function<void(std::optional<HelperSettingResult>)> reply) {
    helper()->setSystemTouchIDUnlock(request, std::move(reply));
}

std::optional<HelperSettingResult> PasswordAfterCloseHelper::setTouchIDUnlockAndWait(SystemTouchIDUnlockRequest request, double timeout) {
    return helper()->setSystemTouchIDUnlockAndWait(request, timeout);
}

std::string passwordAfterCloseResultText(std::optional<HelperSettingResult> result) {
    if (!result) return "no reply from the helper";
    if (*result == HelperSettingResult::refused) return "system Touch ID setting refused by macOS";
    return std::string(caseName(*result));
}

bool passwordAfterCloseHandBackSettled(std::optional<HelperSettingResult> result) {
    if (!result) return false;
    switch (*result) {
    case HelperSettingResult::alreadyAtTarget:
    case HelperSettingResult::restored:
    case HelperSettingResult::nothingToRestore:
    case HelperSettingResult::keptUserChange:
    case HelperSettingResult::unsupported: return true;
    // Results not named above leave the hand-back owed, so a case added later is not taken as
    // settled until it is listed.
    default: return false;
    }
}
