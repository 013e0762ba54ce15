// The built-in panel's brightness on the simulated Mac: each call says what
// it could not do, a closed lid's offline panel above all.

#include "Quillmoor/Arming/InternalDisplayBrightness.h"

#include "Platform/DisplayServices/DisplayServices.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t panel = 1;  // the simulated Mac's built-in panel

void inject(const std::string& point, int times = -1) {
    ASSERT_EQ(Sim::Control::injectFailure(point, std::nullopt, times), Sim::Control::Result::done) << point;
}

void closeLid() { ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done); }

TEST(InternalDisplayBrightness, SettingTheBuiltInPanelSaysWhatThePanelGot) {
    struct Row {
        const char* name;
        std::function<void()> before;  // before the library is loaded
        float value;
        PanelBrightnessOutcome outcome;
        std::optional<float> readAfter;  // what a read of the panel then answers
    };
    const std::function<void()> nothing = [] {};
    const std::vector<Row> rows = {
        {"online", nothing, 0.3f, PanelBrightnessOutcome::set, 0.3f},
        {"offline with the lid closed", closeLid, 0.3f, PanelBrightnessOutcome::panelOffline, std::nullopt},
        {"library missing", [] { inject("displayServices.load"); }, 0.3f, PanelBrightnessOutcome::unavailable, std::nullopt},
        {"functions missing", [] { inject("displayServices.symbols"); }, 0.3f, PanelBrightnessOutcome::unavailable, std::nullopt},
        {"display list unreadable", [] { inject("displays.list"); }, 0.3f, PanelBrightnessOutcome::unavailable, std::nullopt},
        {"set refused", [] { inject("displayServices.set", 1); }, 0.3f, PanelBrightnessOutcome::failed, 0.75f},
        {"set answered but not taken", [] { inject("displayServices.ignore", 1); }, 0.3f, PanelBrightnessOutcome::failed, 0.75f},
        {"value out of range", nothing, 1.5f, PanelBrightnessOutcome::failed, 0.75f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        AppSupport::resetForTesting();
        DisplayServices::setCurrentBrightness(panel, 0.75f);
        row.before();
        InternalDisplayBrightnessController brightness;
        EXPECT_EQ(brightness.setBuiltInBrightness(row.value), row.outcome);
        EXPECT_EQ(brightness.readBuiltInBrightness(), row.readAfter);
        if (row.outcome != PanelBrightnessOutcome::set) {
            EXPECT_FLOAT_EQ(DisplayServices::currentBrightness(panel), 0.75f) << "the panel keeps its level";
        }
    }
}

TEST(InternalDisplayBrightness, AClosedLidsPanelIsOfflineUntilTheLidOpens) {
    TempHome home;
    AppSupport::resetForTesting();
    DisplayServices::setCurrentBrightness(panel, 0.6f);
    InternalDisplayBrightnessController brightness;
    const auto marker = InternalDisplayBrightnessController::recoveryFile();

    // Darkened while the lid was open, then closed: the level owed must wait.
    ASSERT_EQ(brightness.darken(), DarkenOutcome::darkened);
    closeLid();
    EXPECT_EQ(brightness.darken(), DarkenOutcome::panelOffline);
    EXPECT_EQ(brightness.restore("lid closed"), RestoreOutcome::deferredPanelOffline);
    EXPECT_EQ(brightness.setBuiltInBrightness(0.4f), PanelBrightnessOutcome::panelOffline);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FLOAT_EQ(DisplayServices::currentBrightness(panel), 0.0f);

    // The list is read at each call: the same controller acts once the lid opens.
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    EXPECT_EQ(brightness.restore("lid opened"), RestoreOutcome::restored);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_NEAR(DisplayServices::currentBrightness(panel), 0.6f, 0.001f);
    EXPECT_EQ(brightness.restore("again"), RestoreOutcome::nothingOwed);

    // Closed with nothing darkened: nothing to darken, and no marker left behind.
    closeLid();
    EXPECT_EQ(brightness.darken(), DarkenOutcome::panelOffline);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
