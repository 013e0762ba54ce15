/*
 * Drives the agent monitor against a temporary home, a fake process table and a test loop whose
 * clock moves only when told to. The first tests call the publish filter, the sort and the usage
 * comparison directly. The fixture tests then run whole scans, either through start and
 * loop.advance or through scanNow, and look at the handler calls, diagnostics and accounts that
 * result. A gated process table counts listings and can block one, which makes it possible to
 * destroy the monitor in the middle of a scan.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AgentMonitor/Monitor/AgentMonitor.h"
#include "AgentMonitor/Process/FakeProcessTable.h"
#include "AgentMonitor/tests/Printers.h"
#include "AgentMonitor/tests/TempHome.h"
#include "Platform/Time/Clock.h"

namespace {

using A = AgentActivity;

// Ids come out as "claude:" plus the session, so two threads with the same session count as the
// same thread to the filter.
AgentThread thread(std::string session, A a, double since) {
    return AgentThread(AgentProvider::claude, std::move(session), 1, std::nullopt, a, since, false, false);
}

// Feeds one thread's reported activity through the filter once a second and
// returns what was published after each scan ('-' for nothing).
std::string publishSequence(const std::vector<std::pair<A, double>>& reports, bool startPublished = false) {
    // One filter serves the whole sequence, because it remembers when it first saw a pending stop.
    // A new one per scan would restart the confirmation each time.
    AgentMonitor::PublishFilter filter;
    std::optional<AgentThread> published;
    if (startPublished) published = thread("s", A::running(), 0);
    std::string out;
    // Scans happen at 100, 101, 102 and so on. The since values in the case table are to be read
    // against this clock.
    double now = 100;
    for (const auto& [activity, since] : reports) {
        auto t = thread("s", activity, since);
        // The filter gets what was last published, or null if nothing was, and that is what it
        // falls back on while it holds a stop. Its result becomes the published value for the next
        // scan.
        auto kept = filter.filterForPublish(t, published ? &*published : nullptr, now);
        published = kept;
        out += !kept ? '-' : kept->activity.isRunning() ? 'R' : kept->activity.isWaiting() ? 'W' : 'S';
        // Tells the filter the thread is still there. Leaving the id out would drop the pending
        // stop and the confirmation could not complete.
        filter.keepOnly({t.id});
        now += 1;
    }
    return out;
}

TEST(AgentMonitorPublishFilter, HoldsFreshStopsBack) {
    const A run = A::running(), fin = A::stopped(StopReason::finished), ex = A::stopped(StopReason::exited),
            wait = A::waiting(WaitReason::input);
    // For the lasting stop, scans at 101 and 102 still publish R and the one at 103 gives S, two
    // seconds after first sight. A return to waiting resets this: the stop seen at 102 is held as
    // W until 104. With nothing published yet, a recent stop yields nothing meanwhile, and one
    // that is 60 s old passes at once. Exits are not held in either situation.
    struct Case {
        const char* what;
        bool published;
        std::vector<std::pair<A, double>> reports;
        const char* expected;
    } cases[] = {
        {"a one-scan flicker is never published", true, {{run, 0}, {fin, 100}, {run, 101}, {run, 101}}, "RRRR"},
        {"a lasting stop shows on the third scan that sees it", true, {{run, 0}, {fin, 101}, {fin, 101}, {fin, 101}, {fin, 101}}, "RRRSS"},
        {"a stop reverting to waiting", true, {{fin, 100}, {wait, 101}, {fin, 102}, {fin, 102}, {fin, 102}}, "RWWWS"},
        {"an exit is published at once", true, {{ex, 100}}, "S"},
        {"first seen stopped 3 s ago is held 2 s", false, {{fin, 97}, {fin, 97}, {fin, 97}}, "--S"},
        {"first seen stopped long ago", false, {{fin, 40}}, "S"},
        {"first seen exited", false, {{ex, 99}}, "S"},
        {"first seen running", false, {{run, 99}, {fin, 101}, {fin, 101}, {fin, 101}}, "RRRS"},
    };
    for (const auto& c : cases) EXPECT_EQ(publishSequence(c.reports, c.published), c.expected) << c.what;
}

TEST(AgentMonitorPublishFilter, ForgetsThreadsThatVanish) {
    AgentMonitor::PublishFilter filter;
    auto running = thread("s", A::running(), 0);
    auto stopped = thread("s", A::stopped(StopReason::finished), 5);
    // The held stop is replaced by the published running state and noted in pendingStops.
    EXPECT_EQ(filter.filterForPublish(stopped, &running, 10)->activity, A::running());
    EXPECT_EQ(filter.pendingStops.size(), 1u);
    // An empty set means no thread was seen, so the note is erased. Had it survived, the stop at
    // 20 would be ten seconds past its first sight and would be published instead of held.
    filter.keepOnly({});
    EXPECT_TRUE(filter.pendingStops.empty());
    // Seen again later: the confirmation starts over.
    EXPECT_EQ(filter.filterForPublish(stopped, &running, 20)->activity, A::running());
}

TEST(AgentMonitorSort, LaterSinceFirstThenGreaterId) {
    std::vector<AgentThread> threads{thread("a", A::running(), 5), thread("b", A::running(), 5),
                                     thread("c", A::running(), 9)};
    // Session c has the latest since and comes first; a and b tie at 5, and the greater id, b,
    // goes ahead. The tie rule keeps the order the same from scan to scan.
    AgentMonitor::sortForPublish(threads);
    EXPECT_EQ(threads[0].id, "claude:c");
    EXPECT_EQ(threads[1].id, "claude:b");
    EXPECT_EQ(threads[2].id, "claude:a");
}

TEST(AgentMonitorUsage, NewerUsage) {
    CodexUsageSnapshot a{{{}, std::nullopt, 100.0, std::nullopt}, "codex:a"};
    CodexUsageSnapshot b{{{}, std::nullopt, 105.0, std::nullopt}, "codex:b"};
    CodexUsageSnapshot none{{{}, std::nullopt, std::nullopt, std::nullopt}, "codex:n"};
    // With nothing to compare against, the new reading is taken as it is.
    EXPECT_EQ(AgentMonitor::newerUsage(std::nullopt, a), a);
    EXPECT_EQ(AgentMonitor::newerUsage(a, b), b);
    EXPECT_EQ(AgentMonitor::newerUsage(b, a), b);
    CodexUsageSnapshot sameTime = a;
    sameTime.threadId = "codex:other";
    // Equal times keep the first argument, so a second thread reporting at the same moment does
    // not displace the current one.
    EXPECT_EQ(AgentMonitor::newerUsage(a, sameTime), a);
    // A snapshot without a time loses to one that has it, on whichever side it stands.
    EXPECT_EQ(AgentMonitor::newerUsage(none, a), a);
    EXPECT_EQ(AgentMonitor::newerUsage(a, none), a);
}

// A process table whose listing can be held up, to catch the monitor mid-scan.
class GatedTable final : public ProcessSource {
public:
    std::shared_ptr<FakeProcessTable> inner = std::make_shared<FakeProcessTable>();
    // Guards gateClosed and entered. The listing count is atomic instead, so tests can read it
    // without taking the lock.
    std::mutex mutex;
    std::condition_variable cv;
    bool gateClosed = false, entered = false;
    std::atomic<int> listings{0};

    std::vector<std::int32_t> allPids() override {
        // Counted before the wait, so a listing held at the gate is already included.
        ++listings;
        std::unique_lock lock(mutex);
        // Set under the lock and announced, so a test can wait until a scan is really inside the
        // listing.
        entered = true;
        cv.notify_all();
        // Waiting releases the mutex, which lets the test take it to open the gate. The predicate
        // also covers spurious wakeups, and an open gate passes straight through.
        cv.wait(lock, [this] { return !gateClosed; });
        return inner->allPids();
    }
    // Only the listing is gated; the remaining queries go directly to the fake table.
    std::optional<ProcessInspector::Info> info(std::int32_t pid) override { return inner->info(pid); }
    std::optional<std::string> argumentArea(std::int32_t pid) override { return inner->argumentArea(pid); }
    std::optional<std::string> currentDirectory(std::int32_t pid) override { return inner->currentDirectory(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override { return inner->executablePath(pid); }
    std::vector<std::string> openFilePaths(std::int32_t pid) override { return inner->openFilePaths(pid); }
};

// A monitor created in a test body is destroyed before these members, so the loop, the process
// table and the home folder outlive it.
struct MonitorFixture : ::testing::Test {
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<GatedTable> table = std::make_shared<GatedTable>();
    ScopedProcessSource scoped{table};

    AgentMonitor::Configuration config() const {
        AgentMonitor::Configuration c;
        // Points the monitor at the temporary home, so that ".claude" and ".codex" are looked up
        // there.
        c.homeDirectory = home.path();
        return c;
    }
    // Adds a process owned by the current user that looks like Claude Code. Using the same pid
    // again with a later start stands for a reused pid. Environment entries have the form
    // NAME=value.
    void addClaude(std::int32_t pid, double startUnix, std::vector<std::string> env = {}) {
        FakeProcessTable::Process p;
        p.info = {pid, 1, static_cast<std::uint32_t>(::getuid()), static_cast<std::int64_t>(startUnix), 0, "claude", false};
        p.executable = "/opt/bin/claude";
        p.argv = {"claude"};
        p.environment = std::move(env);
        table->inner->put(p);
    }
    // The pids the monitor reports as Claude Code sessions without a registry record.
    static std::set<std::string> pidsWithoutRecord(const AgentMonitor& monitor) {
        std::set<std::string> pids;
        // The detail text starts with the pid and a space, so "100 parent ? flags none" yields
        // "100". Other kinds of issue are left out.
        for (const auto& d : monitor.diagnostics().issues)
            if (d.kind == AgentDiagnostic::Kind::sessionWithoutRecord) pids.insert(d.detail.substr(0, d.detail.find(' ')));
        return pids;
    }
};

TEST_F(MonitorFixture, FirstTickDeliversEvenAnEmptyList) {
    AgentMonitor monitor(config());
    int calls = 0;
    // Starts out non-empty, so that finding it empty later proves the handler was really given an
    // empty list.
    std::vector<AgentThread> last{thread("x", A::running(), 0)};
    monitor.start(Dispatch::Queue::main(), [&](const std::vector<AgentThread>& t) {
        EXPECT_TRUE(Dispatch::isMainThread());
        ++calls;
        last = t;
    });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last.empty());
    loop.advance(5);  // nothing changes: no further calls
    EXPECT_EQ(calls, 1);
    // One listing for the first tick and at least one for each of the five seconds. The silence
    // above therefore comes from unchanged results, not from a monitor that stopped scanning.
    EXPECT_GE(table->listings.load(), 6);

    // A second start neither replaces the handler nor calls anything.
    int second = 0;
    monitor.start(Dispatch::Queue::main(), [&](const auto&) { ++second; });
    loop.advance(2);
    EXPECT_EQ(second, 0);

    // Stop, then start again: a fresh first tick for the new handler.
    monitor.stop();
    // The count must stay at this value over the next five seconds, which shows that stop ends the
    // scanning and not just the handler calls.
    const int listingsAfterStop = table->listings.load();
    loop.advance(5);
    EXPECT_EQ(table->listings.load(), listingsAfterStop);
    monitor.start(Dispatch::Queue::main(), [&](const auto&) { ++second; });
    loop.runUntilIdle();
    // The new handler gets its first call although the list is still empty and unchanged. The
    // first handler stays at one call, so it was let go.
    EXPECT_EQ(second, 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(MonitorFixture, ScanNowPublishesWithoutCallingTheHandler) {
    AgentMonitor monitor(config());
    // No start is needed: scanNow scans on the spot, returns the list and leaves the same list
    // behind as the snapshot.
    EXPECT_TRUE(monitor.scanNow().empty());
    EXPECT_EQ(monitor.scanNow(), monitor.snapshot());
    EXPECT_EQ(monitor.diagnostics(), AgentDiagnostics());
}

TEST_F(MonitorFixture, SessionWithoutRecordIsReportedAfterFortyFiveSeconds) {
    // Process starts are taken from the clock that the loop advances, so process age in these
    // tests equals the seconds advanced.
    const double start = Time::now().unixSeconds();
    // Three processes of the same age, of which only 100 may be reported. The nested session and
    // the one with its own configuration folder must be left out for their environment alone.
    addClaude(100, start);                                              // watched default folder
    addClaude(101, start, {"CLAUDE_CODE_CHILD_SESSION=1"});              // nested
    addClaude(102, start, {"CLAUDE_CONFIG_DIR=" + home.path() + "/x"});  // folder not watched
    auto c = config();
    c.discoverFromProcesses = false;  // else the announced folder would be watched
    AgentMonitor monitor(c);
    monitor.start(Dispatch::Queue::main(), [](const auto&) {});
    auto reported = [&] { return pidsWithoutRecord(monitor); };
    loop.runUntilIdle();
    loop.advance(44);
    // At 44 s nothing is reported yet; the tick at 45 s is the first to do so, which fixes the
    // limit as inclusive.
    EXPECT_TRUE(reported().empty());
    loop.advance(1);
    EXPECT_EQ(reported(), std::set<std::string>{"100"});
    for (const auto& d : monitor.diagnostics().issues) EXPECT_EQ(d.detail, "100 parent ? flags none");
    // The report goes away on the next scan once the process is gone, so issues reflect the
    // current state and do not pile up.
    table->inner->remove(100);
    loop.advance(1);
    EXPECT_TRUE(reported().empty());
}

// Between scans where nothing about the Claude Code processes changed the
// verdicts are kept; a process or record that did change is judged afresh.
TEST_F(MonitorFixture, SessionWithoutRecordFollowsReusedPidsAndNewRecords) {
    const double start = Time::now().unixSeconds();
    addClaude(100, start);
    addClaude(200, start);
    AgentMonitor monitor(config());
    monitor.start(Dispatch::Queue::main(), [](const auto&) {});
    auto reported = [&] { return pidsWithoutRecord(monitor); };
    loop.runUntilIdle();
    loop.advance(46);
    // Both pids must be reported first, as the steps below check that reports disappear.
    ASSERT_EQ(reported(), (std::set<std::string>{"100", "200"}));

    // Pid 100 is handed to a new Claude Code session: too young to be suspect.
    addClaude(100, Time::now().unixSeconds());
    // Pid 200 is still reported while 100 drops out. A verdict remembered by pid alone would have
    // carried over to the new process.
    loop.advance(1);
    EXPECT_EQ(reported(), std::set<std::string>{"200"});

    // A registry record turns up for 200.
    home.write(".claude/sessions/200.json", "{\"pid\":200,\"sessionId\":\"s-200\",\"status\":\"busy\"}");
    // No process changed here, only a file in the sessions folder, and the kept verdict for 200
    // must still be dropped at the next scan.
    loop.advance(1);
    EXPECT_TRUE(reported().empty());

    // The new 100 is reported 45 s after its start, as any other.
    loop.advance(42);
    // The second process 100 is now 1 + 1 + 42 = 44 s old, one second short of the limit.
    EXPECT_TRUE(reported().empty());
    loop.advance(1);
    EXPECT_EQ(reported(), std::set<std::string>{"100"});
}

TEST_F(MonitorFixture, DiagnosticsAloneDoNotWakeTheHandler) {
    const double start = Time::now().unixSeconds();
    addClaude(100, start);  // a session without a registry record: a diagnostic after 45 s, no thread
    AgentMonitor monitor(config());
    int calls = 0;
    monitor.start(Dispatch::Queue::main(), [&](const auto&) { ++calls; });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);  // the first tick
    loop.advance(46);
    // Makes sure the diagnostic did appear, since the call count at the end would prove nothing
    // otherwise.
    ASSERT_FALSE(monitor.diagnostics().issues.empty());
    // Removing the process changes the diagnostics a second time. Neither change touches the
    // thread list, so the count stays at the one call from the first tick.
    table->inner->remove(100);
    loop.advance(2);
    EXPECT_TRUE(monitor.diagnostics().issues.empty());
    EXPECT_EQ(calls, 1);
}

TEST_F(MonitorFixture, DestroyingDuringAScanWaitsItOut) {
    // Held by pointer so that another thread can destroy it at a chosen moment.
    auto monitor = std::make_unique<AgentMonitor>(config());
    monitor->start(Dispatch::Queue::main(), [](const auto&) {});
    // The first scan has to finish with the gate open, so that the blocked one is the scan started
    // below.
    loop.runUntilIdle();
    {
        std::lock_guard lock(table->mutex);
        table->gateClosed = true;
        // Earlier listings have set this flag. Without the reset the wait below would succeed
        // before the next scan had reached the gate.
        table->entered = false;
    }
    // The coming scan cannot finish while the gate is closed, so the loop gets only a short
    // settling time.
    loop.settleLimitSeconds = 0.01;
    loop.advance(1);  // the next scan starts and blocks in the process listing
    {
        std::unique_lock lock(table->mutex);
        // The predicate is checked first, so a scan that is already at the gate is not missed. The
        // five second limit turns a scan that does not arrive into a failure instead of a hang.
        ASSERT_TRUE(table->cv.wait_for(lock, std::chrono::seconds(5), [&] { return table->entered; }));
    }
    std::atomic<bool> destroyed{false};
    // Destruction runs on its own thread because it is expected to block until the gate opens, and
    // this thread is the one that opens it.
    std::thread destroyer([&] {
        monitor.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Still false after 20 ms: the destructor is waiting for the scan in progress.
    EXPECT_FALSE(destroyed.load());
    {
        std::lock_guard lock(table->mutex);
        // Changed under the mutex, so the waiting scan cannot miss it between testing the
        // predicate and going to sleep.
        table->gateClosed = false;
    }
    table->cv.notify_all();
    // Returns only after the destructor has finished, so from here on the monitor is gone.
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    const int listings = table->listings.load();
    loop.advance(10);
    loop.runUntilIdle();
    EXPECT_EQ(table->listings.load(), listings);  // nothing scans after the monitor is gone
}

TEST_F(MonitorFixture, DiscoveredAndConfiguredFoldersBecomeAccounts) {
    home.mkdir(".claude/projects");
    home.mkdir(".claude/sessions");
    // Not a default folder and not configured either; it is expected to be found by its contents
    // under ".config".
    home.mkdir(".config/claude-work/projects");
    home.write(".config/claude-work/settings.json", "{}");
    home.mkdir(".codex/sessions");
    home.mkdir("elsewhere/codex");
    auto c = config();
    // Written with a tilde and a trailing slash. The expected key has neither, so both spellings
    // of a folder lead to the same account.
    c.codexHomes = {"~/elsewhere/codex/"};
    AgentMonitor monitor(c);
    monitor.scanNow();
    std::vector<std::string> keys;
    for (const auto& a : monitor.accounts()) keys.push_back(a.account.key());
    // Keys carry the canonical path, so the expected ones are built from the canonical home and
    // not from home.path() as it stands.
    const std::string h = AgentAccount::canonical(home.path());
    // The order is part of the check: Claude accounts come before Codex ones.
    EXPECT_EQ(keys, (std::vector<std::string>{"claude:" + h + "/.claude", "claude:" + h + "/.config/claude-work",
                                              "codex:" + h + "/.codex", "codex:" + h + "/elsewhere/codex"}));
}

TEST_F(MonitorFixture, WithoutDefaultFoldersOnlyDerivedAccountsAppear) {
    home.mkdir(".claude/projects");
    home.mkdir(".claude/sessions");
    auto c = config();
    // The default folders do exist in this home, so the empty result comes from this switch and
    // not from missing folders.
    c.includeDefaultDirs = false;
    AgentMonitor monitor(c);
    monitor.scanNow();
    EXPECT_TRUE(monitor.accounts().empty());
}

TEST_F(MonitorFixture, CodexHomeAnnouncedByAProcessStaysAnAccount) {
    home.mkdir("announced/sessions");
    FakeProcessTable::Process p;
    p.info = {200, 1, static_cast<std::uint32_t>(::getuid()), 1700000000, 0, "codex", false};
    p.executable = "/opt/bin/codex";
    p.argv = {"codex"};
    // With the default folders off, this variable is the only source for the Codex account.
    p.environment = {"CODEX_HOME=" + home.path() + "/announced"};
    table->inner->put(p);
    auto c = config();
    c.includeDefaultDirs = false;
    AgentMonitor monitor(c);
    monitor.scanNow();
    // The second scan no longer sees the process, and the account must remain from the first.
    table->inner->remove(200);
    monitor.scanNow();
    // Stops the test if the list is empty, because the next line reads its first element.
    ASSERT_EQ(monitor.accounts().size(), 1u);
    EXPECT_EQ(monitor.accounts()[0].account, AgentAccount(AgentProvider::codex, home.path() + "/announced"));
}

TEST_F(MonitorFixture, RelativeCodexHomeOfAProcessIsIgnored) {
    // Relative to the monitor's own working folder it would name a real folder.
    home.mkdir("announced/sessions");
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole test process, so it is saved above and put back
    // right after the scan, before the temporary home goes away.
    std::filesystem::current_path(home.path());
    FakeProcessTable::Process p;
    p.info = {200, 1, static_cast<std::uint32_t>(::getuid()), 1700000000, 0, "codex", false};
    p.executable = "/opt/bin/codex";
    p.argv = {"codex"};
    p.environment = {"CODEX_HOME=announced"};
    table->inner->put(p);
    auto c = config();
    c.includeDefaultDirs = false;
    AgentMonitor monitor(c);
    monitor.scanNow();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(monitor.accounts().empty());
}

TEST_F(MonitorFixture, CodexUsageIsReadFromDiskEveryFifteenSeconds) {
    const std::string rel = ".codex/sessions/2026/01/01/rollout-2026-01-01T00-00-00-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl";
    // Builds one log line that reports the given percentage for a 300 minute window. It ends in a
    // newline, so appending a second record makes a new line.
    auto record = [](int percent) {
        return std::string(R"({"timestamp":"2026-01-01T00:00:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":)") +
               std::to_string(percent) + R"(,"window_minutes":300,"resets_at":4000000000}}}})" "\n";
    };
    home.mkdir(".codex/sessions/2026/01/01");
    home.write(rel, record(10));
    AgentMonitor monitor(config());
    // Takes the first Codex account that has usage windows; an account without windows counts as
    // no reading.
    auto percent = [&]() -> std::optional<double> {
        for (const auto& a : monitor.accounts())
            if (a.account.provider == AgentProvider::codex && !a.windows.empty()) return a.windows[0].usedPercent;
        return std::nullopt;
    };
    monitor.scanNow();
    EXPECT_EQ(percent(), 10);
    // The file now holds both records, and the later one is expected to win once it is read again.
    home.append(rel, record(20));
    // Moves only the clock. This monitor was not started, so scans happen just where scanNow is
    // called.
    loop.clock().advance(14);
    monitor.scanNow();
    EXPECT_EQ(percent(), 10);  // the last disk reading still stands
    // Now 14 + 1 = 15 s after the first reading, which is enough for a new one.
    loop.clock().advance(1);
    monitor.scanNow();
    EXPECT_EQ(percent(), 20);
    std::filesystem::remove(home / rel);
    loop.clock().advance(15);
    monitor.scanNow();
    EXPECT_EQ(percent(), std::nullopt);  // a home whose read finds nothing loses its snapshot
}

}  // namespace
