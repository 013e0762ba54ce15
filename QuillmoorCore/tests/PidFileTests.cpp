#include "QuillmoorCore/PidFile.h"

#include "CoreTestSupport.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Foundation/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(PidFile, ParsesThePidLineAndThePath) {
    struct Case { std::string text; std::optional<PidFileRecord> record; };
    const Case cases[] = {
        {"812\n/Applications/Quillmoor.app/Contents/MacOS/Quillmoor", PidFileRecord{812, "/Applications/Quillmoor.app/Contents/MacOS/Quillmoor"}},
        {"812", PidFileRecord{812, ""}},                              // the pid line alone
        {"  812 \t\n  /path  \n", PidFileRecord{812, "/path"}},       // white space and a trailing line feed
        {"\xC2\xA0" "812\xE2\x80\xA8\n/p", PidFileRecord{812, "/p"}},  // Unicode white space too
        {"812\r\n/p", PidFileRecord{812, "/p"}},
        {"+812\n/p", PidFileRecord{812, "/p"}},
        {"2147483647\n", PidFileRecord{2147483647, ""}},
        {"812\n/a\n/b\n", PidFileRecord{812, "/a\n/b"}},               // later lines stay in the path
        {"812\n", PidFileRecord{812, ""}},
        {"0\n/p", std::nullopt},
        {"-5\n/p", std::nullopt},
        {"81a2\n/p", std::nullopt},
        {"\n/p", std::nullopt},
        {"", std::nullopt},
        {"2147483648\n/p", std::nullopt},                              // beyond 32 bits
        {"99999999999999999999\n/p", std::nullopt},
        {"+\n/p", std::nullopt},
        {"812 4312\n/p", PidFileRecord{812, "/p", 4312}},             // the start time beside the pid
        {"812 18446744073709551615\n/p", PidFileRecord{812, "/p", UINT64_MAX}},
        {"812 18446744073709551616\n/p", std::nullopt},
        {"812 43x2\n/p", std::nullopt},
        {"812 -4312\n/p", std::nullopt},
        {"812 4312 7\n/p", std::nullopt},
        {"812  4312\n/p", std::nullopt},
        {"8 12x\n/p", std::nullopt},
        {"\xEF\xBC\x98\n/p", std::nullopt},                            // a full-width digit is not a digit
    };
    for (const auto& c : cases) EXPECT_EQ(PidFile::parse(c.text), c.record) << c.text;
}

TEST(PidFile, WritesReadsAndRemovesTheFile) {
    CoreTestHome home;
    EXPECT_EQ(PidFile::url(), AppSupport::directory() / "quillmoor.pid");
    EXPECT_EQ(PidFile::read(), std::nullopt);
    PidFile::remove();  // nothing there: nothing happens

    EXPECT_TRUE(PidFile::write(812, "/Applications/Quillmoor.app/Contents/MacOS/Quillmoor"));
    EXPECT_EQ(FileManager::readFile(PidFile::url()), "812\n/Applications/Quillmoor.app/Contents/MacOS/Quillmoor");
    EXPECT_EQ(PidFile::read(), (PidFileRecord{812, "/Applications/Quillmoor.app/Contents/MacOS/Quillmoor"}));
    EXPECT_TRUE(PidFile::write(813, ""));
    EXPECT_EQ(PidFile::read(), (PidFileRecord{813, ""}));
    EXPECT_TRUE(PidFile::write(814, "/p", 4312));
    EXPECT_EQ(FileManager::readFile(PidFile::url()), "814 4312\n/p");
    EXPECT_EQ(PidFile::read(), (PidFileRecord{814, "/p", 4312}));
    EXPECT_TRUE(PidFile::writeOwn("/p"));
    EXPECT_EQ(PidFile::read(), (PidFileRecord{getpid(), "/p", Foundation::processStartTime(getpid())}));
    PidFile::remove();
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
}

TEST(PidFile, DamagedFilesReadAsNoRecord) {
    CoreTestHome home;
    for (const std::string& damaged : {std::string(""), std::string("81"), std::string("\xff\xfe" "812\n/p"),
                                      std::string("812\n/p\xc3"), std::string(10000, '9'), std::string("\0\0\0", 3)}) {
        ASSERT_TRUE(FileManager::writeAtomically(PidFile::url(), damaged));
        const auto record = PidFile::read();
        if (damaged == "81") {
            EXPECT_EQ(record, (PidFileRecord{81, ""}));  // cut short but still a pid
        } else {
            EXPECT_EQ(record, std::nullopt) << damaged.substr(0, 20);
        }
    }
    std::filesystem::remove(PidFile::url());
    std::filesystem::create_directory(PidFile::url());  // a folder where the file should be
    EXPECT_EQ(PidFile::read(), std::nullopt);
    EXPECT_FALSE(PidFile::write(1, "/p"));  // fails, and says so
    PidFile::remove();

    // Neither a FIFO (which would hang the launch) nor a huge file is read.
    std::filesystem::remove(PidFile::url());
    ASSERT_EQ(::mkfifo(PidFile::url().c_str(), 0600), 0);
    EXPECT_EQ(PidFile::read(), std::nullopt);
    PidFile::remove();
    ASSERT_TRUE(FileManager::writeAtomically(PidFile::url(), "812\n/" + std::string(70000, 'p')));
    EXPECT_EQ(PidFile::read(), std::nullopt);
}

// A copy of the helper program at <folder>/Quillmoor, started and waiting.
struct RunningCopy {
    std::filesystem::path executable;
    Child child;
};

RunningCopy startCopy(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto executable = folder / "Quillmoor";
    std::filesystem::copy_file(testHelperProgram(), executable, std::filesystem::copy_options::overwrite_existing);
    RunningCopy copy{executable, spawnProgram(executable, {"sleep"})};
    copy.child.readLine();  // "ready": the process runs its own image now
    return copy;
}

TEST(PidFile, LiveInstanceCheckTellsTheApplicationFromOtherProcesses) {
    CoreTestHome home;
    auto app = startCopy(home.root() / "Quillmoor.app/Contents/MacOS");
    ASSERT_GT(app.child.pid, 0);
    const std::string path = app.executable.string();

    EXPECT_TRUE(PidFile::isLiveQuillmoor({app.child.pid, path}));
    EXPECT_TRUE(PidFile::isLiveQuillmoor({app.child.pid, ""}));  // no recorded path: the name decides
    EXPECT_FALSE(PidFile::isLiveQuillmoor({app.child.pid, path + "x"}));
    // A reused pid: a live process that runs another executable.
    EXPECT_FALSE(PidFile::isLiveQuillmoor({getpid(), path}));
    EXPECT_FALSE(PidFile::isLiveQuillmoor({getpid(), ""}));

    // The executable replaced on disk while it runs (an update): still the
    // live application, though the kernel now reports "<path> (deleted)".
    const auto replacement = app.executable.parent_path() / "Quillmoor.new";
    std::filesystem::copy_file(testHelperProgram(), replacement);
    std::filesystem::rename(replacement, app.executable);
    EXPECT_TRUE(PidFile::isLiveQuillmoor({app.child.pid, path}));
    EXPECT_TRUE(PidFile::isLiveQuillmoor({app.child.pid, ""}));

    // A dead pid.
    const pid_t dead = app.child.pid;
    app.child.kill();
    EXPECT_FALSE(PidFile::isLiveQuillmoor({dead, path}));
    EXPECT_FALSE(PidFile::isLiveQuillmoor({dead, ""}));
}

TEST(PidFile, LiveInstanceCheckComparesPathsAsCanonicalUnicode) {
    CoreTestHome home;
    auto app = startCopy(home.root() / "Caf\xC3\xA9" / "MacOS");  // é precomposed on disk
    ASSERT_GT(app.child.pid, 0);
    const std::string decomposed = (home.root() / "Cafe\xCC\x81" / "MacOS" / "Quillmoor").string();
    EXPECT_TRUE(PidFile::isLiveQuillmoor({app.child.pid, decomposed}));
    const std::string otherCase = (home.root() / "CAF\xC3\x89" / "MacOS" / "Quillmoor").string();
    EXPECT_FALSE(PidFile::isLiveQuillmoor({app.child.pid, otherCase}));  // no case folding
}

// The application as it really runs: not dumpable, so that another process
// of its user (the watchdog, a second launch) cannot read its executable
// link, and with its pid file written by itself.
TEST(PidFile, LiveInstanceCheckNeedsNothingTheApplicationHides) {
    CoreTestHome home;
    const auto folder = home.root() / "Quillmoor.app/Contents/MacOS";
    std::filesystem::create_directories(folder);
    const auto executable = folder / "Quillmoor";
    std::filesystem::copy_file(testHelperProgram(), executable);
    Child app = spawnProgram(executable, {"app"});
    ASSERT_EQ(app.readLine(), "ready");
    const auto record = PidFile::read();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->pid, app.pid);
    ASSERT_TRUE(record->startTime);
    EXPECT_EQ(record->executablePath, executable.string());

    struct Case { const char* what; PidFileRecord record; bool live; };
    const Case cases[] = {
        {"its own record", *record, true},
        {"another process that reuses the pid", {app.pid, record->executablePath, *record->startTime + 1}, false},
        {"a file from an earlier boot naming a process of another program",
         {app.pid, (folder / "Other").string(), *record->startTime}, false},
        {"an older version's record without a start time", {app.pid, record->executablePath}, true},
        {"an older record without a path", {app.pid, ""}, true},
        {"an older record of another program", {app.pid, (folder / "Other").string()}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(PidFile::isLiveQuillmoor(c.record), c.live) << c.what;

    // Killed and not yet reaped: a zombie runs nothing.
    ASSERT_EQ(::kill(app.pid, SIGKILL), 0);
    for (int i = 0; i < 500 && Foundation::processStartTime(app.pid); ++i) ::usleep(2000);
    EXPECT_FALSE(PidFile::isLiveQuillmoor(*record));
    EXPECT_FALSE(PidFile::isLiveQuillmoor({app.pid, record->executablePath}));
}

}  // namespace
