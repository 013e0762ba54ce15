// The application started with a library put into it by the dynamic loader
// starts itself again without it, and then runs as usual.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Quillmoor/App/tests/RealAppTest.h"

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

class InjectionEndToEnd : public RealAppTest {};

TEST_F(InjectionEndToEnd, TheApplicationShedsAPreloadedLibraryAndStillLaunches) {
    const auto library = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/test-tools/quillmoor-inject.so";
    ASSERT_TRUE(std::filesystem::exists(library));
    const auto log = root_ / "injected.log";
    setenv("LD_PRELOAD", library.c_str(), 1);
    setenv("QUILLMOOR_INJECTED_LOG", log.c_str(), 1);
    const pid_t app = launch();
    unsetenv("LD_PRELOAD");
    unsetenv("QUILLMOOR_INJECTED_LOG");

    const std::string proc = "/proc/" + std::to_string(app);
    // The library ran once, before the program could look; the process that
    // goes on runs without it.
    EXPECT_TRUE(eventually([&] { return fileText(log) == std::to_string(app) + "\n"; })) << fileText(log);
    EXPECT_TRUE(eventually([&] {
        const auto maps = fileText(proc + "/maps");
        return !maps.empty() && maps.find("quillmoor-inject") == std::string::npos &&
               fileText(proc + "/environ").find("LD_PRELOAD=") == std::string::npos;
    }));
    EXPECT_TRUE(eventually([&] {
        const auto record = PidFile::read();
        return record && record->pid == app;
    }));
    EXPECT_EQ(fileText(log), std::to_string(app) + "\n");
}
