#pragma once

// The privileged helper daemon: start-up, acceptance of connections, the
// per-connection `Helper` object answering `QuillmoorHelperProtocol`, the
// bookkeeping of connections and the exit paths.

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Log/UnifiedLog.h"
#include "Platform/XPC/XPC.h"
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace QuillmoorHelper {

inline constexpr double idleTimeout = 15.0;
inline constexpr int exitMayNotServe = 78;

// The process-wide values, made once at start.
struct Context {
    Log::Logger log{"com.orvane.quillmoor.helper", "helper"};
    PrivilegedHelper::SigningIdentity identity;
    std::string appBundleID;
    std::filesystem::path stateDirectory;
    Dispatch::Queue work;
    std::shared_ptr<HelperSMCMachine> smc;
    std::optional<std::string> wakeOwner;
    std::optional<std::filesystem::path> executablePath;
    std::optional<HelperExecutableIdentity> launchIdentity;
    // Ends the process; tests record the status instead.
    std::function<void(int)> exitProcess;

    std::filesystem::path stateFile(const std::string& name) const { return stateDirectory / name; }
};

// Builds the context for a signing identity; nothing when the identifier is
// no helper label.
std::shared_ptr<Context> makeContext(const PrivilegedHelper::SigningIdentity& identity,
                                     std::shared_ptr<HelperSMCIO> smcIO, std::function<void(int)> exitProcess);

// "/Library/Application Support/<label>", inside the simulated Mac.
std::filesystem::path stateDirectory(const std::string& label);

// The answers to one connection's calls.
class Helper final : public QuillmoorHelperProtocol {
public:
    Helper(std::shared_ptr<Context> context, std::int64_t connectionID)
        : context_(std::move(context)), connectionID(connectionID) {}

    void protocolVersion(Reply reply) override;
    void batteryLowPowerMode(std::int64_t request, Reply reply) override;
    void scheduleWake(std::int64_t unixSeconds, Reply reply) override;
    void cancelWake(Reply reply) override;
    void smcWrite(std::int64_t request, std::int64_t argument, Reply reply) override;
    void smcWriteSent(std::int64_t request, std::int64_t argument, std::int64_t sentAt, Reply reply) override;
    void smcRead(std::int64_t request, std::int64_t fan, Reply reply) override;
    void bootPreference(std::int64_t request, Reply reply) override;
    void batteryWakeSources(std::int64_t request, Reply reply) override;
    void systemTouchIDUnlock(std::int64_t request, std::int64_t sentAt, Reply reply) override;
    void restoreSessionSettings(Reply reply) override;

private:
    std::shared_ptr<Context> context_;

public:
    const std::int64_t connectionID;
};

class ListenerDelegate final : public std::enable_shared_from_this<ListenerDelegate> {
public:
    ListenerDelegate(std::shared_ptr<Context> context, std::string requirement)
        : context_(std::move(context)), requirement_(std::move(requirement)) {}

    // On the listener's thread.
    bool acceptConnection(const std::shared_ptr<XPC::Connection>& connection);

    // Main thread.
    void startIdleTimer();
    void connectionOpened();
    void connectionClosed();
    void markStale();
    // Work queue.
    void leaseEnded(std::int64_t connectionID);

    bool helperBinaryReplaced() const;

    int connections() const { return connections_; }
    bool stale() const { return stale_; }
    bool idleTimerRunning() const { return idleTimer_.isValid(); }

private:
    void exitOnWorkQueue(int status);

    std::shared_ptr<Context> context_;
    int connections_ = 0;
    std::mutex idLock_;
    std::int64_t nextConnectionID_ = 0;
    Dispatch::Timer idleTimer_;
    std::string requirement_;
    bool stale_ = false;
};

// Runs `restoreSessionSettings`' battery low-power step (shared with the
// batteryLowPowerMode method).
BatteryLowPowerResult batteryLowPowerStep(const Context& context, std::int64_t request);

// The whole start-up; returns the exit status when the daemon may not serve,
// otherwise runs the main loop until an exit.
int main();

}  // namespace QuillmoorHelper
