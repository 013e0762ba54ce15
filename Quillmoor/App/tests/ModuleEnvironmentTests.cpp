// The built-in modules' turn-on hooks reach the live services once the
// launch has filled their environment.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Platform/ServiceManagement/LoginItems.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

using namespace ArmingTest;
using ServiceManagement::Status;

// The tests fill the process-wide module environment from a real AppDelegate, then call a module's
// didTurnOn hook directly, with no user interface in between. What the hook reached is read from
// the simulated login items, the notification center double and the log. Since that environment
// outlives a test, SetUp copies it before the delegate fills it and TearDown puts the copy back.
class ModuleEnvironment : public ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        saved_ = builtInModuleEnvironment();
        setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
        delegate = AppDelegate::make();
        delegate->fillBuiltInModuleEnvironment();
    }
    void TearDown() override {
        builtInModuleEnvironment() = saved_;
        unsetenv("QUILLMOOR_BUNDLE_PATH");
        ArmingFixture::TearDown();
    }
    static void turnOn(const std::string& id) {
        auto module = ModuleCatalog::module(id);
        // A failed assertion here returns from turnOn() only; the calling test is marked failed
        // but carries on.
        ASSERT_TRUE(module && module->didTurnOn) << id;
        module->didTurnOn();
    }

private:
    BuiltInModuleEnvironment saved_;
};

TEST_F(ModuleEnvironment, AlwaysOnRegistersTheApplicationToOpenAtLoginOnce) {
    const auto service = ServiceManagement::MainAppService::mainApp();
    ASSERT_EQ(service.status(), Status::notRegistered);

    turnOn("alwaysOnAtHome");
    EXPECT_EQ(service.status(), Status::enabled);
    EXPECT_EQ(ServiceManagement::loginItems(), std::vector<std::filesystem::path>{QUILLMOOR_BUNDLE_DIR});
    EXPECT_TRUE(logged("always on: open at login registered (status 1)")) << logText();

    // Already enabled: Home Server leaves it alone.
    const auto before = logText();
    turnOn("homeServer");
    // turnOn() has already asserted that the hook exists, so an unchanged log means it ran and
    // wrote nothing, neither a second registration nor a failure.
    EXPECT_EQ(logText(), before);
}

TEST_F(ModuleEnvironment, TurningAgentNotificationsOnAsksForBannersAndSoundsEachTime) {
    turnOn("agentNotifications");
    center->grants = false;
    turnOn("agentNotifications");
    // Two entries for two turn-ons: the second asks again although the first was granted.
    EXPECT_EQ(center->asks, (std::vector<bool>{false, false})) << "asked outright, never provisionally";
    EXPECT_TRUE(logged("agent notifications: notification authorization granted")) << logText();
    EXPECT_TRUE(logged("agent notifications: notification authorization not granted")) << logText();
    EXPECT_FALSE(prefs()->objectForKey("notificationAlertsRequested")) << "not the settings path's one-time ask";
}

TEST_F(ModuleEnvironment, AFailedOpenAtLoginRegistrationIsLoggedWithItsError) {
    inject("loginItems.register", 1);
    turnOn("alwaysOnAtHome");
    EXPECT_EQ(ServiceManagement::MainAppService::mainApp().status(), Status::notRegistered);
    // Matched up to the colon only, because the error's own text follows it.
    EXPECT_NE(logText().find("] always on: open at login registration failed: "), std::string::npos) << logText();
    EXPECT_EQ(logText().find("open at login registered"), std::string::npos);
}

}  // namespace
