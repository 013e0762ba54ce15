#pragma once

// A helper client for Low Power While Closed that records what it is asked
// and answers only when the test says so.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class FakeDriver final : public BatteryLowPowerDriving {
public:
    HelperRegistrationStatus require(const std::string& user) override {
        users.insert(user);
        ++requires_;
        return status;
    }
    void release(const std::string& user) override {
        users.erase(user);
        ++releases;
    }
    bool isUser(const std::string& user) const override {
        ++questions;
        return users.count(user) > 0;
    }
    HelperRegistrationStatus registrationStatus() const override {
        ++questions;
        return status;
    }
    void holdConnection(const std::string& owner, const std::string& reason) override { holds[owner] = reason; }
    void releaseConnection(const std::string& owner) override { holds.erase(owner); }
    void batteryLowPowerMode(std::int64_t request, double timeout, std::function<void(std::optional<std::int64_t>)> reply) override {
        sent.push_back(request);
        owedWhenSent.push_back(defaults->boolForKey(LowPowerWhileClosedController::owesRestoreKey));
        timeouts.push_back(timeout);
        pending.push_back(std::move(reply));
    }
    std::optional<std::int64_t> restoreSessionSettingsAndWait(double timeout) override {
        quitTimeouts.push_back(timeout);
        return quitReply;
    }

    // Answers the oldest request still waiting.
    void answer(std::optional<std::int64_t> raw) {
        ASSERT_FALSE(pending.empty());
        auto reply = std::move(pending.front());
        pending.erase(pending.begin());
        reply(raw);
    }

    std::shared_ptr<Preferences::Defaults> defaults;
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::set<std::string> users;
    std::map<std::string, std::string> holds;
    std::vector<std::int64_t> sent;
    std::vector<bool> owedWhenSent;
    std::vector<double> timeouts;
    std::vector<std::function<void(std::optional<std::int64_t>)>> pending;
    std::optional<std::int64_t> quitReply;
    std::vector<double> quitTimeouts;
    int requires_ = 0;
    int releases = 0;
    // Every start or update asks whether the helper is ready or still in use.
    mutable int questions = 0;
};

// The module's runtime as its descriptor makes it, on this driver and with
// Low Power Mode off.
inline std::shared_ptr<LowPowerWhileClosedRuntime> lowPowerRuntimeOn(std::shared_ptr<FakeDriver> driver,
                                                                     std::weak_ptr<ModuleHost> host) {
    auto environment = LowPowerWhileClosedRuntime::liveEnvironment();
    environment.driver = std::move(driver);
    environment.lowPowerOn = [] { return false; };
    return LowPowerWhileClosedRuntime::make(std::move(host), std::move(environment));
}
