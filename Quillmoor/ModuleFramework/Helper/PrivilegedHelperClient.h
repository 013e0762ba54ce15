#pragma once

// The application's side of the privileged helper daemon: the call engine.
// Every ordinary request opens its own privileged XPC connection, counts
// itself in flight, and ends in exactly one outcome (the reply, a
// connection error or a time-out), after which the connection is closed.

#include "Platform/Preferences/Preferences.h"
#include "Platform/XPC/XPC.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "QuillmoorCore/PrivilegedHelper.h"
#include "Platform/Time/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The daemon's methods over one connection; every reply and error arrives
// on the connection's private thread.
class HelperProxy final : public QuillmoorHelperProtocol {
public:
    HelperProxy(std::shared_ptr<XPC::Connection> connection, XPC::ErrorHandler onError)
        : connection_(std::move(connection)), onError_(std::move(onError)) {}

    void protocolVersion(Reply reply) override { send(HelperMethod::protocolVersion, {}, std::move(reply)); }
    void batteryLowPowerMode(std::int64_t r, Reply reply) override { send(HelperMethod::batteryLowPowerMode, {r}, std::move(reply)); }
    void scheduleWake(std::int64_t t, Reply reply) override { send(HelperMethod::scheduleWake, {t}, std::move(reply)); }
    void cancelWake(Reply reply) override { send(HelperMethod::cancelWake, {}, std::move(reply)); }
    void smcWrite(std::int64_t r, std::int64_t a, Reply reply) override { send(HelperMethod::smcWrite, {r, a}, std::move(reply)); }
    void smcWriteSent(std::int64_t r, std::int64_t a, std::int64_t s, Reply reply) override {
        send(HelperMethod::smcWriteSent, {r, a, s}, std::move(reply));
    }
    void smcRead(std::int64_t r, std::int64_t f, Reply reply) override { send(HelperMethod::smcRead, {r, f}, std::move(reply)); }
    void bootPreference(std::int64_t r, Reply reply) override { send(HelperMethod::bootPreference, {r}, std::move(reply)); }
    void batteryWakeSources(std::int64_t r, Reply reply) override { send(HelperMethod::batteryWakeSources, {r}, std::move(reply)); }
    void systemTouchIDUnlock(std::int64_t r, std::int64_t s, Reply reply) override {
        send(HelperMethod::systemTouchIDUnlock, {r, s}, std::move(reply));
    }
    void restoreSessionSettings(Reply reply) override { send(HelperMethod::restoreSessionSettings, {}, std::move(reply)); }

private:
    void send(HelperMethod method, std::vector<std::int64_t> args, Reply reply) {
        connection_->send(wireValue(method), std::move(args), std::move(reply), onError_);
    }
    std::shared_ptr<XPC::Connection> connection_;
    XPC::ErrorHandler onError_;
};

class HelperCallCounter {
public:
    int count = 0;
    std::optional<double> lastTimeout;
    std::function<double()> now;

    void begin() { ++count; }
    void end(bool timedOut) {
        --count;
        if (timedOut) lastTimeout = now ? now() : 0;
    }
};

// One call's reply, written by the reply handler and read by whoever
// delivers the outcome.
class ReplyBox {
public:
    void store(std::int64_t value) {
        std::lock_guard lock(mutex_);
        stored_ = value;
    }
    std::optional<std::int64_t> stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    // The reply when one came, else nothing.
    std::optional<std::int64_t> finish(bool waitSucceeded) const { return waitSucceeded ? stored() : std::nullopt; }

private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> stored_;
};

class HelperLease;
class HelperConnectionHold;
class HelperReregistration;

// The application's one client of the helper daemon; modules reach it through their own drivers.
class PrivilegedHelperClient : public std::enable_shared_from_this<PrivilegedHelperClient> {
public:
    struct Environment {
        // A new privileged connection to the daemon, its requirement set.
        std::function<std::shared_ptr<XPC::Connection>(const std::string& label, const PrivilegedHelper::SigningIdentity& identity)>
            makeConnection;
        std::function<double()> uptime;       // seconds
        std::function<Time::Date()> now;      // wall clock
        std::function<void(const std::string&)> log;

        static Environment live();
    };

    using Completion = std::function<void(bool replied, std::optional<std::string> failure)>;
    using Body = std::function<void(QuillmoorHelperProtocol& proxy, Completion completion)>;

    explicit PrivilegedHelperClient(Environment env);

    // Stand-ins for the service-management operations (tests, tools).
    struct ServiceOverride {
        std::function<HelperRegistrationStatus()> status;
        std::function<std::optional<std::string>()> registerService;  // the error's description on failure
        std::function<std::optional<std::string>()> unregisterNow;
        std::function<void(std::function<void(std::optional<std::string>)>)> unregister;
        std::function<void(double seconds, std::function<void()> action)> after;
    };

    // The one client of the application: label from the main bundle,
    // identity from the program's own signature.
    static std::shared_ptr<PrivilegedHelperClient> shared();

    std::shared_ptr<Preferences::Defaults> defaults;
    std::optional<std::string> label;
    std::optional<ServiceOverride> serviceOverride;
    std::optional<PrivilegedHelper::SigningIdentity> identity;
    // Whether the rest of the application allows a re-registration now;
    // the launch installs the real check.
    std::function<bool()> isQuietForReregistration = [] { return false; };
    std::function<void()> onHelperBecameReady;
    // Posts "QuillmoorModuleAvailabilityDidChange" at the start and end of a
    // re-registration.
    std::function<void()> postModuleAvailabilityDidChange = [] { ::postModuleAvailabilityDidChange(); };

    static constexpr const char* usersKey = "privilegedHelperUsers";
    static constexpr const char* plistRevisionKey = "privilegedHelperPlistRevision";
    static constexpr std::int64_t plistRevision = 2;

    // The daemon service's own status, and the one to show and act on.
    HelperRegistrationStatus serviceStatus() const;
    bool isRegistered() const;
    HelperRegistrationStatus registrationStatus() const;
    // A module needs the daemon / no longer needs it.
    HelperRegistrationStatus require(const std::string& user);
    void release(const std::string& user);
    bool isUser(const std::string& user) const;
    std::vector<std::string> users() const;
    bool warming = false;
    std::optional<double> lastWarm;
    bool leaseWritesThisRun = false;
    int openLeases = 0;
    HelperCallCounter inFlightCalls;

    static constexpr double callTimeout = 10.0;
    static constexpr double versionTimeout = 300.0;
    static constexpr double quitTimeout = 1.5;
    static constexpr double warmUpInterval = 60.0;

    // The engine. `reply` runs once, on the main queue (at once on the
    // calling thread when no connection can be made).
    void call(double timeout, Body body, Completion reply);

    void smcRead(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply);
    void setSystemTouchIDUnlock(SystemTouchIDUnlockRequest request, std::function<void(std::optional<HelperSettingResult>)> reply);
    void scheduleWake(Time::Date at, std::function<void(std::optional<HelperWakeResult>)> reply);
    void cancelWake(std::function<void(std::optional<HelperWakeResult>)> reply);
    void setBootPreference(BootPreferenceRequest request, std::function<void(std::optional<HelperSettingResult>)> reply);
    void setBatteryWakeSources(HelperSettingRequest request, std::function<void(std::optional<HelperSettingResult>)> reply);

    std::optional<HelperWakeResult> cancelWakeAndWait(double timeout);
    std::optional<HelperSettingResult> setSystemTouchIDUnlockAndWait(SystemTouchIDUnlockRequest request, double timeout);
    std::optional<std::int64_t> restoreSessionSettingsAndWait(double timeout);
    std::optional<std::int64_t> setBatteryLowPowerModeAndWait(BatteryLowPowerRequest request, double timeout);
    // `batteryLowPowerMode:reply:` through the engine: the raw answer, or nothing.
    void batteryLowPowerMode(std::int64_t request, double timeout, std::function<void(std::optional<std::int64_t>)> reply);
    // The held connection for an owner that does not yield.
    void holdConnection(const std::string& owner, const std::string& reason);
    void releaseConnection(const std::string& owner);

    // A module's own long-lived connection for SMC writes; nothing unless
    // the daemon can be used now.
    std::shared_ptr<HelperLease> openLease(const std::string& user);

    std::shared_ptr<HelperReregistration> reregistration();
    bool isQuietForReregistrationNow();

    // The held connection, created on first use.
    std::shared_ptr<HelperConnectionHold> connectionHold();

    void warmUp(const std::string& reason);
    // The hand-back at quit. A module that owes a restore of its own may
    // hand everything back itself instead: `handedBackItself` answers true then.
    void restoreSessionSettingsOnQuit(const std::function<bool()>& handedBackItself = nullptr);

    const Environment& environment() const { return env_; }

private:
    void writeUsers(std::vector<std::string> users);
    std::shared_ptr<XPC::Connection> makeConnection();
    std::optional<std::int64_t> callAndWait(double timeout, const std::function<void(QuillmoorHelperProtocol&, QuillmoorHelperProtocol::Reply)>& method);
    void typed(double timeout, std::function<void(QuillmoorHelperProtocol&, QuillmoorHelperProtocol::Reply)> method,
               std::function<void(std::optional<std::int64_t>)> reply);

    Environment env_;
    std::shared_ptr<HelperConnectionHold> connectionHold_;
    std::shared_ptr<HelperReregistration> reregistration_;
};
