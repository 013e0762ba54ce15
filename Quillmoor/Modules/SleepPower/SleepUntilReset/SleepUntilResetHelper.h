#pragma once

// How Sleep Until Reset reaches the helper daemon's one scheduled wake:
// the driver protocol the runtime uses, and its implementation over the
// application's helper client.

#include <functional>
#include <memory>

#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetWakeState.h"

class PrivilegedHelperClient;

inline constexpr const char* sleepUntilResetModuleID = "sleepUntilReset";

class SleepUntilResetWaking {
public:
    using Reply = std::function<void(SleepUntilResetWakeReply)>;
    virtual ~SleepUntilResetWaking() = default;
    virtual HelperRegistrationStatus registrationStatus() const = 0;
    virtual void requireHelper() = 0;
    virtual void releaseHelperIfListed() = 0;
    // Replies arrive once, on the main queue.
    virtual void scheduleWake(Time::Date at, Reply reply) = 0;
    virtual void cancelWake(Reply reply) = 0;
    // Blocks the caller up to `timeout` seconds.
    virtual SleepUntilResetWakeReply cancelWakeAndWait(double timeout) = 0;
    virtual void holdConnection() = 0;
    virtual void releaseConnection() = 0;
};

class SleepUntilResetHelper final : public SleepUntilResetWaking {
public:
    static constexpr const char* connectionReason = "sleep until reset armed";

    // Without a client the shared one is used, looked up at each call.
    explicit SleepUntilResetHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr) : client(std::move(client)) {}
    HelperRegistrationStatus registrationStatus() const override;
    void requireHelper() override;
    void releaseHelperIfListed() override;
    void scheduleWake(Time::Date at, Reply reply) override;
    void cancelWake(Reply reply) override;
    SleepUntilResetWakeReply cancelWakeAndWait(double timeout) override;
    void holdConnection() override;
    void releaseConnection() override;

    std::shared_ptr<PrivilegedHelperClient> client;

private:
    std::shared_ptr<PrivilegedHelperClient> helper() const;
};

// The time of the system's last wake from sleep ("kern.waketime"); none
// when it cannot be read or reads zero seconds.
std::optional<Time::Date> systemWakeTime();
