// The whole monitor against Claude Code and Codex folders laid out in a
// temporary home, with fake agent processes and virtual time.

#include <gtest/gtest.h>

#include <unistd.h>

#include "AgentMonitor/Monitor/AgentMonitor.h"
#include "AgentMonitor/Process/FakeProcessTable.h"
#include "AgentMonitor/Readers/tests/ClaudeFixtures.h"
#include "AgentMonitor/Readers/tests/CodexRolloutFixtures.h"
#include "AgentMonitor/tests/Printers.h"
#include "AgentMonitor/tests/TempHome.h"
#include "Platform/Time/Clock.h"

namespace {

using ReaderTest::at;
using ReaderTest::kEpochUnix;
using A = AgentActivity;

const std::string kCodexSession = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

struct World {
    TempHome home;
    Dispatch::TestLoop loop{std::make_shared<Time::VirtualClock>(Time::Date::fromUnix(kEpochUnix + 20),
                                                                 1000 * Time::nanosPerSecond,
                                                                 1000 * Time::nanosPerSecond)};
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    ScopedProcessSource scoped{table};
    std::string rollout = home / (".codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-" + kCodexSession + ".jsonl");

    std::vector<std::vector<AgentThread>> deliveries;

    World() {
        home.mkdir(".claude/projects");
        home.mkdir(".claude/sessions");
        home.mkdir(".codex/sessions");
        home.write(".codex/config.toml", "model = \"x\"\n");
    }

    double now() const { return Time::now().sinceReferenceDate; }
    double elapsed() const { return Time::now().unixSeconds() - kEpochUnix; }

    void process(std::int32_t pid, const std::string& exe, std::vector<std::string> argv, double startedAt,
                 std::vector<std::string> openFiles = {}) {
        FakeProcessTable::Process p;
        p.info = {pid, 1, static_cast<std::uint32_t>(::getuid()), static_cast<std::int64_t>(kEpochUnix + startedAt), 0,
                  exe.substr(exe.rfind('/') + 1), false};
        p.executable = exe;
        p.argv = std::move(argv);
        p.openFiles = std::move(openFiles);
        table->put(p);
    }
    void registry(const std::string& body, std::int32_t pid = 500) {
        const std::string file = ".claude/sessions/" + std::to_string(pid) + ".json";
        home.write(file, body);
        home.touch(file, kEpochUnix + elapsed());
    }
    AgentMonitor::Configuration configuration() const {
        AgentMonitor::Configuration c;
        c.homeDirectory = home.path();
        return c;
    }
    void transcript(const std::string& body) {
        home.write(".claude/projects/-work-app/sid.jsonl", body);
        home.touch(".claude/projects/-work-app/sid.jsonl", kEpochUnix + elapsed());
    }
    void writeRollout(const std::string& body) {
        std::ofstream(rollout, std::ios::binary | std::ios::trunc) << body;
        home.touch(rollout.substr(home.path().size() + 1), kEpochUnix + elapsed());
    }

    const AgentThread* find(const std::vector<AgentThread>& threads, const std::string& id) const {
        for (const auto& t : threads)
            if (t.id == id) return &t;
        return nullptr;
    }
    A activityOf(AgentMonitor& m, const std::string& id) const {
        auto snap = m.snapshot();
        const auto* t = find(snap, id);
        EXPECT_TRUE(t) << id;
        return t ? t->activity : A::stopped(StopReason::exited);
    }
};

// The published order follows each thread's latest `since`, also when the
// order of the scan before would otherwise stand.
TEST(AgentMonitorEndToEnd, PublishedOrderFollowsChangedSinceTimes) {
    using namespace ClaudeFixture;
    World w;
    for (int pid : {500, 501, 502}) w.process(pid, "/opt/bin/claude", {"claude"}, 0);
    w.registry(registry(500, "s-a", "busy", 10, 0), 500);
    w.registry(registry(501, "s-b", "busy", 12, 0), 501);
    w.registry(registry(502, "s-c", "busy", 11, 0), 502);
    AgentMonitor monitor{w.configuration()};
    auto order = [&] {
        std::string ids;
        for (const auto& t : monitor.snapshot()) ids += t.sessionId.substr(2);
        return ids;
    };
    monitor.scanNow();
    EXPECT_EQ(order(), "bca");
    monitor.scanNow();
    EXPECT_EQ(order(), "bca");  // nothing changed

    w.loop.advance(5);  // t = 25
    w.registry(registry(500, "s-a", "waiting", 25, 0, ",\"waitingFor\":\"permission prompt\""), 500);
    monitor.scanNow();
    EXPECT_EQ(order(), "abc");
    w.loop.advance(5);  // t = 30
    w.registry(registry(502, "s-c", "waiting", 30, 0, ",\"waitingFor\":\"permission prompt\""), 502);
    w.registry(registry(503, "s-d", "busy", 28, 0), 503);
    w.process(503, "/opt/bin/claude", {"claude"}, 0);
    monitor.scanNow();
    EXPECT_EQ(order(), "cdab");
}

// A scan that finds the threads as they were published leaves that list in
// place; a change after such scans is published all the same, whether it
// moves a thread in the order or not.
TEST(AgentMonitorEndToEnd, AChangeAfterUnchangedScansIsPublished) {
    using namespace ClaudeFixture;
    World w;
    auto named = [](const std::string& name) { return ",\"name\":\"" + name + "\",\"nameSource\":\"user\""; };
    for (int pid : {500, 501}) w.process(pid, "/opt/bin/claude", {"claude"}, 0);
    w.registry(registry(500, "s-a", "busy", 10, 0, named("first")), 500);
    w.registry(registry(501, "s-b", "busy", 12, 0), 501);
    AgentMonitor monitor{w.configuration()};
    auto titleOfA = [&]() -> std::optional<std::string> {
        const auto snap = monitor.snapshot();
        const auto* t = w.find(snap, "claude:s-a");
        return t ? t->title : std::nullopt;
    };
    auto order = [&] {
        std::string ids;
        for (const auto& t : monitor.snapshot()) ids += t.sessionId.substr(2);
        return ids;
    };
    monitor.scanNow();
    const auto published = monitor.scanNow();
    EXPECT_EQ(monitor.scanNow(), published);
    EXPECT_EQ(order(), "ba");
    EXPECT_EQ(titleOfA(), "first");

    // The title alone changes: the order stands.
    w.loop.advance(2);
    w.registry(registry(500, "s-a", "busy", 10, 0, named("second")), 500);
    monitor.scanNow();
    EXPECT_EQ(titleOfA(), "second");
    EXPECT_EQ(order(), "ba");
    monitor.scanNow();
    EXPECT_EQ(titleOfA(), "second");

    // Then a new status: the thread moves to the front.
    w.loop.advance(2);
    w.registry(registry(500, "s-a", "waiting", 24, 0, named("second") + ",\"waitingFor\":\"permission prompt\""), 500);
    monitor.scanNow();
    EXPECT_EQ(order(), "ab");
    EXPECT_EQ(w.activityOf(monitor, "claude:s-a"), A::waiting(WaitReason::approval));
    EXPECT_EQ(monitor.scanNow(), monitor.snapshot());
    EXPECT_EQ(order(), "ab");

    // A stop is held back as the version last published, the waiting one, until it has lasted.
    w.loop.advance(1);
    w.registry(registry(500, "s-a", "idle", 25, 0, named("second")), 500);
    monitor.scanNow();
    EXPECT_EQ(w.activityOf(monitor, "claude:s-a"), A::waiting(WaitReason::approval));
    w.loop.advance(3);
    monitor.scanNow();
    EXPECT_EQ(w.activityOf(monitor, "claude:s-a"), A::stopped(StopReason::finished));
}

TEST(AgentMonitorEndToEnd, ReportsClaudeAndCodexThreadsTitlesUsageAndLimits) {
    using namespace ClaudeFixture;
    using namespace CodexFixture;
    World w;
    w.process(500, "/opt/bin/claude", {"claude"}, 0);
    w.transcript(aiTitle("Refactor auth") + userPrompt("go"));
    w.registry(registry(500, "sid", "busy", 10, 0));
    w.home.mkdir(".codex/sessions/2026/01/01");
    w.writeRollout(meta(0, "S1") + started(10) + tokenCount(11, 42, kEpochUnix + 7200) + call(12, "c1", "exec_command"));
    w.home.write(".codex/session_index.jsonl", "{\"id\":\"S1\",\"thread_name\":\"Ship the release\"}\n");
    w.process(600, "/opt/bin/codex", {"codex"}, 0, {"/dev/null", w.rollout});

    AgentMonitor monitor{w.configuration()};
    monitor.start(Dispatch::Queue::main(), [&](const std::vector<AgentThread>& t) { w.deliveries.push_back(t); });
    w.loop.runUntilIdle();

    // Both sessions work.
    ASSERT_EQ(w.deliveries.size(), 1u);
    auto first = w.deliveries.back();
    ASSERT_EQ(first.size(), 2u);
    const auto* claude = w.find(first, "claude:sid");
    const auto* codex = w.find(first, "codex:S1");
    ASSERT_TRUE(claude && codex);
    EXPECT_EQ(claude->activity, A::running());
    EXPECT_EQ(claude->since, at(10));
    EXPECT_EQ(claude->title, "Refactor auth");  // the generated title, as nothing better names it
    EXPECT_EQ(codex->activity, A::running());
    EXPECT_EQ(codex->title, "Ship the release");
    EXPECT_TRUE(anyWorking(first));
    EXPECT_EQ(first[0].id, "codex:S1");  // the same since: the greater id first

    // Accounts: the Claude config folder and the Codex home with its live usage windows.
    auto accounts = monitor.accounts();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].account, AgentAccount(AgentProvider::claude, w.home / ".claude"));
    EXPECT_EQ(accounts[1].account, AgentAccount(AgentProvider::codex, w.home / ".codex"));
    ASSERT_EQ(accounts[1].windows.size(), 1u);
    EXPECT_EQ(accounts[1].windows[0].window, AgentLimit::Window::fiveHour);
    EXPECT_EQ(accounts[1].windows[0].usedPercent, 42);
    EXPECT_FALSE(accounts[1].isLimited());

    // Claude Code asks for permission: published at once.
    w.loop.advance(5);  // t = 25
    w.registry(registry(500, "sid", "waiting", 25, 0, ",\"waitingFor\":\"permission prompt\""));
    w.loop.advance(1);
    EXPECT_EQ(w.activityOf(monitor, "claude:sid"), A::waiting(WaitReason::approval));
    EXPECT_EQ(w.deliveries.back().size(), 2u);

    // Codex finishes its turn: the stop is held back two seconds.
    w.writeRollout(meta(0, "S1") + started(10) + tokenCount(11, 42, kEpochUnix + 7200) + call(12, "c1", "exec_command") +
                   output(26, "c1") + completed(26.5));
    w.loop.advance(1);  // t = 27: first scan that sees the stop
    EXPECT_EQ(w.activityOf(monitor, "codex:S1"), A::running());
    w.loop.advance(1);
    EXPECT_EQ(w.activityOf(monitor, "codex:S1"), A::running());
    w.loop.advance(1);  // two seconds after the first sighting
    EXPECT_EQ(w.activityOf(monitor, "codex:S1"), A::stopped(StopReason::finished));
    w.loop.runUntilIdle();
    EXPECT_EQ(w.find(w.deliveries.back(), "codex:S1")->activity, A::stopped(StopReason::finished));

    // Claude Code hits its usage limit and goes idle: stopped on the limit, the account limited.
    w.transcript(aiTitle("Refactor auth") + userPrompt("go") + limitLine(30, kEpochUnix + 3600));
    w.registry(registry(500, "sid", "idle", 30, 0));
    w.loop.advance(3);  // past the confirmation
    auto snap = monitor.snapshot();
    const auto* limited = w.find(snap, "claude:sid");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->activity, A::stopped(StopReason::failed));
    EXPECT_TRUE(limited->isStoppedOnLimit());
    ASSERT_TRUE(limited->limit);
    EXPECT_EQ(limited->limit->resetsAt, at(3600));
    accounts = monitor.accounts();
    ASSERT_TRUE(accounts[0].isLimited());
    EXPECT_EQ(accounts[0].limit->threadId, "claude:sid");
    EXPECT_EQ(limits(accounts).size(), 1u);
    EXPECT_FALSE(anyWorking(snap));

    // The Codex process exits: its finished session is kept for the retention, then gone.
    w.table->remove(600);
    w.loop.advance(1);
    EXPECT_EQ(w.activityOf(monitor, "codex:S1"), A::stopped(StopReason::finished));
    w.loop.advance(31);
    EXPECT_FALSE(w.find(monitor.snapshot(), "codex:S1"));
    // Its home stays an account, its usage read back from disk.
    accounts = monitor.accounts();
    ASSERT_EQ(accounts.size(), 2u);
    ASSERT_EQ(accounts[1].windows.size(), 1u);
    EXPECT_EQ(accounts[1].windows[0].usedPercent, 42);

    // The window fills up on disk: the Codex account is limited until it resets.
    std::ofstream(w.rollout, std::ios::app) << tokenCount(w.elapsed(), 100, kEpochUnix + 7200);
    w.loop.advance(15);
    accounts = monitor.accounts();
    ASSERT_TRUE(accounts[1].isLimited());
    EXPECT_EQ(accounts[1].limit->resetsAt, at(7200));
    EXPECT_EQ(accounts[1].limit->window, AgentLimit::Window::fiveHour);
    EXPECT_EQ(accounts[1].limit->threadId, "codex:" + kCodexSession);
    EXPECT_EQ(limits(accounts).size(), 2u);

    monitor.stop();
    const auto count = w.deliveries.size();
    w.registry(registry(500, "sid", "busy", 80, 0));
    w.loop.advance(5);
    EXPECT_EQ(w.deliveries.size(), count);
}

}  // namespace
