#pragma once

// The one way features post, replace and withdraw user notifications.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Notifications/NotificationCenter.h"

class NotificationCentering {
public:
    virtual ~NotificationCentering() = default;
    virtual void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) = 0;
    virtual void requestAuthorization(bool provisional, const std::function<void(bool granted)>& completion) = 0;
    virtual void add(const Notifications::Request& request) = 0;
    virtual void removeDelivered(const std::vector<std::string>& identifiers) = 0;
    virtual void removePending(const std::vector<std::string>&) {}
    // The application's categories and the centre's delegate (held weakly).
    virtual void setNotificationCategories(const std::vector<Notifications::Category>&) {}
    virtual void setDelegate(std::weak_ptr<Notifications::CenterDelegate>) {}
};

// The centre's delegate: notifications that arrive while the application is
// frontmost are shown as banners and in the list; the user's responses go to
// `onResponse` on the main queue.
class NotificationForegroundPresenter final : public Notifications::CenterDelegate {
public:
    using ResponseHandler = std::function<void(const Notifications::Response&)>;

    void setOnResponse(ResponseHandler handler);
    void willPresent(const Notifications::Request& notification, std::function<void(unsigned options)> completion) override;
    // The handler held when the response arrives runs, then `completion`,
    // which runs even when no handler is set.
    void didReceive(const Notifications::Response& response, std::function<void()> completion) override;

private:
    std::mutex lock_;
    ResponseHandler onResponse_;
};

// The user-notification centre; none when the program does not run from an
// application bundle (nothing can be posted then).
std::shared_ptr<NotificationCentering> notificationCenter();
// The system centre as the application with this bundle identifier sees it.
std::shared_ptr<NotificationCentering> makeSystemNotificationCenter(const std::string& bundleIdentifier);
// Replaces the centre (tests, and programs that run outside a bundle).
void setNotificationCenter(std::shared_ptr<NotificationCentering> center);

// Adds the request according to the authorization status.
void deliverNotification(Notifications::AuthorizationStatus status, const std::shared_ptr<NotificationCentering>& center,
                         const Notifications::Request& request);

// Asks for alert and sound permission only while the user has not decided.
void requestNotificationAuthorizationIfUndecided(Notifications::AuthorizationStatus status, NotificationCentering& center);

// Posts at once under `id`, title and body localized (a key is its own default).
void postLocalizedNotification(const std::string& id, const std::string& titleKey, const std::string& bodyKey);
void removeDeliveredNotification(const std::string& id);

// The low-battery notice of the battery safety.
void postLowBatteryDisarmNotification(int percent, bool chargerNotKeepingUp);
