#include "Quillmoor/Gallery/Art/ModuleArt.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

#include <gtest/gtest.h>

TEST(CatalogArt, GroupsCarryTheirGlyphsAndDesignedModulesTheirPictures) {
    const auto& catalog = ModuleCatalog::shared();
    for (const auto& group : catalog.groups) {
        EXPECT_EQ(group.glyph, ModuleArt::groupGlyph(group.id)) << group.name;
        EXPECT_EQ(group.glyph.width(), 16);
    }
    int designed = 0;
    for (const auto& module : catalog.modules) {
        if (const PixelGlyph* art = ModuleArt::glyph(module.id)) {
            EXPECT_EQ(module.icon, *art) << module.id;
            ++designed;
        }
        EXPECT_GT(module.icon.height(), 0) << module.id << " has no icon";
    }
    EXPECT_EQ(designed, 12);
}
