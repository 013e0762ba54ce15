#pragma once

// Runs Bag Check: while the lid is closed and the module is on, reads the
// system every 30 s into its tracker; when the lid opens, reports the
// incident, if there is one. Main thread only; it reaches the system only
// through its environment.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckTracker.h"

class BagCheckMonitor : public std::enable_shared_from_this<BagCheckMonitor> {
public:
    struct Environment {
        std::function<bool()> moduleEnabled;
        std::function<BagCheckSample()> sample;
        std::function<void(const BagCheckIncident&)> report;
        std::function<void(const std::string&)> log;
    };

    static constexpr double sampleInterval = 30.0;
    static constexpr double sampleTolerance = 5.0;

    static std::shared_ptr<BagCheckMonitor> make(Environment env, int32_t ownPID);

    void lidClosed();
    void lidOpened();
    // Stops following when the module is off; otherwise does nothing.
    void stopIfModuleOff();

    void startTimer();
    void tick();
    bool hasTimer() const { return timer.isValid(); }

    Environment env;
    BagCheckTracker tracker;
    Dispatch::Timer timer;

private:
    BagCheckMonitor(Environment env, int32_t ownPID) : env(std::move(env)), tracker(ownPID) {}
    void reset() { tracker = BagCheckTracker(tracker.ownPID); }
};

// The module switch, and the last incident's JSON (written on every report).
inline constexpr const char* bagCheckEnabledKey = "bagCheckEnabled";
inline constexpr const char* bagCheckLastIncidentKey = "bagCheckLastIncident";

// The notification identifier and category of Bag Check.
inline constexpr const char* bagCheckNotificationID = "com.orvane.quillmoor.bagCheck";

// "Your Mac stayed awake for 10 min with the lid closed", localized.
std::string bagCheckNotificationTitle(const BagCheckIncident& incident);
// Posts the notification for `incident`; a later one replaces it.
void postBagCheckNotification(const BagCheckIncident& incident);
