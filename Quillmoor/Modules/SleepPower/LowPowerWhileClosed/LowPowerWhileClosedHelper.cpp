/*
 * Forwards each call of the battery driving interface to a helper client and adds no state, retry
 * or timing of its own. Timeouts go through unchanged, and each result or reply is the client's.
 */
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedHelper.h"

#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

// Returns an owning pointer, so the client lives until the forwarded call is over, even if the
// public field is reassigned during it.
std::shared_ptr<PrivilegedHelperClient> LowPowerWhileClosedHelper::helper() const {
    return client ? client : PrivilegedHelperClient::shared();
}

HelperRegistrationStatus LowPowerWhileClosedHelper::require(const std::string& user) { return helper()->require(user); }
void LowPowerWhileClosedHelper::release(const std::string& user) { helper()->release(user); }
bool LowPowerWhileClosedHelper::isUser(const std::string& user) const { return helper()->isUser(user); }
HelperRegistrationStatus LowPowerWhileClosedHelper::registrationStatus() const { return helper()->registrationStatus(); }

void LowPowerWhileClosedHelper::holdConnection(const std::string& owner, const std::string& reason) {
    helper()->holdConnection(owner, reason);
}

void LowPowerWhileClosedHelper::releaseConnection(const std::string& owner) { helper()->releaseConnection(owner); }

void LowPowerWhileClosedHelper::batteryLowPowerMode(std::int64_t request, double timeout,
                                                    std::function<void(std::optional<std::int64_t>)> reply) {
    helper()->batteryLowPowerMode(request, timeout, std::move(reply));
}

// An empty result stays distinct from a raw answer of zero.
std::optional<std::int64_t> LowPowerWhileClosedHelper::restoreSessionSettingsAndWait(double timeout) {
    return helper()->restoreSessionSettingsAndWait(timeout);
}
