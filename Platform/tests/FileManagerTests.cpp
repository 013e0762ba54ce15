#include "Platform/FileManager/FileManager.h"
#include "Platform/Sim/SimState.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileManager, UserPlacesFollowTheXdgVariables) {
    TempHome home;
    EXPECT_EQ(FileManager::homeDirectory(), home.root() / "home");
    EXPECT_EQ(FileManager::userApplicationSupportDirectory(), home.root() / "home/.local/share");
    EXPECT_EQ(FileManager::userConfigDirectory(), home.root() / "home/.config");

    // Unset or relative XDG values fall back to the folders under HOME.
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(FileManager::userApplicationSupportDirectory(), home.root() / "home/.local/share");
    EXPECT_EQ(FileManager::userConfigDirectory(), home.root() / "home/.config");
}

TEST(FileManager, SystemPathsLiveInsideTheSimulatedMac) {
    TempHome home;
    EXPECT_EQ(FileManager::systemPath("/Library/Application Support/com.orvane.quillmoor.helper"),
              Sim::stateDirectory() / "root/Library/Application Support/com.orvane.quillmoor.helper");
    EXPECT_EQ(FileManager::systemPath("/usr/bin/pmset"), Sim::stateDirectory() / "root/usr/bin/pmset");
    EXPECT_EQ(FileManager::systemPath("relative"), std::filesystem::path("relative"));
}

TEST(FileManager, AtomicWriteReplacesTheFileAndKeepsItsMode) {
    TempHome home;
    const auto path = home.root() / "state";
    ASSERT_TRUE(FileManager::writeAtomically(path, "first", 0600));
    EXPECT_EQ(FileManager::readFile(path), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(FileManager::writeAtomically(path, std::string("sec\0ond", 7)));
    EXPECT_EQ(FileManager::readFile(path), std::string("sec\0ond", 7));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(home.root()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".state")) << entry.path();
}

TEST(FileManager, FailedWritesAndReadsReportAndLeaveTheOldFile) {
    TempHome home;
    EXPECT_FALSE(FileManager::writeAtomically(home.root() / "missing/folder/file", "x"));
    EXPECT_EQ(FileManager::readFile(home.root() / "absent"), std::nullopt);

    // A folder that cannot be written: here a file stands where it should be,
    // which stops root as well as everyone else.
    const auto blocked = home.root() / "blocked";
    ASSERT_TRUE(FileManager::writeAtomically(blocked, "old"));
    EXPECT_FALSE(FileManager::writeAtomically(blocked / "file", "new"));
    EXPECT_EQ(FileManager::readFile(blocked), "old");
}

TEST(FileManager, ReadsOnlyRegularFilesOfBoundedSize) {
    TempHome home;
    // A FIFO in a file's place would block the reader until a writer came.
    const auto fifo = home.root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(FileManager::readFile(fifo), std::nullopt);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(FileManager::readFile("/dev/zero"), std::nullopt);
    EXPECT_EQ(FileManager::readFile(home.root()), std::nullopt);  // a folder

    const auto big = home.root() / "big";
    ASSERT_TRUE(FileManager::writeAtomically(big, std::string(1001, 'x')));
    EXPECT_EQ(FileManager::readFile(big, 1000), std::nullopt);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(FileManager::readFile(big, 1001), std::string(1001, 'x'));

    // Through a symbolic link the target is read.
    std::filesystem::create_symlink(big, home.root() / "link");
    EXPECT_EQ(FileManager::readFile(home.root() / "link", 1001), std::string(1001, 'x'));
}

TEST(FileManager, AtomicWriteReplacesASymbolicLinkWithAFileOfTheGivenMode) {
    TempHome home;
    const auto target = home.root() / "elsewhere";
    ASSERT_TRUE(FileManager::writeAtomically(target, "target", 0644));
    ::chmod(target.c_str(), 0644);
    const auto path = home.root() / "state";
    std::filesystem::create_symlink(target, path);

    ASSERT_TRUE(FileManager::writeAtomically(path, "new", 0600));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FileManager::readFile(target), "target");  // the link's target is left alone
}

}  // namespace
