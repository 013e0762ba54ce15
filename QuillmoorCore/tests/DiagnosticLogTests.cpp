#include "QuillmoorCore/DiagnosticLog.h"

#include "CoreTestSupport.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Log/UnifiedLog.h"
#include "Platform/Time/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string fileText(const std::filesystem::path& path) { return FileManager::readFile(path).value_or(""); }

std::uintmax_t sizeOf(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(DiagnosticLog, WritesTimeStampedLinesAndTheUnifiedLogEntry) {
    CoreTestHome home;
    Dispatch::TestLoop loop;  // virtual clock: 2023-11-14T22:13:20Z
    loop.advance(0.25);
    DiagnosticLog::log("launch: started");
    DiagnosticLog::log("two\nphysical lines");
    DiagnosticLog::log(std::string("cut at\0 the NUL", 15));
    DiagnosticLog::log("next entry");
    loop.advance(0.8);  // into the next second
    DiagnosticLog::log("a second later");
    EXPECT_EQ(fileText(DiagnosticLog::logFile()),
              "[2023-11-14T22:13:20.250Z] launch: started\n"
              "[2023-11-14T22:13:20.250Z] two\nphysical lines\n"
              "[2023-11-14T22:13:20.250Z] cut at\n"  // the line still ends, so the next one stands alone
              "[2023-11-14T22:13:20.250Z] next entry\n"
              "[2023-11-14T22:13:21.050Z] a second later\n");
    const auto entries = Log::readEntries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].message, "launch: started");  // no time stamp in the unified log
    EXPECT_EQ(entries[0].subsystem, "com.orvane.quillmoor");
    EXPECT_EQ(entries[0].category, "diagnostics");
    EXPECT_EQ(entries[1].message, "two\nphysical lines");

    const auto folder = AppSupport::directory();
    EXPECT_EQ(folder, home.root() / "home/.local/share/Quillmoor");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The writer formats a second's text once and the milliseconds by hand; on
// every date it must give the formatter's text. The order matters: a second
// seen before, a new one, a return to an older one, rounding that carries
// into the next second, dates before 1970 and outside four-digit years.
TEST(DiagnosticLog, StampsEveryLineAsTheDateFormatterDoes) {
    const double base = 1'700'000'000.0;  // 2023-11-14T22:13:20Z
    const double dates[] = {
        base + 0.25, base + 0.999, base + 0.0004, base + 1.5, base + 0.5,
        base + 59.9999996,       // rounds up through the microseconds into the next minute
        base + 86'400 * 47 + 3,  // a later day
        -0.001, -0.5, 0.0,       // around 1970
        253'402'300'800.5,       // year 10000, outside the fixed width
        base + 0.123,
    };
    for (const double unix : dates) {
        const auto date = Time::Date::fromUnix(unix);
        EXPECT_EQ(DiagnosticLog::line(date, "m"), DiagnosticLog::line(Time::internetDateTime(date, true), "m"))
            << std::fixed << unix;
    }
}

TEST(DiagnosticLog, RotatesOnlyOnceTheFileIsOverTheLimit) {
    CoreTestHome home;
    Dispatch::TestLoop loop;
    const auto log = DiagnosticLog::logFile();
    const auto rotated = DiagnosticLog::rotatedFile();

    ASSERT_TRUE(FileManager::writeAtomically(log, std::string(DiagnosticLog::rotationLimit, 'a')));
    ASSERT_TRUE(FileManager::writeAtomically(rotated, "older rotated file\n"));
    DiagnosticLog::log("at the limit");
    EXPECT_EQ(fileText(rotated), "older rotated file\n");
    EXPECT_GT(sizeOf(log), DiagnosticLog::rotationLimit);

    DiagnosticLog::log("over the limit");  // moves the log, then starts the new one
    EXPECT_EQ(sizeOf(rotated), DiagnosticLog::rotationLimit + std::string("[2023-11-14T22:13:20.000Z] at the limit\n").size());
    EXPECT_EQ(fileText(log), "[2023-11-14T22:13:20.000Z] over the limit\n");
}

TEST(DiagnosticLog, RecentTailStartsAtAWholeLine) {
    CoreTestHome home;
    const auto log = DiagnosticLog::logFile();
    const auto rotated = DiagnosticLog::rotatedFile();
    EXPECT_EQ(DiagnosticLog::recentTail(16384), "(no log file)");

    struct Case { std::optional<std::string> rotated; std::optional<std::string> log; std::ptrdiff_t maxBytes; std::string tail; };
    const Case cases[] = {
        {std::nullopt, "line 01\nline 02\n", 10, "line 02\n"},   // cut inside: starts after the first line feed
        {std::nullopt, "line 01\nline 02\n", 5, ""},             // the only line feed is the last byte
        {std::nullopt, "line 01\nline 02\n", 16, "line 02\n"},   // exactly maxBytes: the whole first line goes
        {std::nullopt, "line 01\nline 02\n", 17, "line 01\nline 02\n"},
        {std::nullopt, "no line feed at all", 5, "t all"},
        {"old 1\n", std::nullopt, 100, "old 1\n"},               // only a rotated file
        {"old 1\n", "new 1\n", 100, "old 1\nnew 1\n"},           // the older lines come first
        {std::nullopt, "bad \xff\xfe bytes\n", 100, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"},
        {std::nullopt, "x\n", -3, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log);
        std::filesystem::remove(rotated);
        if (c.rotated) {
            ASSERT_TRUE(FileManager::writeAtomically(rotated, *c.rotated));
        }
        if (c.log) {
            ASSERT_TRUE(FileManager::writeAtomically(log, *c.log));
        }
        EXPECT_EQ(DiagnosticLog::recentTail(c.maxBytes), c.tail) << c.log.value_or("") << " / " << c.maxBytes;
    }
}

TEST(DiagnosticLog, AFolderThatCannotBeWrittenLeavesTheProgramRunning) {
    CoreTestHome home;
    const auto blocked = home.root() / "blocked";
    ASSERT_TRUE(FileManager::writeAtomically(blocked, "a file where the data folder should be"));
    home.set("XDG_DATA_HOME", blocked);
    AppSupport::resetForTesting();
    EXPECT_EQ(AppSupport::directory(), blocked / "Quillmoor");
    DiagnosticLog::log("still running");
    EXPECT_EQ(DiagnosticLog::recentTail(16384), "(no log file)");
    const auto entries = Log::readEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, "still running");
}

TEST(DiagnosticLog, NeverWritesThroughASymbolicLink) {
    CoreTestHome home;
    Dispatch::TestLoop loop;
    const auto outside = home.root() / "outside";
    ASSERT_TRUE(FileManager::writeAtomically(outside, "someone else's file\n"));
    for (const auto& link : {DiagnosticLog::logFile(), DiagnosticLog::lockFile()}) {
        std::filesystem::remove(DiagnosticLog::logFile());
        std::filesystem::remove(DiagnosticLog::lockFile());
        std::filesystem::create_symlink(outside, link);
        DiagnosticLog::log("through a link");
        EXPECT_EQ(fileText(outside), "someone else's file\n") << link;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
        // Nor does the tail show the other file.
        if (link == DiagnosticLog::logFile()) {
            EXPECT_EQ(DiagnosticLog::recentTail(16384), "(no log file)");
        }
    }
}

TEST(DiagnosticLog, ALinkRefusedInTheLogsPlaceIsSaidOnceOnStandardErrorAndInTheUnifiedLog) {
    CoreTestHome home;
    Dispatch::TestLoop loop;
    const auto outside = home.root() / "outside";
    ASSERT_TRUE(FileManager::writeAtomically(outside, "someone else's file\n"));
    const auto link = DiagnosticLog::logFile();
    DiagnosticLog::log("written before the link");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(outside, link);
    const auto before = Log::readEntries().size();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) DiagnosticLog::log("line " + std::to_string(i));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string refusal = "diagnostics log: " + link.string() +
                                " is a symbolic link; refused for safety, so lines go to the unified log only until it is a "
                                "plain file again";
    EXPECT_EQ(err, refusal + "\n");
    const auto entries = Log::readEntries();
    std::vector<std::string> added;
    for (size_t i = before; i < entries.size(); ++i) added.push_back(entries[i].message);
    EXPECT_EQ(std::count(added.begin(), added.end(), refusal), 1);
    EXPECT_EQ(std::count(added.begin(), added.end(), "line 2"), 1);  // the lines themselves are not lost
    EXPECT_EQ(fileText(outside), "someone else's file\n");
}

// Two real processes log as fast as they can into one log; the kept files
// must hold whole lines only, each writer's lines in order without gaps, and
// every rotation must have happened once per crossing of the limit.
TEST(DiagnosticLog, TwoProcessesLoggingAtFullSpeedKeepEveryLineWhole) {
    CoreTestHome home;
    constexpr int linesPerProcess = 4000;
    constexpr int width = 150;
    Child a = spawnProgram(testHelperProgram(), {"log", std::to_string(linesPerProcess), "alpha", std::to_string(width)});
    Child b = spawnProgram(testHelperProgram(), {"log", std::to_string(linesPerProcess), "beta", std::to_string(width)});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    const std::string rotated = fileText(DiagnosticLog::rotatedFile());
    const std::string current = fileText(DiagnosticLog::logFile());
    const std::size_t lineLength = std::string("[2023-11-14T22:13:20.000Z] alpha 3999 ").size() + width + 1;
    // Written: 2 × 4000 lines of about 190 bytes, so the limit was crossed
    // several times. A rotation per process and crossing would leave a short
    // rotated file; one per crossing leaves it just over the limit.
    EXPECT_GT(rotated.size(), DiagnosticLog::rotationLimit);
    EXPECT_LE(rotated.size(), DiagnosticLog::rotationLimit + lineLength);
    EXPECT_LE(current.size(), DiagnosticLog::rotationLimit + lineLength);

    const std::regex whole(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] (alpha|beta) (\d+) (x+))");
    std::map<std::string, std::vector<int>> seen;
    std::istringstream lines(rotated + current);
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << "torn line: " << line.substr(0, 80);
        ASSERT_EQ(match[3].length(), width);
        seen[match[1]].push_back(std::stoi(match[2]));
        ++count;
    }
    EXPECT_GT(count, 2000u);
    for (const auto& [tag, numbers] : seen) {
        // Older lines are lost only from the front, at rotations.
        for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << tag;
        EXPECT_EQ(numbers.back(), linesPerProcess - 1) << tag;
    }
    // Under load one writer can finish before the other starts, so its lines
    // may all have rotated out; whatever is kept must still be whole.
    EXPECT_FALSE(seen.empty());
}

}  // namespace
