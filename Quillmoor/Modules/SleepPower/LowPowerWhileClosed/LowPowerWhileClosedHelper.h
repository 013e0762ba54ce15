#pragma once

// Low Power While Closed's live access to the helper daemon, over the
// application's helper client. Without a client the shared one is used,
// looked up at each call so that building the access early does not create
// the client early.

#include <memory>

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"

class PrivilegedHelperClient;

class LowPowerWhileClosedHelper final : public BatteryLowPowerDriving {
public:
    explicit LowPowerWhileClosedHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr) : client(std::move(client)) {}

    HelperRegistrationStatus require(const std::string& user) override;
    void release(const std::string& user) override;
    bool isUser(const std::string& user) const override;
    HelperRegistrationStatus registrationStatus() const override;
    void holdConnection(const std::string& owner, const std::string& reason) override;
    void releaseConnection(const std::string& owner) override;
    void batteryLowPowerMode(std::int64_t request, double timeout, std::function<void(std::optional<std::int64_t>)> reply) override;
    std::optional<std::int64_t> restoreSessionSettingsAndWait(double timeout) override;

    std::shared_ptr<PrivilegedHelperClient> client;

private:
    std::shared_ptr<PrivilegedHelperClient> helper() const;
};
