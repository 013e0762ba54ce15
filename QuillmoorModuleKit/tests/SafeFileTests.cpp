/*
 * Checks on a real file system how SafeFile reads and writes when a path is not the plain file it
 * seems to be. Each test builds its files in its own TempDir and compares the reported status,
 * size and contents. ModuleCheck::fileProblem is run on the same paths, to tie its messages to the
 * same limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace {

namespace fs = std::filesystem;
using Status = SafeFile::Read::Status;

TEST(SafeFile, BoundedReadsRefuseWhatIsNotAPlainFileWithinTheLimit) {
    TempDir dir;
    writeFile(dir / "small", "12345");
    writeFile(dir / "exact", "1234567890");
    writeFile(dir / "over", "12345678901");
    fs::create_symlink(dir / "small", dir / "link");
    fs::create_directory(dir / "folder");
    // A blocking open of a FIFO for reading waits for a writer, and there is none here, so a
    // reader that opened it that way would hang the test.
    mkfifo((dir / "pipe").c_str(), 0600);

    struct Case {
        const char* name;
        std::string path;
        Status status;
        int64_t size;
    };
    // The limit is inclusive: 10 bytes pass and 11 do not. The link is refused although its target
    // would be accepted. The /proc entry needs Linux, and its expected size of 11 is the limit
    // plus one, not the length of its contents.
    const std::vector<Case> cases{
        {"small", (dir / "small").string(), Status::ok, 5},
        {"exact", (dir / "exact").string(), Status::ok, 10},
        {"over", (dir / "over").string(), Status::tooLarge, 11},
        {"link", (dir / "link").string(), Status::notRegular, 0},
        {"folder", (dir / "folder").string(), Status::notRegular, 0},
        {"pipe", (dir / "pipe").string(), Status::notRegular, 0},
        {"missing", (dir / "missing").string(), Status::unreadable, 0},
        // Its size reads 0 but it holds more: the limit holds all the same.
        {"sizeLies", "/proc/self/status", Status::tooLarge, 11},
    };
    for (const auto& c : cases) {
        SafeFile::Read r = SafeFile::readBounded(c.path, 10);
        EXPECT_EQ(r.status, c.status) << c.name;
        // For these two statuses the size in the table is not compared.
        if (c.status != Status::unreadable && c.status != Status::notRegular) {
            EXPECT_EQ(r.size, c.size) << c.name;
        }
    }
    EXPECT_EQ(SafeFile::readBounded((dir / "small").string(), 10).bytes, "12345");

    EXPECT_EQ(ModuleCheck::fileProblem((dir / "link").string(), 10), "is not a regular file.");
    EXPECT_EQ(ModuleCheck::fileProblem((dir / "over").string(), 10), "is 11 bytes; the limit is 10.");
    EXPECT_EQ(ModuleCheck::fileProblem((dir / "exact").string(), 10), std::nullopt);
    // A missing file is no problem to fileProblem, although readBounded calls it unreadable, so
    // nullopt does not prove that the file exists.
    EXPECT_EQ(ModuleCheck::fileProblem((dir / "missing").string(), 10), std::nullopt);
}

TEST(SafeFile, AtomicWriteReplacesALinkInsteadOfFollowingIt) {
    TempDir dir;
    writeFile(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "name");
    std::string error;
    ASSERT_TRUE(SafeFile::writeAtomic((dir / "name").string(), "new", 0644, &error)) << error;
    EXPECT_EQ(readFile(dir / "target"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir / "name"));
    EXPECT_EQ(readFile(dir / "name"), "new");
    // Just "target" and "name" may remain.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 2);  // no temporary file left behind

    // The parent folder does not exist; the write must fail with a message and not create it.
    EXPECT_FALSE(SafeFile::writeAtomic((dir / "no-such-folder/x").string(), "x", 0644, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
