#include "Quillmoor/ModuleFramework/SelfArmController.h"

#include "Quillmoor/Arming/Shared/NotificationService.h"

void postSelfArmNotification(const SelfArmOwner& owner, const std::string& text) {
    auto center = notificationCenter();
    if (!center) return;  // not running from an application bundle
    // Titled by the text, no body; the owner's identifier lets a later arm replace it.
    Notifications::Request request{selfArmNotificationIdentifier(owner), text, "", ""};
    center->getAuthorizationStatus([center, request](Notifications::AuthorizationStatus status) {
        deliverNotification(status, center, request);
    });
}
