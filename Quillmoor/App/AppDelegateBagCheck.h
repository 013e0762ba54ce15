#pragma once

// Bag Check as the delegate drives it: the monitor that follows a closed lid
// while the module is on, its module switch, and the report of an incident
// (stored, then notified). The monitor is made once the kernel-flag
// controller exists; the delegate hands it the lid edges.
// Main thread only.

#include <functional>
#include <memory>

#include "Platform/IOKit/IOKit.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"

class BagCheckPart {
public:
    BagCheckPart() = default;
    BagCheckPart(const BagCheckPart&) = delete;
    BagCheckPart& operator=(const BagCheckPart&) = delete;

    // Makes the monitor over the root-domain service `root` (once), follows
    // its switch and a lid that is already closed. `sample` reads the system.
    void start(IOKit::io_service_t root, std::function<BagCheckSample()> sample);
    void lidClosed();
    void lidOpened();

    // Stores the incident's JSON under "bagCheckLastIncident", then posts
    // the notification.
    static void reportIncident(const BagCheckIncident& incident);

    bool isStarted() const { return monitor_ != nullptr; }
    // Reading the system every 30 s: the lid is closed and the module on.
    bool isSampling() const { return monitor_ && monitor_->hasTimer(); }
    // Following a closed lid.
    bool isTracking() const { return monitor_ && monitor_->tracker.isTracking; }

private:
    std::shared_ptr<BagCheckMonitor> monitor_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
