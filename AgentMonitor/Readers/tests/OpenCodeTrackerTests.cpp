/*
 * Tests OpenCodeTracker by scanning a temporary OpenCode database together with a simulated
 * process table. Apart from the table test of activity(), the tests build an OpenCodeWorld, write
 * session and message rows through SQL, add processes and call scan() with a chosen time. The
 * tracker lives as long as its world, so a later scan builds on what earlier ones saw and the
 * order of scans matters. Times are small offsets in seconds that at() and ms() turn into tracker
 * dates and database milliseconds.
 */
#include "AgentMonitor/Readers/OpenCode/OpenCodeTracker.h"

#include "AgentMonitor/Readers/tests/AgentTestSupport.h"
#include "AgentMonitor/Readers/tests/OpenCodeFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

using OpenCodeFixture::Fixture;
using ReaderTest::at;
using ReaderTest::ProcessWorld;
using ReaderTest::TempDir;
using Kind = AgentDiagnostic::Kind;

namespace {

// Offsets count from kEpochUnix, and the cast drops anything below a millisecond: ms(105) is
// (kEpochUnix + 105) * 1000 as text, ready to be joined into SQL or JSON.
std::string ms(double seconds) { return std::to_string(static_cast<long long>((ReaderTest::kEpochUnix + seconds) * 1000)); }

// Member order matters: dataDir is built from dir and the tracker from dataDir, and on destruction
// db goes before dir deletes the folder that holds its file.
struct OpenCodeWorld {
    TempDir dir;
    ProcessWorld world;
    std::string dataDir = dir / ".local/share/opencode";
    // The 30 is how many seconds a session stays listed after its process has gone.
    OpenCodeTracker tracker{{}, false, dataDir, 30};
    std::vector<AgentProcess> opencode;
    std::unique_ptr<Fixture> db;

    // The folder has to exist first, since SQLite creates a missing database file but not its
    // parent folders.
    OpenCodeWorld() {
        std::filesystem::create_directories(dataDir);
        db = std::make_unique<Fixture>(dataDir + "/opencode.db");
        db->firstGeneration();
    }
    // The values are joined into the SQL as they are, so they must hold no single quote. An empty
    // parent is stored as NULL, not as an empty id.
    void session(const std::string& id, double updated, const std::string& directory = "/work/app",
                 const std::string& title = "Fix login", const std::string& parent = "") {
        db->exec("INSERT OR REPLACE INTO session VALUES ('" + id + "', " + (parent.empty() ? "NULL" : "'" + parent + "'") +
                 ", '" + directory + "', '" + title + "', '1.0.3', " + ms(updated) + ", NULL);");
    }
    void touch(const std::string& id, double updated) {
        db->exec("UPDATE session SET time_updated = " + ms(updated) + " WHERE id = '" + id + "';");
    }
    // Leaves the session's time_updated as it was; a test that needs it newer calls touch() as
    // well.
    void message(const std::string& session, const std::string& id, double created, const std::string& data) {
        db->exec("INSERT INTO message VALUES ('" + id + "', '" + session + "', " + ms(created) + ", '" + data + "');");
    }
    // Puts the process in both the process table and the OpenCode list, as the tracker is given
    // both. The returned reference lasts until the next run(), whose push_back may move the
    // vector's elements.
    AgentProcess& run(std::int32_t pid, double startedAt, const std::string& shape = "opencode-tui",
                      const std::string& cwd = "/work/app") {
        world.add(pid, 1, "opencode", startedAt);
        AgentProcess p = ProcessWorld::agent(pid, startedAt);
        p.shape = shape;
        p.cwd = cwd;
        opencode.push_back(p);
        return opencode.back();
    }
    // Builds a fresh context from the current lists, so a change to opencode or world shows at the
    // next scan, while the tracker keeps its memory between scans.
    std::vector<AgentThread> scan(double seconds) {
        AgentScanContext context;
        context.now = at(seconds);
        context.processes.opencode = opencode;
        context.processes.table = world.table();
        return tracker.scan(context);
    }
    bool has(Kind kind, const std::string& detail) const {
        return tracker.issues().contains(AgentDiagnostic{AgentProvider::opencode, kind, detail});
    }
};

} // namespace

TEST(OpenCodeTracker, WorkingThenFinishedThenExited) {
    OpenCodeWorld w;
    w.run(900, 100);
    // The trailing slash must not stop the match with the process in /work/app, yet it is reported
    // unchanged below; the title comes back trimmed.
    w.session("ses_a", 105, "/work/app/", "  Fix login \n");
    w.message("ses_a", "m1", 104, "{\"role\":\"user\"}");
    auto threads = w.scan(106);
    ASSERT_EQ(threads.size(), 1u);
    AgentThread t = threads[0];
    EXPECT_EQ(t.id, "opencode:ses_a");
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_EQ(t.pid, 900);
    EXPECT_EQ(t.host, "opencode-tui");
    // The turn began with the user message at 104, while the last evidence is the session row's
    // update at 105.
    EXPECT_EQ(t.since, at(104));
    EXPECT_EQ(t.generatedTitle, "Fix login");
    EXPECT_EQ(t.workingDirectory, "/work/app/");
    EXPECT_EQ(t.accountScope, w.dataDir);
    EXPECT_EQ(t.lastEvidenceAt, at(105));
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"1.0.3"}));

    w.message("ses_a", "m2", 107, "{\"role\":\"assistant\",\"time\":{\"completed\":" + ms(108) + "},\"finish\":\"stop\"}");
    w.touch("ses_a", 108);
    t = w.scan(109)[0];
    EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::finished));
    // The stop is dated by the scan that first saw it, 109, not by the message's completion at
    // 108.
    EXPECT_EQ(t.since, at(109));

    // The process leaves both lists, or the tracker would be told two different things.
    w.opencode.clear();
    w.world.remove(900);
    t = w.scan(110)[0];
    EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::finished));  // a stopped reason is kept
    EXPECT_EQ(t.pid, 900);
    // Gone since the scan at 110, the session is kept for 30 s: 29.9 s have passed at 139.9, and
    // at 140 it is dropped.
    EXPECT_EQ(w.scan(139.9).size(), 1u);
    EXPECT_TRUE(w.scan(140).empty());
}

TEST(OpenCodeTracker, ActivityOfTheLatestMessage) {
    const double now = at(1000);
    const double completed = ReaderTest::kEpochUnix * 1000 + 995000;  // 5 s before now
    struct Case {
        OpenCodeMessage message;
        AgentActivity activity;
    };
    // An error decides before the finish reason, so "stop" with ProviderError is failed. A
    // completed "tool-calls" message still runs 5 s after completion, as the next step is
    // expected, but counts as finished at 10 s. An unknown finish reason reads as finished.
    const Case cases[] = {
        {{"user", 0, std::nullopt, std::nullopt, std::nullopt}, AgentActivity::running()},
        {{std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}, AgentActivity::running()},
        {{"assistant", 0, std::nullopt, std::nullopt, std::nullopt}, AgentActivity::running()},
        {{"assistant", 0, completed, std::nullopt, std::nullopt}, AgentActivity::stopped(StopReason::finished)},
        {{"assistant", 0, completed, "tool-calls", std::nullopt}, AgentActivity::running()},
        {{"assistant", 0, completed - 5000, "tool-calls", std::nullopt}, AgentActivity::stopped(StopReason::finished)},
        {{"assistant", 0, completed, "error", std::nullopt}, AgentActivity::stopped(StopReason::failed)},
        {{"assistant", 0, completed, "strange", std::nullopt}, AgentActivity::stopped(StopReason::finished)},
        {{"assistant", 0, std::nullopt, std::nullopt, "MessageAbortedError"}, AgentActivity::stopped(StopReason::interrupted)},
        {{"assistant", 0, std::nullopt, std::nullopt, "aborted"}, AgentActivity::stopped(StopReason::interrupted)},
        {{"assistant", 0, completed, "stop", "ProviderError"}, AgentActivity::stopped(StopReason::failed)},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(OpenCodeTracker::activity(cases[i].message, now), cases[i].activity) << "case " << i;
    EXPECT_TRUE(OpenCodeTracker::isDefaultTitle("New session - 2026-01-01"));
    EXPECT_TRUE(OpenCodeTracker::isDefaultTitle("Child session - x"));
    EXPECT_FALSE(OpenCodeTracker::isDefaultTitle("A new session - x"));
}

TEST(OpenCodeTracker, WhichProcessOwnsASession) {
    OpenCodeWorld w;
    w.run(900, 100, "opencode-tui", "/elsewhere");
    // A session may be up to one second older than the process start at 100, so 99 is still owned
    // and 98.999 is not.
    w.session("ses_edge", 99);            // updated exactly one second before the start
    w.session("ses_early", 98.999);       // a millisecond earlier
    w.message("ses_edge", "m", 99, "{\"role\":\"user\"}");
    w.message("ses_early", "m2", 98, "{\"role\":\"user\"}");
    EXPECT_TRUE(w.scan(101).empty());  // the working directory does not match

    // PWD stands in when no process matches by working directory.
    w.opencode[0].pwd = "/work/app";
    auto threads = w.scan(102);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].sessionId, "ses_edge");

    // A server process owns sessions of any directory; the later start wins.
    w.run(901, 101, "opencode-server", "/");
    // Processes 901 and 902 could both own ses_other; 902 started at 102, after 901 at 101, and so
    // gets it.
    w.run(902, 102, "opencode-acp", "/");
    w.session("ses_other", 103, "/far/away");
    w.message("ses_other", "m3", 103, "{\"role\":\"user\"}");
    threads = w.scan(104);
    for (const auto& t : threads) {
        if (t.sessionId == "ses_other") {
            EXPECT_EQ(t.pid, 902);
        }
    }
    // These are ses_edge and ses_other. The new servers do not bring in ses_early, which is too
    // old for all three starts.
    EXPECT_EQ(threads.size(), 2u);
}

TEST(OpenCodeTracker, ChildSessionsKeepAParentRunning) {
    OpenCodeWorld w;
    w.run(900, 100, "opencode-server", "/");
    w.session("ses_p", 105);
    w.session("ses_c", 106, "/work/app", "Child session - 1", "ses_p");
    // A row that names itself as its parent must not count as its own running subagent.
    w.session("ses_self", 106, "/work/app", "t", "ses_self");
    // On its own this message would make the parent finished; the running child is what keeps it
    // running.
    w.message("ses_p", "m1", 104, "{\"role\":\"assistant\",\"time\":{\"completed\":" + ms(105) + "},\"finish\":\"stop\"}");
    w.message("ses_c", "m2", 106, "{\"role\":\"user\"}");
    w.message("ses_self", "m3", 106, "{\"role\":\"user\"}");
    auto threads = w.scan(107);
    ASSERT_EQ(threads.size(), 3u);
    for (const auto& t : threads) {
        if (t.sessionId == "ses_p") {
            EXPECT_EQ(t.activity, AgentActivity::running());
            EXPECT_TRUE(t.isWaitingOnSubagents);
            EXPECT_EQ(t.activeSubagents, 1);
            // The child's update at 106 is newer than the parent's own at 105 and counts as
            // evidence for the parent.
            EXPECT_EQ(t.lastEvidenceAt, at(106));
        } else if (t.sessionId == "ses_c") {
            EXPECT_TRUE(t.isSubagent);
            // "Child session - 1" is a default title, so it is not passed on as a generated one.
            EXPECT_FALSE(t.generatedTitle);
        } else {
            EXPECT_EQ(t.activeSubagents, 0);  // never its own child
        }
    }
}

TEST(OpenCodeTracker, LockedDatabaseReleasesSessionsAndIsReported) {
    OpenCodeWorld w;
    w.run(900, 100);
    w.session("ses_a", 105);
    w.message("ses_a", "m1", 104, "{\"role\":\"user\"}");
    EXPECT_EQ(w.scan(106)[0].activity, AgentActivity::running());
    // The open exclusive transaction keeps the tracker's own connection from reading until the
    // COMMIT below.
    w.db->exec("BEGIN EXCLUSIVE; UPDATE session SET title = 'x';");
    auto threads = w.scan(110);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::exited));
    EXPECT_FALSE(w.has(Kind::unreadableRegistry, "opencode.db"));  // the process is under 15 s old
    // The process is now 115 - 100 = 15 s old, which is enough for the failed read to be reported.
    w.scan(115);
    EXPECT_TRUE(w.has(Kind::unreadableRegistry, "opencode.db"));
    w.db->exec("COMMIT;");
    EXPECT_EQ(w.scan(116)[0].activity, AgentActivity::running());
}

TEST(OpenCodeTracker, DiagnosticsAndDataDirectories) {
    OpenCodeWorld w;
    w.run(900, 100, "opencode-server", "/");
    w.session("ses_a", 105);
    w.message("ses_a", "m1", 104, "{\"role\":\"assistant\",\"time\":{\"completed\":" + ms(105) + "},\"finish\":\"novel\"}");
    // Both issues below come from one scan: trouble with session_v2 does not keep the session
    // table from being read.
    w.db->exec("CREATE TABLE session_v2 (id TEXT, parent_id TEXT, directory TEXT, title TEXT, version TEXT, "
               "time_updated INTEGER, time_archived INTEGER);"
               "INSERT INTO session_v2 VALUES ('ses_v', NULL, '/w', 't', NULL, " + ms(105) + ", NULL);");
    w.scan(106);
    EXPECT_TRUE(w.has(Kind::unknownRecordKind, "finish novel"));
    EXPECT_TRUE(w.has(Kind::unreadableRegistry, "session_v2"));

    // XDG_DATA_HOME from a process picks its own database; a relative one is never opened.
    OpenCodeWorld x;
    // The default database of x holds no session, so a thread found below must come from this
    // second one.
    const std::string custom = x.dir / "xdg/opencode";
    std::filesystem::create_directories(custom);
    Fixture other(custom + "/opencode.db");
    other.firstGeneration();
    other.exec("INSERT INTO session VALUES ('ses_x', NULL, '/w', 't', NULL, " + ms(105) + ", NULL);"
               "INSERT INTO message VALUES ('m', 'ses_x', " + ms(105) + ", '{\"role\":\"user\"}');");
    x.run(900, 100, "opencode-server", "/").configDir = custom;
    auto threads = x.scan(106);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].accountScope, custom);
    x.opencode[0].configDir = "relative/opencode";
    x.scan(107);
    EXPECT_TRUE(x.tracker.issues().empty());

    // With the flag set and w.dataDir as the one listed folder, a process that points to custom
    // yields no thread, though the same database gave one above.
    OpenCodeTracker restricted({w.dataDir}, true, w.dataDir, 30);
    AgentScanContext context;
    context.now = at(106);
    context.processes.opencode = x.opencode;
    context.processes.opencode[0].configDir = custom;
    EXPECT_TRUE(restricted.scan(context).empty());
}
