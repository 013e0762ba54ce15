/*
 * Forwards each driver call to the helper client under this module's ID, so the daemon's
 * bookkeeping is kept per module. Replies pass through the client's callback unchanged. The system
 * wake time is read separately, straight from the kernel.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetHelper.h"

#include "Platform/Sysctl/Sysctl.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

std::shared_ptr<PrivilegedHelperClient> SleepUntilResetHelper::helper() const { return client ? client : PrivilegedHelperClient::shared(); }

HelperRegistrationStatus SleepUntilResetHelper::registrationStatus() const { return helper()->registrationStatus(); }

void SleepUntilResetHelper::requireHelper() { helper()->require(sleepUntilResetModuleID); }

void SleepUntilResetHelper::releaseHelperIfListed() {
    // One lookup serves both the check and the release, so both go to the same client.
    auto h = helper();
    if (h->isUser(sleepUntilResetModuleID)) h->release(sleepUntilResetModuleID);
}

void SleepUntilResetHelper::scheduleWake(Time::Date at, Reply reply) {
    helper()->scheduleWake(at, [reply](std::optional<HelperWakeResult> r) { reply(r); });
}

void SleepUntilResetHelper::cancelWake(Reply reply) {
    helper()->cancelWake([reply](std::optional<HelperWakeResult> r) { reply(r); });
}

SleepUntilResetWakeReply SleepUntilResetHelper::cancelWakeAndWait(double timeout) { return helper()->cancelWakeAndWait(timeout); }

void SleepUntilResetHelper::holdConnection() { helper()->holdConnection(sleepUntilResetModuleID, connectionReason); }

void SleepUntilResetHelper::releaseConnection() { helper()->releaseConnection(sleepUntilResetModuleID); }

std::optional<Time::Date> systemWakeTime() {
    Sysctl::TimeValue tv;
    std::size_t length = sizeof tv;
    // The kernel writes back the size it filled in; a different size would mean another layout, so
    // the value is not read.
    if (Sysctl::sysctlbyname("kern.waketime", &tv, &length) != 0 || length != sizeof tv) return std::nullopt;
    if (tv.seconds < 1) return std::nullopt;
    // Seconds and microseconds are joined: 1700000000 and 250000 give 1700000000.25.
    return Time::Date::fromUnix(double(tv.seconds) + double(tv.microseconds) / 1e6);
}
