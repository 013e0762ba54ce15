// The real program writes the user modules' kit at launch, and the kit's
// wrapper runs the tool that ships in the bundle.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quillmoor/App/tests/RealAppTest.h"

namespace fs = std::filesystem;

namespace {

class ModuleKitLaunch : public RealAppTest {};

TEST_F(ModuleKitLaunch, TheFirstLaunchWritesAKitWhoseWrapperRunsTheTool) {
    const fs::path kit = root_ / "data" / "Quillmoor" / "Modules";
    const std::string marker = "3 " + fs::weakly_canonical(QUILLMOOR_BUNDLE_DIR).string();
    auto markerText = [&] {
        std::ifstream in(kit / ".kit-version", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    launch();
    ASSERT_TRUE(eventually([&] { return markerText() == marker; })) << markerText();

    for (const char* file : {"AGENTS.md", "CLAUDE.md", "README.txt", "sdk/reference.md", "sdk/icon-style.md",
                             "sdk/module.schema.json", "sdk/template/module.json", "sdk/template/icon.txt"})
        EXPECT_TRUE(fs::is_regular_file(kit / file)) << file;
    const fs::path wrapper = kit / "sdk/bin/quillmoor-module";
    struct stat info {};
    ASSERT_EQ(stat(wrapper.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    const auto [status, output] = runCommand("'" + wrapper.string() + "' new render-watch");
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(fs::is_regular_file(kit / "modules/render-watch/module.json")) << output;

    // The running application notices the new folder and reports on it.
    const fs::path statusFile = kit / "modules/render-watch/.status.json";
    EXPECT_TRUE(eventually([&] { return fs::exists(statusFile); }, std::chrono::seconds(3)));
}

}  // namespace
