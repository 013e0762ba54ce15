#pragma once

// Runs one user module's rules: keeps the Mac awake through the module's
// self-arm link while a keepAwakeWhile condition holds, turns session, lid,
// power and clock happenings into the module's events and performs the
// matching actions. A module whose keep-awake condition starts more than 6
// times in 10 minutes is stopped for good; it posts at most one notification
// a minute. Main thread only; the world callbacks can all be replaced.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

struct CustomModuleWorld {
    std::function<std::set<std::string>()> runningBundleIDs;
    std::function<Time::Date()> now;
    std::function<Foundation::Calendar()> calendar;
    std::function<void(const std::string& moduleID, const std::string& title, const std::string& body)> notify;
    std::function<void(const std::string& line)> log;
};

// What the engine reads of the Mac through its host. Each answers as the
// Mac does when a reading fails: no percentage, "unknown" power, no external
// display, a lid that is not closed.
struct CustomModuleMachine {
    std::function<std::optional<int>()> batteryPercent;
    std::function<std::string()> powerSourceType;  // "AC Power", "Battery Power", "unknown"
    std::function<bool()> externalDisplay;
    std::function<std::optional<bool>()> lidClosed;

    // Live readings; the lid through the host's lid observer.
    static CustomModuleMachine live(std::weak_ptr<ModuleHost> host);
};

class CustomModuleEngine : public std::enable_shared_from_this<CustomModuleEngine> {
public:
    static constexpr double armWindow = 600;
    static constexpr int armStartsAllowed = 6;
    static constexpr double tickInterval = 15.0;
    static constexpr double tickTolerance = 5.0;
    static constexpr double notifySpacing = 60.0;

    struct Setup {
        CustomModuleManifest manifest;
        std::weak_ptr<ModuleHost> host;
        CustomModuleStore store;
        CustomModuleWorld world;
        CustomModuleMachine machine;
        std::function<bool()> isActive;
        std::function<void(const std::string& reason)> onStop;
        std::function<void(const std::string& line)> onRecent;
    };
    static std::shared_ptr<CustomModuleEngine> make(Setup setup);

    void start(bool lidClosed);
    void refresh();
    void fire(CustomModuleEvent::Kind event);
    void powerChanged(bool onBattery, std::optional<int> percent);
    void closedSessionStarted();
    bool evaluate(const CustomModuleCondition& condition) const;
    void perform(const CustomModuleAction& action);
    void release();

    // The core events the runtime applies to the fields directly.
    void sessionStarted();
    void closedSessionEnded();
    void sessionEnded();
    void stopClock();

    static bool needsClock(const CustomModuleCondition& condition);

    CustomModuleManifest manifest;
    const SelfArmOwner owner;
    std::weak_ptr<ModuleHost> host;
    SelfArmLink link;
    CustomModuleStore store;
    CustomModuleWorld world;
    CustomModuleMachine machine;
    std::function<bool()> isActive;
    std::function<void(const std::string&)> onStop;
    std::function<void(const std::string&)> onRecent;
    std::optional<Time::Date> closedSince;
    std::optional<Time::Date> sessionSince;
    std::set<size_t> firedTimed;
    std::optional<int> lastPercent;
    std::optional<Time::Date> lastNotifyAt;
    std::vector<Time::Date> armEdges;
    Dispatch::Timer tick;
    bool stopped = false;
    std::optional<bool> lastOnBattery;

private:
    explicit CustomModuleEngine(Setup setup);
    void checkTimedEvents();
    void updateTick();
    void stop(const std::string& reason);
    bool sessionOn() const;
    bool mayAct() const { return isActive && isActive() && !stopped; }
    void recent(const std::string& line) const {
        if (onRecent) onRecent(line);
    }
    int64_t resolve(const CustomModuleNumber& number) const;
    std::vector<std::string> resolve(const CustomModuleApps& apps) const;
    void runActions(const CustomModuleRule& rule);
};

// "custom." and the id; an id that has the prefix already is taken as it is.
std::string customModuleOwner(const std::string& id);
