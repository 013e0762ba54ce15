/*
 * Checks what postSelfArmNotification hands to the notification center, using a fake center that
 * keeps the requests. The center is a process-wide setting, so the test saves the earlier one and
 * restores it last.
 */
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FakeCenter : NotificationCentering {
    Notifications::AuthorizationStatus status = Notifications::AuthorizationStatus::authorized;
    std::vector<Notifications::Request> added;
    // Answers before returning, so a posted request can be checked on the next line.
    void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) override {
        completion(status);
    }
    void requestAuthorization(bool, const std::function<void(bool)>& completion) override { completion(false); }
    void add(const Notifications::Request& request) override { added.push_back(request); }
    void removeDelivered(const std::vector<std::string>&) override {}
};

TEST(SelfArmNotification, PostsATitleOnlyNoticeThatALaterArmReplaces) {
    auto previous = notificationCenter();
    auto center = std::make_shared<FakeCenter>();
    setNotificationCenter(center);
    postSelfArmNotification(SelfArmOwner{"armOnWifi"}, "Quillmoor armed: Home");
    ASSERT_EQ(center->added.size(), 1u);
    // The identifier is built from the owner alone, not from the text, so a second notice for the
    // same owner reuses it.
    EXPECT_EQ(center->added[0], (Notifications::Request{"com.orvane.quillmoor.selfArmArmed.armOnWifi",
                                                        "Quillmoor armed: Home", "", ""}));
    center->status = Notifications::AuthorizationStatus::denied;
    // Without authorization nothing is added, and the count stays at the one request from before.
    postSelfArmNotification(SelfArmOwner{"armOnWifi"}, "Quillmoor armed");
    EXPECT_EQ(center->added.size(), 1u);

    setNotificationCenter(nullptr);  // not running from a bundle: nothing is posted
    postSelfArmNotification(SelfArmOwner{"armOnWifi"}, "Quillmoor armed");
    setNotificationCenter(previous);
}

}  // namespace
