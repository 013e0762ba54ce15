#pragma once
// The one place where self-arming happens: feeds the arbiter reports, world
// events and setting changes, and carries its decisions out through the
// closures of its environment.

#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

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

    SelfArmArbiter arbiter;
    const Environment env;
    bool lastSessionActive = false;

private:
    explicit SelfArmController(Environment environment) : arbiter(environment.triggers), env(std::move(environment)) {}
    void apply(const std::vector<SelfArmAction>& actions, const SelfArmEvent& event);
    void write(const std::string& line) const;
};

// Posts the armed notice through the notification service: titled by the
// text, no body, replacing the owner's earlier notice.
void postSelfArmNotification(const SelfArmOwner& owner, const std::string& text);

// The identifier of a self-arm notice; a later arm by the same owner replaces it.
std::string selfArmNotificationIdentifier(const SelfArmOwner& owner);

// The title of the armed notice: the owner's armed text, else its item in
// "Quillmoor armed: %@", else "Quillmoor armed".
std::string selfArmNoticeText(const std::optional<SelfArmCondition>& condition);
