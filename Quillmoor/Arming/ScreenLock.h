#pragma once

// The login window's lock-screen request and the session-lock test.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

enum class ScreenLockTrigger { close, switchDown, reopen, quit };
const char* screenLockTriggerText(ScreenLockTrigger trigger);

class MacOSSessionLockRequester {
public:
    MacOSSessionLockRequester();

    // Sends the lock event; calls `completion` synchronously with whether it was sent.
    void sendLockEvent(ScreenLockTrigger trigger, const std::function<void(bool sent)>& completion);

    // Sends the Apple event; none on success, else the error's description.
    std::function<std::optional<std::string>()> sendEvent;
};

bool isScreenLocked();
bool isScreenLocked(const std::optional<nlohmann::json>& sessionInfo);
