/*
 * Checks how agent accounts are found on disk, named and ordered, and how usage per account is
 * merged from thread limits and Codex snapshots. The discovery and path cases build real folders
 * and symbolic links in a temporary home. The usage cases pass plain values and an explicit
 * current time to build, and that time decides whether a reset has already passed. Two helpers
 * feed them: one makes a rate limit window, the other a failed thread that carries a limit.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AgentMonitor/Accounts/AgentAccount.h"
#include "AgentMonitor/tests/TempHome.h"

namespace {

// The provider is told from a mix of entries: .codex counts through sessions plus config.toml and
// .config/work through sessions plus history.jsonl, while .bare with sessions alone gives none. In
// .both a projects folder stands next to config.toml, signs of both providers, so neither is
// chosen. The .cache and visible folders hold projects and settings.json, yet stay out of the
// result.
TEST(AgentAccounts, DiscoveryFindsClaudeAndCodexFolders) {
    TempHome home;
    home.mkdir(".claude/projects");
    home.mkdir(".claude/sessions");
    home.mkdir(".codex/sessions");
    home.write(".codex/config.toml", "");
    home.mkdir(".both/projects");
    home.write(".both/config.toml", "");
    home.mkdir(".bare/sessions");
    home.mkdir(".cache/projects");
    home.write(".cache/settings.json", "{}");
    home.mkdir(".config/claude/projects");
    home.write(".config/claude/.claude.json", "{}");
    home.mkdir(".config/work/sessions");
    home.write(".config/work/history.jsonl", "");
    home.mkdir("visible/projects");
    home.write("visible/settings.json", "{}");
    std::filesystem::create_directory_symlink(home / ".claude", home / ".alias");

    // The trailing slash must not show up in the results: the expected paths are built without it.
    auto accounts = AgentAccountDiscovery::discover(home.path() + "/");
    // Fatal on a mismatch, as the next lines index four entries. Claude accounts come before Codex
    // ones, and paths ascend within a provider.
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[0], AgentAccount(AgentProvider::claude, home / ".claude"));  // the link is the same account
    EXPECT_EQ(accounts[1], AgentAccount(AgentProvider::claude, home / ".config/claude"));
    EXPECT_EQ(accounts[2], AgentAccount(AgentProvider::codex, home / ".codex"));
    EXPECT_EQ(accounts[3], AgentAccount(AgentProvider::codex, home / ".config/work"));
    EXPECT_EQ(AgentAccountDiscovery::provider(home / ".both"), std::nullopt);
    EXPECT_EQ(AgentAccountDiscovery::provider(home / ".bare"), std::nullopt);
    EXPECT_EQ(AgentAccountDiscovery::provider(home / "nothing"), std::nullopt);
    EXPECT_TRUE(AgentAccountDiscovery::discover(home / "missing").empty());
}

TEST(AgentAccounts, CanonicalKeyAndOrder) {
    TempHome home;
    home.mkdir("real");
    std::filesystem::create_directory_symlink(home / "real", home / "link");
    // The expected side is resolved too, because the temporary home may itself lie behind a
    // symbolic link.
    EXPECT_EQ(AgentAccount::canonical(home / "link/"), std::filesystem::canonical(home / "real").string());
    // A path that does not exist cannot be resolved, so it is kept as given, less its trailing
    // slash.
    EXPECT_EQ(AgentAccount::canonical("/no/such/dir/"), "/no/such/dir");
    // The scopes alone would put a first, "/b" before "/z"; b sorts lower because the provider is
    // compared before the scope.
    AgentAccount a(AgentProvider::codex, "/b"), b(AgentProvider::claude, "/z");
    EXPECT_TRUE(b < a);
    EXPECT_EQ(a.key(), "codex:/b");
}

// Takes the reset before the minutes, while the aggregate wants the minutes first; mind the swap
// when adding calls.
CodexRateLimits::Window window(std::optional<double> pct, std::optional<double> resets, std::optional<std::int64_t> minutes) {
    return {"primary", pct, minutes, resets};
}

// The thread is built first because the limit takes its id, such as "claude:b". The scope goes
// only into the limit, so that is where the account path comes from.
AgentThread limited(std::string session, AgentProvider p, std::string scope, double reached, double resets) {
    AgentThread t(p, session, std::nullopt, std::nullopt, AgentActivity::stopped(StopReason::failed), 0, false, false);
    t.limit = AgentLimit(p, t.id, std::move(scope), resets, AgentLimit::Window::weekly, reached);
    return t;
}

TEST(AgentAccountUsage, BuildMergesThreadLimitsAndSnapshots) {
    const double now = 1000;
    // With now at 1000, the first window is still open, the second was full but reset at 900, and
    // the third has no reset time. The 950 is the time of the record.
    CodexUsageSnapshot snap{{{window(40, 2000, 300), window(100, 900, 10080), window(5, std::nullopt, 60)},
                             std::nullopt, 950.0, std::nullopt},
                            "codex:s1"};
    auto usages = AgentAccountUsage::build(
        {AgentAccount(AgentProvider::claude, "/c")},
        {limited("old", AgentProvider::codex, "/x", 10, 1000),  // resets at now: ignored
         limited("a", AgentProvider::claude, "/c", 10, 5000), limited("b", AgentProvider::claude, "/c", 20, 4000),
         limited("c", AgentProvider::claude, "/c", 20, 4000)},
        {{"/h", snap}}, now);
    ASSERT_EQ(usages.size(), 2u);
    EXPECT_EQ(usages[0].account.key(), "claude:/c");
    // Threads b and c were reached at 20 and beat a, reached at 10, although a resets later.
    // Between the equal b and c, the one given first stands.
    EXPECT_EQ(usages[0].limit->threadId, "claude:b");
    EXPECT_TRUE(usages[0].windows.empty());
    const auto& codex = usages[1];
    EXPECT_EQ(codex.account.key(), "codex:/h");
    ASSERT_EQ(codex.windows.size(), 3u);
    EXPECT_EQ(codex.windows[0], (AgentAccountUsage::Window{AgentLimit::Window::fiveHour, 40.0, 2000.0}));
    // Its reset at 900 has passed, so the recorded 100 percent no longer applies and becomes
    // absent, while the reset time is kept.
    EXPECT_EQ(codex.windows[1], (AgentAccountUsage::Window{AgentLimit::Window::weekly, std::nullopt, 900.0}));
    EXPECT_EQ(codex.windows[2], (AgentAccountUsage::Window{AgentLimit::Window::other, 5.0, std::nullopt}));
    EXPECT_EQ(codex.windowsAt, 950);
    EXPECT_FALSE(codex.isLimited());  // the reached window has reset
    EXPECT_EQ(codex.resets(1000), (std::vector<double>{2000}));
}

TEST(AgentAccountUsage, ActiveSnapshotLimitAndResets) {
    CodexUsageSnapshot snap{{{window(100, 3000, 300)}, std::nullopt, std::nullopt, std::nullopt}, "codex:s"};
    auto usages = AgentAccountUsage::build({}, {}, {{"/h", snap}}, 1000);
    ASSERT_EQ(usages.size(), 1u);
    ASSERT_TRUE(usages[0].limit);
    EXPECT_EQ(usages[0].limit->reachedAt, 1000);  // no record time: reached now
    EXPECT_EQ(usages[0].limit->window, AgentLimit::Window::fiveHour);
    EXPECT_EQ(usages[0].resetsAt(), 3000);
    EXPECT_EQ(usages[0].resets(1000), (std::vector<double>{3000}));  // shared by limit and window: once
    // A reset exactly at the given time no longer counts as ahead.
    EXPECT_TRUE(usages[0].resets(3000).empty());

    // A thread limit reached later beats the snapshot's.
    auto withThread = AgentAccountUsage::build({}, {limited("t", AgentProvider::codex, "/h", 1500, 2500)},
                                               {{"/h", snap}}, 1000);
    // Reached at 1500 against 1000, the thread's limit wins even though it resets at 2500, before
    // the snapshot's 3000.
    EXPECT_EQ(withThread[0].limit->threadId, "codex:t");

    // A snapshot under a path that is not canonical adds the account but no windows.
    TempHome home;
    home.mkdir("real");
    std::filesystem::create_directory_symlink(home / "real", home / "link");
    auto aliased = AgentAccountUsage::build({}, {}, {{home / "link", snap}}, 1000);
    ASSERT_EQ(aliased.size(), 1u);
    EXPECT_EQ(aliased[0].account.scope, std::filesystem::canonical(home / "real").string());
    EXPECT_TRUE(aliased[0].windows.empty());
}

// Usage c has no limit and drops out. The other two limits share their reset and reached times, so
// those cannot explain why the Claude account comes first although it was passed second.
TEST(AgentAccountUsage, LimitsOfUsages) {
    EXPECT_TRUE(limits({}).empty());
    AgentAccountUsage a, b, c;
    a.account = AgentAccount(AgentProvider::codex, "/b");
    a.limit = AgentLimit(AgentProvider::codex, "x", "/b", 100, AgentLimit::Window::other, 1);
    b.account = AgentAccount(AgentProvider::claude, "/a");
    b.limit = AgentLimit(AgentProvider::claude, "y", "/a", 100, AgentLimit::Window::other, 1);
    c.account = AgentAccount(AgentProvider::claude, "/z");
    auto out = limits({a, b, c});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].account(), "claude:/a");
}

}  // namespace
