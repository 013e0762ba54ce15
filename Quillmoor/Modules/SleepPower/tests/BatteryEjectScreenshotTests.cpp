// Renders Battery Budget's and Eject on Sleep's settings sentences as the
// settings window shows them, and their walkthrough pictures on one sheet,
// as PNG files in <build>/screenshots (docs/screenshots holds copies).

#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Arming/Shared/tests/SentencePageShot.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudget.h"
#include "Quillmoor/Modules/SleepPower/BatteryBudget/BatteryBudgetArt.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleep.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepArt.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>

namespace {

using ScreenshotSupport::countNear;
using ScreenshotSupport::outputDirectory;
using ScreenshotSupport::pump;

class BatteryEjectScreenshots : public ScreenshotSupport::SentencePageScreenshots {};

TEST_F(BatteryEjectScreenshots, TheSettingsSentences) {
    defaults->set(BatteryBudgetRuntime::percentKey, std::int64_t{20});
    auto budget = batteryBudgetSentence(*defaults);
    EXPECT_NE(budget->plainText().find("20%"), std::string::npos) << budget->plainText();
    const QImage budgetImage = shoot(budget, "settings-battery-budget");
    EXPECT_GT(countNear(budgetImage, Quill::Color::s2.toQColor()), 200);

    defaults->set(EjectOnSleepRuntime::remountsKey, false);
    auto eject = ejectOnSleepSentence(*defaults);
    EXPECT_NE(eject->plainText().find("stay ejected"), std::string::npos) << eject->plainText();
    const QImage ejectImage = shoot(eject, "settings-eject-on-sleep");
    EXPECT_GT(countNear(ejectImage, Quill::Color::s2.toQColor()), 200);
}

// A module a row: the still picture first, then frames of the animation.
TEST_F(BatteryEjectScreenshots, WalkthroughPages) {
    ScreenshotSupport::saveWalkthroughSheet(
        {
            {{batteryBudgetIllustration, {0.5, 2.5, 4.5, 6.5, 8.0}}},
            {{EjectOnSleepArt::paintAsleepScene, {1.0, 2.5, 4.0}}, {EjectOnSleepArt::paintWakeScene, {1.0, 3.0}}},
        },
        "walkthrough-battery-budget-eject-on-sleep.png");
}

}  // namespace
