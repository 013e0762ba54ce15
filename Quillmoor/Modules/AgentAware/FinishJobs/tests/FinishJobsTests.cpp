// The apps Finish Work waits for: the cohort's settling and verdict, the
// names text, the preference readers, and the source's filter and cache.

#include <gtest/gtest.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsSource.h"

namespace {

constexpr double T0 = 36'000;  // 10:00:00 on some day

// Process and shown name are the same here; tests that need them to differ build the struct
// themselves.
FinishJobsApp app(std::int32_t pid, const std::string& name) { return {pid, name, name}; }

TEST(FinishJobsCohort, HoldsWhileAnAppWorksThenForTheGrace) {
    // Handed off 600 s before T0 with 120 s of grace and an 8 h limit, which is far enough away
    // not to matter in this test.
    auto cohort = FinishJobsCohort::handOff({app(1, "Safari"), app(2, "Finder")}, T0 - 600, 120, 28800);
    // Finder is missing from the list and so settles at T0 - 300, while Safari goes on working.
    cohort.observe({app(1, "Safari")}, T0 - 300);
    auto v = cohort.verdict(T0 - 300);
    EXPECT_TRUE(v.holds);
    EXPECT_EQ(v.nextCheck, std::optional<double>(T0 - 290)) << "never more than 10 s away while an app works";
    EXPECT_EQ(v.finished, 1);

    cohort.observe({}, T0);
    EXPECT_FALSE(cohort.hasPendingMembers());
    EXPECT_EQ(cohort.members[1].settledAt, std::optional<double>(T0 - 300)) << "the first settle time stays";
    // The grace ends at T0 + 120, before the usual re-check at T0 + 125.
    v = cohort.verdict(T0 + 115);
    EXPECT_EQ(v, (FinishJobsCohort::Verdict{true, T0 + 120, 2, 0})) << "the grace end is earlier than now + 10 s";
    // The end itself is outside the grace: at exactly T0 + 120 the hold is over.
    EXPECT_EQ(cohort.verdict(T0 + 120), (FinishJobsCohort::Verdict{false, std::nullopt, 2, 0}));
}

TEST(FinishJobsCohort, TheHoldLimitCutsOffWorkingAppsButNotTheGrace) {
    auto cohort = FinishJobsCohort::handOff({app(1, "a"), app(2, "b"), app(3, "c")}, T0, 120, 1800);
    cohort.observe({app(1, "a"), app(2, "b")}, T0 + 1770);  // c finished 30 s before the limit
    // Ten seconds on would be T0 + 1805, so the limit at T0 + 1800 wins.
    EXPECT_EQ(cohort.verdict(T0 + 1795).nextCheck, std::optional<double>(T0 + 1800)) << "never past the limit";
    // At the limit a and b are given up and counted as such, but c settled at T0 + 1770, so its
    // grace runs on to T0 + 1890.
    EXPECT_EQ(cohort.verdict(T0 + 1800), (FinishJobsCohort::Verdict{true, T0 + 1810, 1, 2}));
    EXPECT_EQ(cohort.verdict(T0 + 1890), (FinishJobsCohort::Verdict{false, std::nullopt, 1, 2}));

    auto busy = FinishJobsCohort::handOff({app(1, "a"), app(2, "b")}, T0, 120, 1800);
    // No app ever settled, so there is no grace to wait out and the hold ends right at the limit.
    EXPECT_EQ(busy.verdict(T0 + 1800), (FinishJobsCohort::Verdict{false, std::nullopt, 0, 2}));
}

TEST(FinishJobsCohort, ReturningAppsAreMatchedByPidAndProcess) {
    auto cohort = FinishJobsCohort::handOff({app(1, "Safari")}, T0, 120, 28800);
    cohort.observe({}, T0 + 10);
    // Safari is back under pid 9 and Finder is new: neither may reopen or extend the cohort.
    cohort.observe({app(9, "Safari"), app(5, "Finder")}, T0 + 20);
    EXPECT_EQ(cohort.members[0].settledAt, std::optional<double>(T0 + 10)) << "a new pid is another app";
    EXPECT_EQ(cohort.members.size(), 1u) << "apps that start later are not waited for";
    // The shown name differs, but it takes no part in the match.
    cohort.observe({{1, "Safari", "Safari Renamed"}}, T0 + 30);
    EXPECT_FALSE(cohort.members[0].settledAt) << "the same pid and process works again";
}

TEST(FinishJobsApps, NamesText) {
    struct Row {
        std::vector<FinishJobsApp> apps;
        std::optional<std::string> text;
    };
    // The fourth row has four apps but three distinct names, so it reads +1 and not +2.
    const std::vector<Row> rows = {
        {{}, std::nullopt},
        {{app(1, "Xcode")}, "Xcode"},
        {{app(1, "Xcode"), app(2, "Xcode")}, "Xcode"},
        {{app(1, "Xcode"), app(2, "Safari"), app(3, "Xcode"), app(4, "Music")}, "Xcode, Safari +1"},
        {{app(1, "a"), app(2, "b"), app(3, "c"), app(4, "d")}, "a, b +2"},
    };
    for (const auto& row : rows) EXPECT_EQ(finishJobsAppNames(row.apps), row.text);
}

TEST(FinishJobsCohort, PreferenceReaders) {
    TempHome home;
    auto defaults = Preferences::Defaults::forDomain("test.finishJobs");
    EXPECT_EQ(FinishJobsCohort::graceSeconds(*defaults), 120);
    EXPECT_EQ(FinishJobsCohort::maxHoldSeconds(*defaults), 28800);
    // Stored minutes, then the expected grace and hold in seconds. 45 is cut to 30 min (1800 s) as
    // a grace but stays 45 min (2700 s) as a hold; 1000 becomes 30 min and 720 min.
    const std::vector<std::tuple<long long, double, double>> rows = {
        {0, 60, 1800}, {-3, 60, 1800}, {10, 600, 1800}, {45, 1800, 2700}, {1000, 1800, 43200}};
    for (const auto& [minutes, grace, hold] : rows) {
        defaults->set(FinishJobsKeys::graceMinutes, std::int64_t{minutes});
        defaults->set(FinishJobsKeys::maxHoldMinutes, std::int64_t{minutes});
        EXPECT_EQ(FinishJobsCohort::graceSeconds(*defaults), grace) << minutes;
        EXPECT_EQ(FinishJobsCohort::maxHoldSeconds(*defaults), hold) << minutes;
    }
}

BagCheckAssertion holder(std::int32_t pid, const std::string& process) {
    BagCheckAssertion h;
    h.pid = pid;
    h.process = process;
    h.type = "PreventUserIdleSystemSleep";
    return h;
}

TEST(FinishJobsSource, JobAppsSkipAgentsNumbersAndRepeats) {
    const std::vector<BagCheckAssertion> holders = {
        holder(10, "safari"), holder(11, "claude"), holder(12, "codex"), holder(13, "3dtool"),
        holder(14, "\u0663tool"),  // ARABIC-INDIC DIGIT THREE
        holder(10, "safari"),      holder(15, "Finder"), holder(16, "backupd")};
    // Pid 16 is excluded and pid 15 gets an empty name, which must fall back to its process name.
    const auto apps = FinishJobsSource::jobApps(holders, {16}, [](std::int32_t pid, const std::string& process) {
        return pid == 10 ? std::string("Safari") : pid == 15 ? std::string() : process;
    });
    // Finder comes before Safari although it was listed later, because the result is sorted by
    // name; pid 10 appears once.
    const std::vector<FinishJobsApp> expected = {{15, "Finder", "Finder"}, {10, "safari", "Safari"}};
    EXPECT_EQ(apps, expected);
}

TEST(FinishJobsSource, TheCacheIsKeptThreeSecondsPerExclusionSet) {
    FinishJobsSource source;
    double now = T0;
    int scans = 0;
    source.environment.now = [&] { return now; };
    // Counting the scans shows whether an answer came from the cache.
    source.environment.holders = [&](const std::set<std::int32_t>&) {
        ++scans;
        return std::vector<BagCheckAssertion>{holder(20, "Finder")};
    };
    EXPECT_EQ(source.apps({1}, false).size(), 1u);
    now += 2.9;
    source.apps({1}, false);
    EXPECT_EQ(scans, 1);
    // This answer replaces the one for {1}, since the source keeps a single entry.
    source.apps({2}, false);
    EXPECT_EQ(scans, 2) << "another exclusion set scans again";
    source.apps({2}, true);
    EXPECT_EQ(scans, 3) << "a refresh scans again";
    now += 3;
    source.apps({2}, false);
    EXPECT_EQ(scans, 4) << "an answer 3 s old is too old";
    // The entry now lies 10 s in the future; its negative age must count as stale, or it would be
    // kept for 13 s.
    now -= 10;
    source.apps({2}, false);
    EXPECT_EQ(scans, 5) << "a clock that went back does not keep the answer";
}

}  // namespace
