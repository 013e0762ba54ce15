#pragma once

// The user-notification centre of the simulated Mac: authorization,
// categories with their actions, posting (a request replaces a delivered one
// with the same identifier), removal, what is on screen now, and the user's
// clicks, which reach the posting application's centre delegate.
//
// A notification posted while its application is frontmost is shown only as
// the delegate asks (no delegate: not shown). A click on a notification, or
// on one of its category's actions, removes it and hands a response to the
// application's delegate; when no instance of the application is listening,
// the Mac opens the application and the response waits for its delegate.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace Notifications {

// UNAuthorizationStatus raw values.
enum class AuthorizationStatus : int { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

// UNNotificationInterruptionLevel raw values.
enum class InterruptionLevel : int { passive = 0, active = 1, timeSensitive = 2, critical = 3 };
// "passive", "active", "time sensitive", "critical".
std::string describeInterruptionLevel(InterruptionLevel level);

struct Request {
    std::string identifier;
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    // Notifications with the same thread identifier are grouped together.
    std::string threadIdentifier;
    // Handed back with the response, also to a later run of the application.
    nlohmann::json userInfo = nlohmann::json::object();
    // A sound resource of the application's bundle ("name.caf"); none is silent.
    std::optional<std::string> sound;
    InterruptionLevel interruptionLevel = InterruptionLevel::active;
    bool operator==(const Request&) const = default;
};

struct Action {
    std::string identifier;
    std::string title;
    bool foreground = false;  // the action brings the application forward
    bool operator==(const Action&) const = default;
};

struct Category {
    std::string identifier;
    std::vector<Action> actions;
    bool operator==(const Category&) const = default;
};

// The action identifier of a click on the notification itself.
inline constexpr const char* defaultActionIdentifier = "com.apple.UNNotificationDefaultActionIdentifier";

// UNNotificationPresentationOptions raw values.
enum PresentationOption : unsigned { presentBadge = 1u << 0, presentSound = 1u << 1, presentList = 1u << 3, presentBanner = 1u << 4 };

// "banner, list", or "not shown".
std::string describePresentation(unsigned options);
// What a request carries beside its texts: "sound NAME" (or "sound none"),
// then the thread, a level other than active and the user info when set.
std::string describeExtras(const Request& request);

struct Delivered {
    Request request;
    std::string application;  // the posting program's bundle identifier
    double deliveredAt = 0;   // Unix seconds
    unsigned presentation = presentBanner | presentList;
};

struct Response {
    Delivered notification;
    std::string actionIdentifier;
    bool operator==(const Response& o) const {
        return notification.request == o.notification.request && notification.application == o.notification.application &&
               actionIdentifier == o.actionIdentifier;
    }
};

struct Error {
    int code = 0;
    std::string localizedDescription;
};

// The centre's delegate role. Calls arrive on a thread of the system's
// choosing; each completion must be called once.
class CenterDelegate {
public:
    virtual ~CenterDelegate() = default;
    // A notification of this application while it is frontmost: how to show it.
    virtual void willPresent(const Request& notification, std::function<void(unsigned options)> completion) = 0;
    virtual void didReceive(const Response& response, std::function<void()> completion) = 0;
};

// What the user answers the next authorization request with (the simulated
// Mac keeps it; "allow" by default).
enum class UserAnswer { allow, deny };

class Center {
public:
    explicit Center(std::string application);

    AuthorizationStatus authorizationStatus() const;
    // Asks the user; `provisional` grants quietly without asking. Calls
    // `completion` with whether it was granted.
    void requestAuthorization(bool provisional, const std::function<void(bool granted)>& completion);
    // Calls `completion` (when given) with the centre's error, none on success.
    void add(const Request& request, const std::function<void(std::optional<Error>)>& completion = {});
    void removeDelivered(const std::vector<std::string>& identifiers);
    // Requests are delivered at once (no triggers), so none ever waits; the
    // call is recorded all the same.
    void removePending(const std::vector<std::string>& identifiers);
    std::vector<Delivered> delivered() const;

    // Replaces the application's categories.
    void setNotificationCategories(const std::vector<Category>& categories);
    std::vector<Category> notificationCategories() const;

    // The delegate of this application's centre in this process (held weakly,
    // as the system does). Responses waiting for the application are handed
    // to it on a later turn of the main queue, new ones as they come.
    void setDelegate(std::weak_ptr<CenterDelegate> delegate);

    const std::string& application() const { return application_; }

private:
    std::string application_;
};

// Whether this process's application is frontmost (its windows active);
// false until set.
void setApplicationActive(bool active);

// Makes the centre's section known to the simulated Mac (status lines, reboot).
void registerWithSimulatedMac();

// Every notification on screen, of every program.
std::vector<Delivered> allDelivered();
// Sets what the user will answer and, when given, the current status.
void setUserAnswer(const std::string& application, UserAnswer answer,
                   std::optional<AuthorizationStatus> status = std::nullopt);

// The user clicks a notification on screen (`actionIdentifier` the default
// action or one of its category's actions).
enum class ClickResult { delivered, openedApplication, waiting, noSuchNotification, noSuchAction, failed };
ClickResult click(const std::string& application, const std::string& identifier,
                  const std::string& actionIdentifier = defaultActionIdentifier);

}  // namespace Notifications
