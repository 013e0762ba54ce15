#pragma once

// Eject on Sleep: when the Mac takes its ordinary lid sleep (no session, no
// external display), the external drives that nobody protects are unmounted,
// unless Time Machine is backing up; after the wake they are mounted again
// (or left ejected, as the user chose), and a drive that was in use is named
// in one notice. The module never holds the sleep back: it reads Time Machine
// ahead of time, and a counter of sleep and wake announcements (`sleepToken`)
// tells every late answer from a current one.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/TimeMachineStatusProbe.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ModuleHost;
class InlineSentence;
namespace Preferences {
class Defaults;
}

struct EjectOnSleepPolicy {
    std::set<std::string> ejected;
    std::set<std::string> inFlight;
    std::map<std::string, std::string> leftMounted;
    std::vector<std::string> leftMountedOrder;
    bool awake = true;
    bool operator==(const EjectOnSleepPolicy&) const = default;

    enum class SkipReason { lidOpen, armed, sessionActive, externalDisplay, backingUp, statusUnknown, noDrives };

    static std::optional<SkipReason> sleepCheck(bool lidClosed, bool armed, bool sessionActive, bool externalDisplay);
    // True: the wake came first, so the drive is handed back at once.
    bool recordUnmount(const DriveVolume& volume, DriveUnmountResult result);
    void clearLeftMounted(const std::string& id);
    // The names still to report, once awake with no unmount in flight.
    std::optional<std::vector<std::string>> takeLeftMounted();
};

std::string ejectOnSleepSkipText(EjectOnSleepPolicy::SkipReason reason);
// The volumes, in order, whose id is in neither set.
std::vector<DriveVolume> ejectCandidates(const std::vector<DriveVolume>& volumes, const std::set<std::string>& protectedIDs,
                                         const std::set<std::string>& inFlight);

// Whether the drives come back after the wake: the stored Bool, else true.
bool ejectOnSleepRemounts(const Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> ejectOnSleepSentence(Preferences::Defaults& defaults);
struct EjectOnSleepNotice {
    std::string title;
    std::string body;
};
EjectOnSleepNotice ejectOnSleepBusyNotice(const std::vector<std::string>& names);
void postEjectOnSleepBusyNotice(const std::vector<std::string>& names);

class EjectOnSleepRuntime final : public ModuleRuntime, public std::enable_shared_from_this<EjectOnSleepRuntime> {
public:
    static constexpr const char* moduleID = "ejectOnSleep";
    static inline const Preferences::Key<bool> enabledKey{"ejectOnSleepEnabled", false};
    // Only a stored Boolean counts (`ejectOnSleepRemounts`).
    static inline const Preferences::Key<bool> remountsKey{"ejectOnSleepRemounts", true};
    static constexpr const char* noticeID = "com.orvane.quillmoor.ejectOnSleepBusy";
    static constexpr double freshReading = 60.0;
    static constexpr double remountRetry = 5.0;

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::shared_ptr<TimeMachineProbing> timeMachine;
        std::function<void(const std::vector<std::string>&)> notify;
        // Seconds awake since boot; stands still while the Mac sleeps.
        std::function<double()> uptime;
        std::function<void(double seconds, std::function<void()>)> after;
        std::function<void(const std::string&)> log;
        // The one drive watcher.
        std::shared_ptr<DriveWatcher> drives;
        // The lid through the host's lid observer; none when it cannot be read.
        std::function<std::optional<bool>()> readLidClosed;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);

    static std::shared_ptr<EjectOnSleepRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;

    void requestReading(std::function<void(TimeMachineReading)> completion);
    void readingArrived(TimeMachineReading reading, int token, int serial);
    void ejectDrives(TimeMachineReading reading, int token);
    void unmountAnswered(const DriveVolume& volume, DriveUnmountResult result);
    void restoreDrives(const std::string& reason);
    void remount(const std::vector<std::string>& ids, bool retry);
    void forget(const std::vector<std::string>& ids);
    void reportDrivesLeftMounted();

    struct Reading {
        TimeMachineReading value = TimeMachineReading::unknown;
        double at = 0;
        int token = 0;
    };
    struct PendingRead {
        int serial = 0;
        int token = 0;
        std::vector<std::function<void(TimeMachineReading)>> waiters;
    };

    // Sleep and wake announcements so far, and whether no eject is waiting
    // for a wake: what a reading or an unmount answer is matched against.
    int sleepAnnouncements() const { return sleepToken; }
    bool isAwake() const { return policy.awake; }

private:
    std::weak_ptr<ModuleHost> host;
    Environment env;
    EjectOnSleepPolicy policy;
    bool started = false;
    int sleepToken = 0;
    std::optional<Reading> reading;
    std::optional<PendingRead> pendingRead;
    int readSerial = 0;

    EjectOnSleepRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool isWanted() const;
    bool isPendingForNow() const { return pendingRead && pendingRead->token == sleepToken; }
    void readAheadIfWanted();
    void write(const std::string& line) const;
};
