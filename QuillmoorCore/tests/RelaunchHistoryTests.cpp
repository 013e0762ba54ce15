/*
 * Checks the relaunch limiter and the file that keeps its history. The guard tests pass explicit
 * times to permitRelaunch and inspect the history it leaves; the store tests write a file, load it
 * back and compare. Times are compared as seconds relative to t0, which keeps the expected values
 * short. The store tests create a CoreTestHome before they ask for the default URL.
 */
#include "QuillmoorCore/RelaunchHistory.h"

#include "CoreTestSupport.h"
#include "Platform/FileManager/FileManager.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const Time::Date t0 = Time::Date::fromUnix(1'700'000'000.0);

std::vector<double> offsets(const std::vector<Time::Date>& dates) {
    std::vector<double> result;
    for (const auto& d : dates) result.push_back(d - t0);
    return result;
}

TEST(CrashLoopGuard, PermitsAtMostThreeRelaunchesInAnyFiveMinutes) {
    CrashLoopGuard guard{3, 300.0, {}};
    EXPECT_TRUE(guard.permitRelaunch(t0));
    EXPECT_TRUE(guard.permitRelaunch(t0 + 10));
    EXPECT_TRUE(guard.permitRelaunch(t0 + 20));
    // At t0 + 30 the three entries are 30, 20 and 10 s old, all inside the 300 s window, so the
    // limit of 3 is reached.
    EXPECT_FALSE(guard.permitRelaunch(t0 + 30));
    EXPECT_EQ(offsets(guard.history), (std::vector<double>{0, 10, 20}));  // a refusal appends nothing
    EXPECT_TRUE(guard.permitRelaunch(t0 + 300));  // the first entry is exactly 300 s old: gone
    EXPECT_EQ(offsets(guard.history), (std::vector<double>{10, 20, 300}));
}

TEST(CrashLoopGuard, FutureEntriesCountAsNowAndZeroRefusesAll) {
    CrashLoopGuard guard{3, 300.0, {t0 + 10, t0 - 5, t0 - 1}};
    EXPECT_FALSE(guard.permitRelaunch(t0));
    // The entry 10 s in the future is rewritten as now (offset 0) and the others stay, even though
    // the call was refused. Entries keep their places and are not sorted.
    EXPECT_EQ(offsets(guard.history), (std::vector<double>{0, -5, -1}));

    // With a limit of 0 an empty history is already full, so the first request is refused.
    CrashLoopGuard none{0, 300.0, {}};
    EXPECT_FALSE(none.permitRelaunch(t0));
    EXPECT_TRUE(none.history.empty());
}

TEST(RelaunchHistoryStore, SavesShortestPlainDecimalsOnePerLine) {
    CoreTestHome home;
    const auto url = RelaunchHistoryStore::defaultURL();
    EXPECT_EQ(url, AppSupport::directory() / "relaunch-history");
    RelaunchHistoryStore::save({t0, Time::Date::fromUnix(1'700'000'010.25), Time::Date::fromUnix(1'700'000'020.5)}, url);
    // Whole seconds keep one decimal, fractions carry no padding zeros, and no line feed follows
    // the last entry.
    EXPECT_EQ(FileManager::readFile(url), "1700000000.0\n1700000010.25\n1700000020.5");
    EXPECT_EQ(offsets(RelaunchHistoryStore::load(url)), (std::vector<double>{0, 10.25, 20.5}));

    RelaunchHistoryStore::save({}, url);
    // Saving an empty list empties the file, so the three earlier times do not come back on the
    // next load.
    EXPECT_EQ(FileManager::readFile(url), "");
    EXPECT_TRUE(RelaunchHistoryStore::load(url).empty());
}

TEST(RelaunchHistoryStore, DamagedFilesKeepOnlyTheValidLines) {
    CoreTestHome home;
    const auto url = RelaunchHistoryStore::defaultURL();
    struct Case { std::string text; std::vector<double> offsets; };
    // Expected offsets are relative to t0: the cut-off 17000000 gives 17,000,000 - 1,700,000,000 =
    // -1,683,000,000. The last text needs an explicit length because conversion from a plain
    // literal would stop at its embedded NUL.
    const Case cases[] = {
        {"1700000000.0\n\n1700000010.0\n", {0, 10}},                 // blank lines, trailing line feed
        {"1700000000.0\nnot a time\n1700000005", {0, 5}},
        {" 1700000000.0\n1700000001.0 \n1700000002.0", {2}},          // no surrounding white space
        {"nan\ninf\n-inf\n1700000003.0", {3}},                        // not finite: no time at all
        {"1700000000.0\n17000000", {0, -1'683'000'000}},              // a cut-off line is still a number
        {"\xff\xfe\n1700000000.0", {}},                               // not UTF-8: nothing
        {std::string("1700000000.0\0garbage", 21), {}},
    };
    for (const auto& c : cases) {
        // Asserted, because after a failed write the load would read the previous case's file.
        ASSERT_TRUE(FileManager::writeAtomically(url, c.text));
        EXPECT_EQ(offsets(RelaunchHistoryStore::load(url)), c.offsets) << c.text;
    }
    EXPECT_TRUE(RelaunchHistoryStore::load(home.root() / "absent").empty());

    // Neither a FIFO (which would block the watchdog) nor a huge file is read.
    std::filesystem::remove(url);
    // mkfifo fails when the path exists, which is why the last case's file is removed first.
    ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);
    EXPECT_TRUE(RelaunchHistoryStore::load(url).empty());
    std::filesystem::remove(url);
    // Each line is 13 bytes, so the loop stops at 5042 lines or 65546 bytes. Every line is valid,
    // which leaves the size as the reason for an empty result.
    std::string huge;
    while (huge.size() <= 65536) huge += "1700000000.0\n";
    ASSERT_TRUE(FileManager::writeAtomically(url, huge));
    EXPECT_TRUE(RelaunchHistoryStore::load(url).empty());
}

TEST(RelaunchHistoryStore, AFailedSaveIsLoggedAndIgnored) {
    CoreTestHome home;
    // The parent folders do not exist, so the write must fail; the call still returns normally and
    // leaves its trace in the log.
    RelaunchHistoryStore::save({t0}, home.root() / "no/such/folder/relaunch-history");
    EXPECT_NE(DiagnosticLog::recentTail(16384).find("relaunch history: save failed: "), std::string::npos);
}

}  // namespace
