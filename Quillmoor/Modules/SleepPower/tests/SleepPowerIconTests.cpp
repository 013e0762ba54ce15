// The helper-backed power modules' cards show their own icons.

#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/SleepPower/SleepMeansSleep/SleepMeansSleepIcon.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedIcon.h"

#include <gtest/gtest.h>

namespace {

TEST(SleepPowerIcons, TheCatalogCardsCarryTheirThirtyTwoSquareIcons) {
    struct Case {
        const char* id;
        const PixelGlyph& icon;
    };
    for (const Case& c : {Case{"sleepMeansSleep", sleepMeansSleepIcon()}, Case{"stayOffWhenOpened", stayOffWhenOpenedIcon()}}) {
        SCOPED_TRACE(c.id);
        const QuillModule* found = nullptr;
        for (const auto& m : ModuleCatalog::shared().modules)
            if (m.id == c.id) found = &m;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->icon, c.icon);
        EXPECT_EQ(c.icon.width(), 32);
        EXPECT_EQ(c.icon.height(), 32);
        for (const auto& row : c.icon.rows()) EXPECT_EQ(row.size(), 32u);
    }
}

}  // namespace
