#pragma once

// Bag Check as a runtime: the monitor made once the core has its root power
// domain, the lid edges it hears inside the core's lid handling (its reading
// at an opening comes before a one-close session ends there), its module
// switch, the report of an incident (stored, then notified) and the
// notification's "Show Details". The hub's lid event comes after the core's
// handling, too late for the last reading, so the lid reaches it through the
// host instead. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/IOKit/IOKit.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"

class ModuleHost;

class BagCheckRuntime final : public ModuleRuntime, public std::enable_shared_from_this<BagCheckRuntime> {
public:
    struct Environment {
        std::function<bool()> moduleEnabled;
        // Reads the Mac on the root power domain given.
        std::function<BagCheckSample(IOKit::io_service_t rootDomain)> sample;
        std::function<std::optional<bool>(IOKit::io_service_t rootDomain)> readLidClosed;
        std::function<void(const BagCheckIncident&)> report;
        // Runs the handler on each change of the module switch away from
        // `seen`, the value the caller read, for as long as the returned
        // watch is kept.
        std::function<std::shared_ptr<void>(bool seen, std::function<void()> changed)> watchSwitch;
        std::function<void(const std::string&)> log;
        std::function<void()> showDetails;
    };

    static std::shared_ptr<BagCheckRuntime> make(Environment env, int32_t ownPID);
    // The live runtime, following the core's lid through `host`.
    static std::shared_ptr<BagCheckRuntime> makeLive(const std::weak_ptr<ModuleHost>& host);
    // Samples with the host's armed and restore-owed states (both false once it is gone).
    static Environment liveEnvironment(const std::weak_ptr<ModuleHost>& host);

    // Makes the monitor over `rootDomain` (once), follows its switch and a
    // lid that is already closed.
    void followCoreOn(IOKit::io_service_t rootDomain);
    void lidEdge(bool closed);

    std::vector<UserNotificationCategory> notificationCategories() const override;
    bool handleNotificationResponse(const UserNotificationResponse& response) override;

    // Stores the incident's JSON under "bagCheckLastIncident", then posts
    // the notification.
    static void reportIncident(const BagCheckIncident& incident);

    bool isStarted() const { return monitor_ != nullptr; }
    // Reading the system every 30 s: the lid is closed and the module on.
    bool isSampling() const { return monitor_ && monitor_->hasTimer(); }
    // Following a closed lid.
    bool isTracking() const { return monitor_ && monitor_->isTracking(); }

private:
    BagCheckRuntime(Environment env, int32_t ownPID) : env_(std::move(env)), ownPID_(ownPID) {}

    Environment env_;
    int32_t ownPID_;
    std::shared_ptr<BagCheckMonitor> monitor_;
    std::shared_ptr<void> switchWatch_;
};
