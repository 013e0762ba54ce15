#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/UserModules/CustomModuleRegistry.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CustomModuleRegistryStart, WritesTheKitWithTheBuiltInIconsOnce) {
    TempHome home;
    const fs::path kit = home.root() / "Modules";
    CustomModuleRegistry registry(kit);
    registry.start("/Applications/Quillmoor.app");

    EXPECT_TRUE(fs::is_directory(kit / "modules"));
    EXPECT_EQ(readText(kit / ".kit-version"), "3 /Applications/Quillmoor.app");
    for (const char* file : {"AGENTS.md", "CLAUDE.md", "README.txt", "sdk/reference.md", "sdk/icon-style.md",
                             "sdk/module.schema.json", "sdk/template/module.json", "sdk/template/icon.txt"})
        EXPECT_TRUE(fs::is_regular_file(kit / file)) << file;
    EXPECT_NE(readText(kit / "sdk/bin/quillmoor-module").find("/Applications/Quillmoor.app/Contents/Helpers/quillmoor-module"),
              std::string::npos);

    // The reference drawings are the catalog's 32 by 32 icons, and every
    // example borrows a built-in icon.
    const auto sprites = CustomModuleRegistry::builtInReferenceSprites();
    ASSERT_FALSE(sprites.empty());
    for (const auto& sprite : sprites) {
        ASSERT_EQ(sprite.rows.size(), 32u) << sprite.id;
        for (const auto& row : sprite.rows) EXPECT_EQ(row.size(), 32u) << sprite.id;
    }
    EXPECT_TRUE(fs::is_regular_file(kit / "sdk/reference-sprites" / (sprites.front().id + ".txt")));
    // Each example borrows its built-in module's icon, when that module has one.
    const std::pair<const char*, const char*> examples[] = {
        {"night-render", "keepAwake"}, {"short-sessions", "timeLimit"}, {"desk-mode", "agentScreen"}};
    for (const auto& [example, from] : examples) {
        const auto module = ModuleCatalog::module(from);
        ASSERT_TRUE(module) << from;
        const fs::path icon = kit / "sdk/examples" / example / "icon.txt";
        if (module->icon.rows().empty()) {
            EXPECT_FALSE(fs::exists(icon)) << example;
            continue;
        }
        std::string rows;
        for (const auto& row : module->icon.rows()) rows += row + "\n";
        EXPECT_EQ(readText(icon), rows) << example;
    }

    // A second start in the same run does not write again.
    fs::remove(kit / "AGENTS.md");
    fs::remove(kit / ".kit-version");
    registry.start("/Applications/Quillmoor.app");
    EXPECT_TRUE(registry.isStarted());
    EXPECT_FALSE(fs::exists(kit / "AGENTS.md"));
}

}  // namespace
