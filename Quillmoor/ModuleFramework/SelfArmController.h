#pragma once
// The one place where self-arming happens: feeds the arbiter reports, world
// events and setting changes, and carries its decisions out through the
// closures of its environment.

#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"

class SelfArmController : public std::enable_shared_from_this<SelfArmController> {
public:
    struct Environment {
        std::function<bool()> isReady;
        std::function<bool()> alwaysOnModuleOn;
        std::function<SelfArmWorld()> world;
        std::function<bool()> isSessionActive;
        std::function<std::string()> arm;  // returns the set-state outcome's name
        std::function<void(const ArmEndReason&)> end;
        std::function<void(const SelfArmOwner&, const std::string&)> notifyArmed;
        std::function<bool()> isInCoreTransition;
        std::function<bool()> alwaysOnHoldsOnBattery;
        std::function<void()> endForUnplug;
        std::function<void(std::function<void()>)> later;
        std::function<void(const std::string&)> log;
        // The triggers the modules declare (`selfArmTriggers` of the built-in
        // list); an owner missing here, other than a user-written module's, never arms.
        SelfArmTriggers triggers;
        // Where the switch of the trigger held by it is read; none: the standard preferences.
        std::shared_ptr<Preferences::Defaults> defaults;
    };

    // Deferred calls hold the controller weakly, so it must be owned by a shared_ptr.
    static std::shared_ptr<SelfArmController> make(Environment env);

    void worldChanged(const SelfArmEvent& event);
    void alwaysOnTurnedOff();
    void sessionTakenOver(const std::string& by);
    void sessionActivityChanged(bool active);
    void conditionStarted(const SelfArmOwner& owner, const std::optional<std::string>& item,
                          const std::optional<std::string>& armedText);
    void conditionEnded(const SelfArmOwner& owner);
    void endIfOnlyChargerOwners();

    // The launch's hand-over: records whether a session is active, then sends
    // `launch` unless the launch follows an unclean exit.
    void launch(bool afterUncleanExit);

    static std::string ownerList(const std::set<SelfArmOwner>& owners);

    // Always On's memory of the power source: set at launch, so the first
    // change already sees a plug-in as one; each later reading answers
    // whether it is a plug-in (battery, then the charger).
    void startTrackingPowerSource(bool onBattery);
    bool powerSourceRead(bool onBattery);
    // A low-battery disarm on the charger: a paused Always On resumes once
    // the battery has recharged.
    void resumeAlwaysOnAfterRecharge();
    bool waitsForRecharge() const;
    // The battery reached the recharge level: Always On's pause ends and the
    // arbiter hears `recharged`.
    void rechargeReached();
    // After an unplug disarm the paused triggers wait for the charger.
    void pauseUntilPlugIn();

    // The switch of the trigger held by its switch, for the modules and the
    // arming checks that defer to it: whether it is on, whether the program
    // runs with that module, and whether it also arms on battery. Read from
    // the preferences at each call; all off when no trigger is held so.
    struct SwitchHold {
        bool on = false;
        bool released = false;
        bool armsOnBattery = true;
        bool operator==(const SwitchHold&) const = default;
    };
    SwitchHold switchHold() const;
    static SwitchHold readSwitchHold(const SelfArmTriggers& triggers, const Preferences::Defaults& defaults);
    // The preferences that answer `switchHold`, for a runtime that follows them.
    std::vector<std::string> switchHoldKeys() const;

    // Who holds the session, Always On included.
    std::set<SelfArmOwner> sessionMembers() const { return arbiter_.sessionMembers(); }
    const SelfArmArbiter& arbiter() const { return arbiter_; }
    const Environment& environment() const { return env_; }

private:
    explicit SelfArmController(Environment environment) : arbiter_(environment.triggers), env_(std::move(environment)) {}
    void apply(const std::vector<SelfArmAction>& actions, const SelfArmEvent& event);
    void write(const std::string& line) const;

    SelfArmArbiter arbiter_;
    const Environment env_;
    bool lastSessionActive_ = false;
};

// Posts the armed notice through the notification service: titled by the
// text, no body, replacing the owner's earlier notice.
void postSelfArmNotification(const SelfArmOwner& owner, const std::string& text);

// The identifier of a self-arm notice; a later arm by the same owner replaces it.
std::string selfArmNotificationIdentifier(const SelfArmOwner& owner);

// The title of the armed notice: the owner's armed text, else its item in
// "Quillmoor armed: %@", else "Quillmoor armed".
std::string selfArmNoticeText(const std::optional<SelfArmCondition>& condition);
