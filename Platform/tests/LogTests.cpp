/*
 * Renders log formats, writes entries through a logger and reads them back from the store file,
 * also when several processes write, when the store is unusable and when lines are half written. A
 * logger appends to the file at storePath, and readEntries turns its lines back into entries; a
 * full or foreign file ends up beside it as unified.1.log. The tests that touch the store create a
 * TempHome before anything else, so that each starts with a store of its own. Two of them build
 * store contents by hand and therefore depend on its layout.
 */
#include "Platform/Log/UnifiedLog.h"
#include "Platform/FileManager/FileManager.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(UnifiedLog, RendersArgumentsWithTheirPrivacy) {
    struct Case { const char* format; std::vector<Log::Arg> args; const char* text; };
    // The last row has fewer arguments than the format asks for: the second placeholder becomes
    // <missing> and nothing is read past the vector. The unsigned row is the largest 64-bit value,
    // which would print as -1 if it went through a signed type.
    const Case cases[] = {
        {"%{public}s", {std::string("kernel flag set")}, "kernel flag set"},
        {"peer %s", {std::string("secret")}, "peer <private>"},               // unmarked strings are private
        {"peer %{private}s", {std::string("secret")}, "peer <private>"},
        {"code %d", {std::int64_t{-536870212}}, "code -536870212"},           // numbers are public
        {"code %{private}d", {std::int64_t{5}}, "code <private>"},
        {"%{public}@ at %{public}lld%%", {std::string("ok"), std::int64_t{100}}, "ok at 100%"},
        {"%u", {std::uint64_t{18446744073709551615ull}}, "18446744073709551615"},
        {"%.2f s", {0.5}, "0.50 s"},
        {"0x%08x", {std::uint64_t{0xE0034100}}, "0xe0034100"},
        {"%{public}s and %{public}s", {std::string("one")}, "one and <missing>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::render(c.format, c.args), c.text) << c.format;
}

TEST(UnifiedLog, WritesEntriesWithSubsystemCategoryAndType) {
    TempHome home;
    const Log::Logger logger("com.orvane.quillmoor", "diagnostics");
    logger.log(Log::Type::defaultType, "first line\nsecond \\ line\r\n");
    logger.logf(Log::Type::error, "clear FAILED (IOReturn %{public}d) for %s", -536870212, "/private/path");
    logger.log(Log::Type::debug, "not kept without QUILLMOOR_LOG_DEBUG");

    const auto entries = Log::readEntries();
    // Three calls were made, but the debug entry is dropped at the logger, so it takes no place in
    // the store.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.orvane.quillmoor");
    EXPECT_EQ(entries[0].category, "diagnostics");
    EXPECT_EQ(entries[0].type, Log::Type::defaultType);
    EXPECT_EQ(entries[0].message, "first line\nsecond \\ line\r\n");  // escaped in the store, whole when read
    EXPECT_EQ(entries[0].pid, getpid());
    EXPECT_EQ(entries[1].type, Log::Type::error);
    // The number is marked public and shows; the path has no mark, so logf hides it just as render
    // does.
    EXPECT_EQ(entries[1].message, "clear FAILED (IOReturn -536870212) for <private>");
    EXPECT_FALSE(logger.isEnabled(Log::Type::debug));
    EXPECT_TRUE(logger.isEnabled(Log::Type::info));
}

TEST(UnifiedLog, AStoreThatCannotBeWrittenIsIgnored) {
    TempHome home;
    const auto blocked = home.root() / "blocked";
    // With a plain file where the store's folder should be, no store can be created below it.
    // Logging must still return normally.
    ASSERT_TRUE(FileManager::writeAtomically(blocked, "a file, not a folder"));
    ::setenv("QUILLMOOR_SIM_DIR", blocked.c_str(), 1);
    const Log::Logger logger("com.orvane.quillmoor", "test");
    logger.log(Log::Type::fault, "dropped");
    EXPECT_TRUE(Log::readEntries().empty());
}

// Processes writing at once into one store: every entry whole and kept, and
// the store moved aside exactly once when its entries fill it.
TEST(UnifiedLog, WritersInSeveralProcessesKeepWholeEntriesAndRotateOnce) {
    TempHome home;
    const Log::Logger logger("com.orvane.quillmoor", "test");
    const std::string padding(200, 'x');
    constexpr int processes = 3;
    constexpr int perProcess = 8000;  // about 6 MiB in all: one rotation
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The index is the first thing in each message, which lets the parent check order and
            // completeness per process. The child leaves with _exit so that it runs neither the
            // rest of the tests nor the exit handlers it inherited.
            for (int i = 0; i < perProcess; ++i) logger.logf(Log::Type::info, "entry %{public}d %{public}s", i, padding.c_str());
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The moved file holds the older entries, so it has to come first for each process's numbers
    // to rise from 0.
    auto entries = Log::readEntries(Log::storePath().parent_path() / "unified.1.log");
    const auto current = Log::readEntries();
    EXPECT_FALSE(entries.empty());
    EXPECT_FALSE(current.empty());
    entries.insert(entries.end(), current.begin(), current.end());
    // 3 processes times 8000 entries is 24000. A second rotation would replace the first moved
    // file and the total would fall short.
    ASSERT_EQ(entries.size(), std::size_t{processes * perProcess});
    std::map<int, int> nextOf;  // each process's entries in their order
    for (const auto& e : entries) {
        // The map starts a new process at 0, and each entry seen raises its number by one, so a
        // lost, doubled or reordered entry fails here.
        const std::string expected = "entry " + std::to_string(nextOf[e.pid]++) + " " + padding;
        ASSERT_EQ(e.message, expected) << "from " << e.pid;
    }
    EXPECT_EQ(nextOf.size(), std::size_t{processes});
}

// A reader meets lines whose bytes are still being copied: a range handed
// out whose line feed is not stored yet (NULs before the next line) and a
// line whose text is not all there (NULs within it).
TEST(UnifiedLog, ReadersSkipLinesStillBeingWritten) {
    TempHome home;
    const Log::Logger logger("com.orvane.quillmoor", "test");
    logger.log(Log::Type::defaultType, "first");
    const auto path = Log::storePath();
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::uint64_t reserved = 0;
    // The 8 bytes at offset 32 count the record bytes handed out so far, and records start at
    // offset 64. The next free byte is therefore at 64 + reserved.
    ASSERT_EQ(::pread(fd, &reserved, sizeof reserved, 32), 8);
    const std::string pending("\0\0\0\0", 4);
    const std::string whole = "1.5 42 default com.orvane.quillmoor:test second\n";
    const std::string partial = std::string("1.5 42 def") + std::string(6, '\0') + "\n";
    const std::string added = pending + whole + partial;
    ASSERT_EQ(::pwrite(fd, added.data(), added.size(), static_cast<off_t>(64 + reserved)), static_cast<ssize_t>(added.size()));
    reserved += added.size();
    // Raising the count is what makes the added bytes part of the store. Without it "third" would
    // be written over them.
    ASSERT_EQ(::pwrite(fd, &reserved, sizeof reserved, 32), 8);
    ::close(fd);
    logger.log(Log::Type::defaultType, "third");

    std::vector<std::string> messages;
    for (const auto& e : Log::readEntries()) messages.push_back(e.message);
    // The NULs before "second" must not cost that line, and the line cut off at "def" must not
    // take "third" with it.
    EXPECT_EQ(messages, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(UnifiedLog, AFileThatIsNoStoreIsMovedAside) {
    TempHome home;
    const auto path = Log::storePath();
    const std::string older = "1.5 42 default com.orvane.quillmoor:test a line of an older store\n";
    ASSERT_TRUE(FileManager::writeAtomically(path, older));
    const Log::Logger logger("com.orvane.quillmoor", "test");
    // The explicit length is needed because a plain C string would end at the first NUL. It is 18,
    // so the literal's closing NUL is part of the message as well.
    logger.log(Log::Type::defaultType, std::string_view("with a NUL\0inside", 18));
    const auto entries = Log::readEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, std::string_view("with a NUL\0inside", 18));
    EXPECT_EQ(FileManager::readFile(path.parent_path() / "unified.1.log"), older);
}

}  // namespace
