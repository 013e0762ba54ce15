// The Settings window and the popups on the real delegate and a simulated
// Mac: "Settings…" in the status menu opens the window; a module switched on
// in its page writes its preference and the module follows it; a refused arm
// from the menu shows its popup; a bag-check "Show Details" and the
// settings URL open the window too.

#include <QAction>
#include <QMenu>

#include "Quillmoor/App/tests/StatusItemFixture.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/tests/FakeLowPowerDriver.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace ArmingTest {
namespace {

class SettingsWiring : public StatusItemFixture<StartedCoreFixture> {
public:
    void choose(const std::string& title) {
        QMenu& menu = *delegate->statusItem()->menu();
        delegate->rebuildStatusMenu(menu, "attached");
        for (QAction* action : menu.actions()) {
            if (action->text().toStdString() == title) {
                action->trigger();
                pump();
                return;
            }
        }
        FAIL() << "no row " << title;
    }
    std::shared_ptr<ModulesPaneViewController> modulesPane() {
        return std::dynamic_pointer_cast<ModulesPaneViewController>(testProbe(delegate).settingsWC()->tabs().pane(SettingsPane::ID::modules));
    }
};

TEST_F(SettingsWiring, SettingsInTheMenuOpensOneWindowAndAsksForNotificationsOnce) {
    choose("Settings\u2026");
    ASSERT_TRUE(testProbe(delegate).settingsWC());
    QWidget* window = testProbe(delegate).settingsWC()->window();
    EXPECT_TRUE(window->isVisible());
    window->close();
    choose("Settings\u2026");
    EXPECT_EQ(testProbe(delegate).settingsWC()->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prefs()->boolForKey("notificationAlertsRequested"));
}

// Built while the launch is idle, the window is nobody's until it opens, and
// opens showing what changed since it was built.
TEST_F(SettingsWiring, TheWindowBuiltWhileIdleOpensFirstWithWhatChangedSince) {
    delegate->prepareSettingsWindow();
    ASSERT_TRUE(testProbe(delegate).preparedSettingsWC());
    QWidget* window = testProbe(delegate).preparedSettingsWC()->window();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(testProbe(delegate).settingsWC());
    const auto cardSwitch = [window] {
        auto* card = window->findChild<ModuleCardView*>("module-card-lowPowerWhileClosed");
        return card && card->toggle() ? std::optional<bool>(card->toggle()->isOn()) : std::nullopt;
    };
    ASSERT_EQ(cardSwitch(), false);
    prefs()->set("lowPowerWhileClosedEnabled", true);
    choose("Settings\u2026");
    ASSERT_TRUE(testProbe(delegate).settingsWC());
    EXPECT_EQ(testProbe(delegate).settingsWC()->window(), window);
    EXPECT_FALSE(testProbe(delegate).preparedSettingsWC());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cardSwitch(), true);
    window->close();
}

TEST_F(SettingsWiring, AModuleSwitchedOnInItsPageIsStoredAndTheModuleFollows) {
    VirtualTimers timers;
    auto driver = std::make_shared<FakeDriver>();
    driver->defaults = prefs();
    auto hub = loggingHub({lowPowerRuntimeOn(driver, delegate->moduleHostReference())});
    testProbe(delegate).moduleHub() = hub;
    hub->start(false);
    LaunchStep started{.phase = LaunchStep::Phase::coreStarted};
    hub->step(started);
    pump();
    ASSERT_EQ(driver->requires_, 0);

    prefs()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    delegate->showModulePage("lowPowerWhileClosed");
    // The card grows into the page; a switch saved meanwhile would wait for it.
    for (int frame = 0; frame < 40; ++frame) timers.advance(1.0 / 60);
    pump();
    auto modules = modulesPane();
    ASSERT_TRUE(modules && modules->openedModule());
    EXPECT_EQ(modules->morph(), nullptr);
    ASSERT_NE(modules->headerPlate(), nullptr);
    QuillSwitch* sw = modules->headerPlate()->toggle();
    ASSERT_NE(sw, nullptr);
    sw->performToggle();  // the user's click: the pane decides
    EXPECT_TRUE(sw->isOn());
    EXPECT_FALSE(prefs()->boolForKey("lowPowerWhileClosedEnabled"));
    loop->advance(0.8);
    pump();
    EXPECT_TRUE(prefs()->boolForKey("lowPowerWhileClosedEnabled"));
    EXPECT_EQ(driver->requires_, 1);  // the module, turned on, asks for the helper
    EXPECT_TRUE(driver->isUser("lowPowerWhileClosed"));
}

TEST_F(SettingsWiring, ARefusedArmFromTheMenuShowsItsPopup) {
    ASSERT_EQ(Sim::Control::injectFailure("displays.list", std::nullopt, -1), Sim::Control::Result::done);
    choose("Arm for Next Close");
    EXPECT_FALSE(delegate->isArmed());
    auto* view = testProbe(delegate).additionalDisplayWarningPresenter()->warningView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(testProbe(delegate).additionalDisplayWarningPresenter()->warningPanel()->isVisible());
    EXPECT_EQ(view->titleLabel()->string(), "Displays could not be checked");
    EXPECT_EQ(view->button(), nullptr);
    loop->advance(20.5);
    EXPECT_EQ(testProbe(delegate).additionalDisplayWarningPresenter()->warningPanel(), nullptr);
}

TEST_F(SettingsWiring, BagCheckDetailsAndTheSettingsURLOpenTheWindow) {
    startModuleHub();
    delegate->handleNotificationResponse({"details", "com.orvane.quillmoor.bagCheck", "com.orvane.quillmoor.bagCheck"});
    ASSERT_TRUE(testProbe(delegate).settingsWC());
    auto modules = modulesPane();
    ASSERT_TRUE(modules->openedModule());
    EXPECT_EQ(modules->openedModule()->id, "bagCheck");
    testProbe(delegate).settingsWC()->window()->close();
    delegate->openAutomationURLs({"quillmoor://settings"});
    pump();
    EXPECT_TRUE(testProbe(delegate).settingsWC()->window()->isVisible());
}

}  // namespace
}  // namespace ArmingTest
