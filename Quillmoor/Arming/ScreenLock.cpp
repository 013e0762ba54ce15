/*
 * Asks the login window to lock the screen, and separately reads from the session dictionary
 * whether it is locked. The request goes through the replaceable sendEvent function, and its
 * result is both logged and handed to the completion. The two halves share no state, so a request
 * reported as sent does not show that the screen has locked.
 */
#include "Quillmoor/Arming/ScreenLock.h"

#include "Platform/Session/LoginWindow.h"
#include "QuillmoorCore/DiagnosticLog.h"

const char* screenLockTriggerText(ScreenLockTrigger trigger) {
    switch (trigger) {
        case ScreenLockTrigger::close: return "close";
        case ScreenLockTrigger::switchDown: return "switch-down";
        case ScreenLockTrigger::reopen: return "reopen";
        case ScreenLockTrigger::quit: return "quit";
    }
    return "close";
}

MacOSSessionLockRequester::MacOSSessionLockRequester()
    : sendEvent([] { return Session::sendLockScreenEvent(1.0); }) {}

void MacOSSessionLockRequester::sendLockEvent(ScreenLockTrigger trigger, const std::function<void(bool)>& completion) {
    const std::string text = screenLockTriggerText(trigger);
    // A filled optional is the failure branch here: it holds the error text.
    if (auto error = sendEvent()) {
        DiagnosticLog::log(text + ": native Lock Screen request failed (" + *error + ")");
        if (completion) completion(false);
        return;
    }
    DiagnosticLog::log(text + ": native Lock Screen request sent to loginwindow");
    if (completion) completion(true);
}

bool isScreenLocked(const std::optional<nlohmann::json>& sessionInfo) {
    // No usable dictionary reads as unlocked, the same as a missing key.
    if (!sessionInfo || !sessionInfo->is_object() || sessionInfo->empty()) return false;
    auto it = sessionInfo->find("CGSSessionScreenIsLocked");
    if (it == sessionInfo->end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    // A numeric 1 counts as locked and 0 as unlocked; a string value falls through to false.
    if (it->is_number()) return it->get<double>() != 0;
    return false;
}

bool isScreenLocked() { return isScreenLocked(Session::currentSessionDictionary()); }
