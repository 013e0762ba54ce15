// The launch's notification set-up on the simulated Mac's centre: the
// categories registered, and a click on a notification reaching the module
// that owns it (Bag Check's details among them).

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckRuntime.h"

namespace {

// Runs the delegate's notification set-up against a simulated centre and checks both directions of
// it. The fixture gives the delegate a hub of three runtimes, the live Bag Check one and two
// recording doubles, then installs the presenter, registers the categories and routes the
// responses. One test compares what the centre holds; the other posts notifications, clicks them
// and looks at which double recorded the click or whether the banner request preference was set.
// The centre, the clicks and the category reads all have to name this same application identifier.
const std::string app = "com.example.quillmoor.routing";

// Takes only responses of one category and records each as identifier, space, action, so a "reply"
// click on "reply.1" becomes "reply.1 reply". Returning false leaves the response unclaimed.
struct RepliesRuntime final : ModuleRuntime {
    std::vector<UserNotificationCategory> categories;
    std::vector<std::string> handled;
    std::vector<UserNotificationCategory> notificationCategories() const override { return categories; }
    bool handleNotificationResponse(const UserNotificationResponse& r) override {
        if (r.categoryIdentifier != "com.example.replies") return false;
        handled.push_back(r.notificationIdentifier + " " + r.actionIdentifier);
        return true;
    }
};

class NotificationRouting : public ArmingTest::ArmingFixture {
protected:
    void SetUp() override {
        ArmingFixture::SetUp();
        setNotificationCenter(makeSystemNotificationCenter(app));
        const UserNotificationCategory replies{"com.example.replies", {{"reply", "Reply", false}}};
        first->categories = {replies};
        // Both doubles offer the replies category, which makes a duplicate for the registration
        // and a contest for the click.
        second->categories = {replies, {"com.example.quiet", {}}};
        delegate = AppDelegate::make();
        auto bagCheck = BagCheckRuntime::makeLive(delegate->moduleHostReference());
        // The order shows in the tests: the categories are expected in it, and first has to win a
        // replies click over second.
        testProbe(delegate).moduleHub() = std::make_shared<ModuleRuntimeHub>(
            std::vector<std::shared_ptr<ModuleRuntime>>{bagCheck, first, second}, [] { return false; }, [](const std::string&) {});
        delegate->installNotificationPresenter();
        delegate->registerNotificationCategories();
        delegate->routeNotificationResponses();
        pump();
    }

    // Posts, lets the user click, and waits until `done` holds (when given).
    void postAndClick(const std::string& id, const std::string& category, const std::string& action,
                      const std::function<bool()>& done = {}) {
        notificationCenter()->add({id, "Title", "Body", category});
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(Notifications::click(app, id, action), Notifications::ClickResult::delivered) << id;
        // Without a condition only the pump below lets the response arrive, which suits a click
        // expected to change nothing.
        if (done) {
            EXPECT_TRUE(loop->runUntil([&] {
                Sim::deliverPendingEvents();
                return done();
            })) << id;
        }
        pump();
    }
    bool asked() { return prefs()->boolForKey("notificationAlertsRequested"); }

    std::shared_ptr<RepliesRuntime> first = std::make_shared<RepliesRuntime>();
    std::shared_ptr<RepliesRuntime> second = std::make_shared<RepliesRuntime>();
};

}  // namespace

TEST_F(NotificationRouting, TheApplicationsAndEveryModulesCategoriesAreRegisteredOnce) {
    // The doubles offer three categories between them but two are expected, the shared one once;
    // comparing vectors checks the order too.
    EXPECT_EQ(Notifications::Center(app).notificationCategories(),
              (std::vector<Notifications::Category>{{"com.orvane.quillmoor.bagCheck", {{"details", "Show Details", true}}},
                                                    {"com.example.replies", {{"reply", "Reply", false}}},
                                                    {"com.example.quiet", {}}}));
}

TEST_F(NotificationRouting, AClickGoesToTheFirstModuleThatTakesIt) {
    postAndClick("reply.1", "com.example.replies", "reply", [&] { return !first->handled.empty(); });
    EXPECT_EQ(first->handled, std::vector<std::string>{"reply.1 reply"});
    EXPECT_TRUE(second->handled.empty());  // the first module that takes it ends the round
    EXPECT_FALSE(asked());

    // The bag check's details open Settings, which asks for banners once.
    postAndClick("bag.1", "com.orvane.quillmoor.bagCheck", "details", [&] { return asked(); });
    EXPECT_TRUE(asked());
    // Cleared so that the next click has to set it again; otherwise the wait would end at once and
    // prove nothing.
    prefs()->removeObject("notificationAlertsRequested");
    postAndClick("bag.2", "com.orvane.quillmoor.bagCheck", Notifications::defaultActionIdentifier, [&] { return asked(); });
    EXPECT_TRUE(asked());

    // Any other response is ignored.
    prefs()->removeObject("notificationAlertsRequested");
    postAndClick("plain.1", "", Notifications::defaultActionIdentifier);
    EXPECT_FALSE(asked());
    EXPECT_EQ(first->handled.size(), 1u);

    // A response after the delegate is gone is dropped.
    notificationCenter()->add({"late", "Title", "Body", "com.example.replies"});
    delegate.reset();
    EXPECT_EQ(Notifications::click(app, "late", "reply"), Notifications::ClickResult::delivered);
    pump();
    // The fixture's own pointer keeps first alive without the delegate, so its count can still be
    // read.
    EXPECT_EQ(first->handled.size(), 1u);
}
