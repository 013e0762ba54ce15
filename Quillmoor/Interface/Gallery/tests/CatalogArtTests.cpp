/*
 * Compares the shared catalog with the art tables, then paints the walkthrough pages of nine named
 * modules and checks picture size and coverage.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(CatalogArt, GroupsCarryTheirGlyphsAndDesignedModulesTheirPictures) {
    const auto& catalog = ModuleCatalog::shared();
    for (const auto& group : catalog.groups) {
        EXPECT_EQ(group.glyph, ModuleArt::groupGlyph(group.id)) << group.name;
        EXPECT_EQ(group.glyph.width(), 16);
    }
    // Modules without art skip the comparison, so a picture that went missing would pass
    // unnoticed; the count of 12 catches that.
    int designed = 0;
    for (const auto& module : catalog.modules) {
        if (const PixelGlyph* art = ModuleArt::glyph(module.id)) {
            EXPECT_EQ(module.icon, *art) << module.id;
            ++designed;
        }
    }
    EXPECT_EQ(designed, 12);
    for (const char* id : {"keepAwake", "finishWork", "finishJobs", "bagCheck", "lowPowerWhileClosed", "agentStatus",
                           "agentScreen", "agentNotifications", "alwaysOnAtHome"}) {
        auto module = ModuleCatalog::module(id);
        ASSERT_TRUE(module) << id;
        EXPECT_EQ(module->icon.width(), 32) << id;
        for (const auto& page : module->walkthrough) {
            // nullopt asks for the still picture, 1.3 for an animated moment. Of its 7776 pixels
            // more than 500 must be non-zero, so a blank scene fails.
            auto still = page.paint(std::nullopt);
            ASSERT_EQ(still.size(), 108u * 72u) << id;
            EXPECT_GT(std::count_if(still.begin(), still.end(), [](std::uint32_t p) { return p != 0; }), 500) << id << " " << page.title;
            EXPECT_EQ(page.paint(1.3).size(), 108u * 72u) << id;
        }
    }
}
