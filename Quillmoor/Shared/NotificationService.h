#pragma once

// The one way features post, replace and withdraw user notifications.

#include <functional>
#include <memory>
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
};

// The user-notification centre; none when the program does not run from an
// application bundle (nothing can be posted then).
std::shared_ptr<NotificationCentering> notificationCenter();
// Replaces the centre (tests, and programs that run outside a bundle).
void setNotificationCenter(std::shared_ptr<NotificationCentering> center);

// Adds the request according to the authorization status.
void deliverNotification(Notifications::AuthorizationStatus status, NotificationCentering& center,
                         const Notifications::Request& request);

// Asks for alert and sound permission only while the user has not decided.
void requestNotificationAuthorizationIfUndecided(Notifications::AuthorizationStatus status, NotificationCentering& center);

// Posts at once under `id`, title and body localized (a key is its own default).
void postLocalizedNotification(const std::string& id, const std::string& titleKey, const std::string& bodyKey);
void removeDeliveredNotification(const std::string& id);

// The low-battery notice of the battery safety.
void postLowBatteryDisarmNotification(int percent, bool chargerNotKeepingUp);
