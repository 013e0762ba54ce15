// Background update checks: at most once an hour across launches, only with
// automatic checks on, and a stored date in the future counts as due.

#include "Platform/SoftwareUpdate/SoftwareUpdate.h"
#include "Quillmoor/Interface/Settings/tests/SettingsTestSupport.h"

namespace SettingsTest {
namespace {

using BackgroundUpdateChecks = Fixture;

size_t backgroundChecks() {
    size_t n = 0;
    for (const auto& line : SoftwareUpdate::recordedChecks()) n += line.rfind("background check", 0) == 0;
    return n;
}

TEST_F(BackgroundUpdateChecks, ArmingTwiceInAnHourChecksOnceAndAgainAfterTheHour) {
    UpdaterController updater;
    updater.start();
    updater.checkInBackgroundIfDue();
    updater.checkInBackgroundIfDue();
    EXPECT_EQ(backgroundChecks(), 1u);
    loop->advance(3601);
    updater.checkInBackgroundIfDue();
    EXPECT_EQ(backgroundChecks(), 2u);
}

TEST_F(BackgroundUpdateChecks, WithAutomaticChecksOffNothingIsAskedAndTheDateStays) {
    UpdaterController updater;
    updater.controller().setAutomaticallyChecksForUpdates(false);
    updater.checkInBackgroundIfDue();
    EXPECT_EQ(backgroundChecks(), 0u);
    EXPECT_FALSE(prefs()->objectForKey(UpdaterController::lastBackgroundCheckKey));
}

TEST_F(BackgroundUpdateChecks, ADateInTheFutureDoesNotHoldChecksBack) {
    prefs()->set(UpdaterController::lastBackgroundCheckKey, Time::now() + 86400.0 * 30);
    UpdaterController updater;
    updater.checkInBackgroundIfDue();
    EXPECT_EQ(backgroundChecks(), 1u);
}

}  // namespace
}  // namespace SettingsTest
