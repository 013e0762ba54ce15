// Which program a process runs: this one, another, one whose file was
// removed while it runs, and one that is gone.

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ExecutablePath, OfThisAndOtherProcesses) {
    const auto own = Foundation::executablePath();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->filename(), "Platform_tests");
    EXPECT_TRUE(own->is_absolute());

    // A program whose file is removed while it runs keeps its path.
    TempHome home;
    const auto copy = home.root() / "sleeper";
    std::filesystem::copy_file("/bin/sleep", copy);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(copy.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    for (int i = 0; i < 500 && Foundation::executablePath(child) != copy; ++i) ::usleep(2000);
    EXPECT_EQ(Foundation::executablePath(child), copy);
    std::filesystem::remove(copy);
    EXPECT_EQ(Foundation::executablePath(child), copy);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(Foundation::executablePath(child), std::nullopt) << "gone";
    EXPECT_EQ(Foundation::executablePath(0), std::nullopt);
    EXPECT_EQ(Foundation::executablePath(-1), std::nullopt);
}

}  // namespace
