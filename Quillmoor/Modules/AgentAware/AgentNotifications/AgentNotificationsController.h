#pragma once

// Agent notifications: while the module is on, every agent update goes
// through the policy, and the notifications it asks for are posted,
// replaced and withdrawn here, with their texts and sounds. A click on one
// brings that agent's application forward. Main thread only; the agent
// handler holds the controller weakly.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsPolicy.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

class AgentNotificationsController : public std::enable_shared_from_this<AgentNotificationsController> {
public:
    static constexpr const char* categoryIdentifier = "com.orvane.quillmoor.agentNotifications";
    static constexpr const char* threadIdentifier = "com.orvane.quillmoor.agentNotifications";
    static constexpr const char* idPrefix = "com.orvane.quillmoor.agentNotifications.";

    // One notification as it is handed to the centre.
    struct Content {
        std::string identifier;
        std::string title;
        std::string body;
        std::string categoryIdentifier;
        std::string threadIdentifier;
        std::vector<std::string> threadIds;  // the members' threads, in member order
        std::optional<std::string> sound;    // a bundle sound resource
        bool operator==(const Content&) const = default;
    };

    // What the controller does to the system.
    struct Environment {
        // Adds the request, replacing one with the same identifier.
        std::function<void(const Content&)> deliver;
        // Withdraws the delivered and the pending notification.
        std::function<void(const std::string& identifier)> withdraw;
        // Whether the thread's application is the frontmost one.
        std::function<bool(const AgentThread&)> agentAppIsInFront;
        // Brings the thread's application forward and logs the outcome.
        std::function<void(const AgentThread&, const std::string& label)> revealAgentApp;
    };
    // The user-notification centre and the Mac's running applications.
    static Environment liveEnvironment();
    // The request handed to the centre: grouped under the thread
    // identifier, the member threads in the user info, so that a click
    // finds them also after a relaunch.
    static Notifications::Request request(const Content& content);
    // The agent's application is the frontmost one.
    static bool liveAgentAppIsInFront(const AgentThread& thread);
    // "threadIds" of a response's user info; missing or not a list of texts: none.
    static std::vector<std::string> threadIds(const nlohmann::json& userInfo);

    // None for `service` means the shared one, none for `defaults` the
    // application's domain.
    static std::shared_ptr<AgentNotificationsController> make(std::shared_ptr<AgentActivityService> service = nullptr,
                                                               std::shared_ptr<Preferences::Defaults> defaults = nullptr,
                                                               Environment environment = liveEnvironment());

    bool isSubscribed() const { return subscription != nullptr; }
    // A repeat of the present state does nothing.
    void setActive(bool on);
    // True when the response is of this controller's category.
    bool handle(const UserNotificationResponse& response);

    // The texts of an alert, from the threads of the last update.
    std::pair<std::string, std::string> content(const AgentNotificationsPolicy::Alert& alert) const;
    std::string agentName(const std::string& threadId) const;
    static std::string kindText(AgentNotificationsPolicy::Kind kind);
    // "finished 1, waiting approval 2": counts by label, labels sorted.
    static std::string memberSummary(const std::vector<AgentNotificationsPolicy::Member>& members);

    std::shared_ptr<AgentActivitySubscription> subscription;
    AgentNotificationsPolicy policy{idPrefix};
    std::vector<AgentThread> latest;
    Environment environment;

private:
    AgentNotificationsController(std::shared_ptr<AgentActivityService> service, std::shared_ptr<Preferences::Defaults> defaults,
                                 Environment environment);
    AgentActivityService& service() const;
    Preferences::Defaults& defaults() const;
    void receive(const AgentActivityUpdate& update);
    void apply(const std::vector<AgentNotificationsPolicy::Action>& actions);
    void deliver(const AgentNotificationsPolicy::Alert& alert, bool playingSound);
    bool soundWanted() const;

    std::shared_ptr<AgentActivityService> service_;
    std::shared_ptr<Preferences::Defaults> defaults_;
};
