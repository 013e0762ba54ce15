// The status item and menu on the arming core: arm from the menu, close the
// lid (the Mac stays awake), open it (the one-close session ends).

#include <QAction>
#include <QMenu>

#include "Quillmoor/App/tests/StatusItemFixture.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

namespace {

class StatusItemWiring : public ArmingTest::StatusItemFixture<ArmingTest::StartedCoreFixture> {
public:
    std::vector<std::string> openMenu() {
        QMenu& menu = *delegate->statusItem()->menu();
        delegate->rebuildStatusMenu(menu, "attached");
        return describeMenu(menu);
    }
    void choose(const std::string& title) {
        for (QAction* action : delegate->statusItem()->menu()->actions()) {
            if (action->text().toStdString() == title) {
                action->trigger();
                pump();
                return;
            }
        }
        FAIL() << "no row " << title;
    }
    static bool has(const std::vector<std::string>& rows, const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    }
};

TEST_F(StatusItemWiring, ArmFromTheMenuThenCloseAndOpenTheLid) {
    auto rows = openMenu();
    ASSERT_TRUE(has(rows, "Arm for Next Close")) << ::testing::PrintToString(rows);
    const std::string disarmedLabel = delegate->statusItem()->accessibilityLabel();

    choose("Arm for Next Close");
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_TRUE(flagSet());
    EXPECT_NE(delegate->statusItem()->accessibilityLabel(), disarmedLabel);
    rows = openMenu();
    EXPECT_FALSE(has(rows, "Arm for Next Close")) << ::testing::PrintToString(rows);

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    pump();
    EXPECT_EQ(machine().phase, Sim::PowerPhase::awake);
    EXPECT_TRUE(delegate->isArmed());

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    pump();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(delegate->statusItem()->accessibilityLabel(), disarmedLabel);
}

TEST_F(StatusItemWiring, QuickToggleArmsForOneCloseAndDisarms) {
    delegate->quickToggleArmed();
    pump();
    EXPECT_TRUE(delegate->isArmed());
    EXPECT_EQ(testProbe(delegate).armSessionMode(), ArmSessionMode::oneClose);
    delegate->quickToggleArmed();
    pump();
    EXPECT_FALSE(delegate->isArmed());
    EXPECT_FALSE(flagSet());
}

// A lid-sleep restore that waits shows the warning, whatever armed the
// session: never the Caps Lock colour of the session that ended, nor of one
// armed again while the restore still waits.
TEST_F(StatusItemWiring, AWaitingRestoreShowsTheWarningNotTheCapsLockColour) {
    auto image = [&] { return *delegate->statusItem()->button()->image(); };
    delegate->installModuleHub();
    const auto caps = runtime<CapsLockRuntime>();
    ASSERT_TRUE(caps);
    arm();
    caps->capsLockArmingChanged(true);  // Caps Lock on takes the session over
    ASSERT_TRUE(delegate->isArmed());
    EXPECT_FALSE(image().isTemplate);  // the coloured mark

    inject("lidSleep.clear");
    disarm();
    ASSERT_TRUE(delegate->kernelRestoreOwed());
    EXPECT_TRUE(image().isTemplate);
    EXPECT_EQ(delegate->statusItem()->accessibilityLabel(), "Quillmoor could not restore lid sleep");

    // Armed again by Caps Lock while the restore still waits.
    Sim::Control::clearFailures();
    arm();
    caps->capsLockArmingChanged(true);
    if (delegate->kernelRestoreOwed()) {
        EXPECT_TRUE(image().isTemplate);
        EXPECT_EQ(delegate->statusItem()->accessibilityLabel(), "Quillmoor could not restore lid sleep");
    }
}

}  // namespace
