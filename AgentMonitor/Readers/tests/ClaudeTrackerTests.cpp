/*
 * Runs ClaudeTracker scan by scan over a temporary config folder and a fake process table. The
 * registry file says what a session claims to be doing, the process table tells whether it is
 * still alive, and the transcript adds titles, turn ends, interruptions and limits. The tracker
 * remembers sessions between scans, which is what the tests on exits, half-written files and
 * retention rely on. Scan times are made up and have to move forward, and an earlier scan is often
 * needed just to make a session known.
 */
#include "AgentMonitor/Readers/Claude/ClaudeTracker.h"

#include "AgentMonitor/Readers/tests/ClaudeFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <fstream>

using namespace ClaudeFixture;
using ReaderTest::at;
using ReaderTest::ProcessWorld;
using ReaderTest::TempDir;
using Kind = AgentDiagnostic::Kind;

namespace {

// config has to be declared before tracker, which is built from it. The 30 is how many seconds an
// ended session stays listed.
struct ClaudeWorld {
    TempDir dir;
    ProcessWorld world;
    std::string config = dir / ".claude";
    ClaudeTracker tracker{{config}, 30};

    std::string registryPath(const std::string& name = "500") const { return config + "/sessions/" + name + ".json"; }
    // writtenAt sets the file's own time; the status time inside body is separate, and a test may
    // let the two differ.
    void writeRegistry(const std::string& body, double writtenAt, const std::string& name = "500") {
        ReaderTest::writeFile(registryPath(name), body);
        ReaderTest::setModified(registryPath(name), ReaderTest::kEpochUnix + writtenAt);
    }
    // Replaces the whole transcript, so a test that adds a line has to pass the earlier ones
    // again.
    void writeTranscript(const std::string& body, double writtenAt = 0, const std::string& sessionId = "sid") {
        const std::string path = config + "/projects/-work-app/" + sessionId + ".jsonl";
        ReaderTest::writeFile(path, body);
        ReaderTest::setModified(path, ReaderTest::kEpochUnix + writtenAt);
    }
    std::vector<AgentThread> scan(double seconds) {
        // The table is taken anew for each scan, so processes added or removed since then show up
        // in this one.
        ProcessTable t = world.table();
        return tracker.scan(at(seconds), t.processes, t.children);
    }
    bool has(Kind kind, const std::string& detail) const {
        return tracker.issues().contains(AgentDiagnostic{AgentProvider::claude, kind, detail});
    }
};

} // namespace

TEST(ClaudeTracker, LiveSessionsFollowTheirStatus) {
    ClaudeWorld w;
    // The start of 0 has to agree with the startedAt given to registry, or the session would not
    // be taken as live.
    w.world.add(500, 1, "claude", 0);
    w.writeTranscript(aiTitle("Refactor auth") + userPrompt("go"));
    w.writeRegistry(registry(500, "sid", "busy", 10, 0, ",\"name\":\"auth\",\"nameSource\":\"user\""), 10);
    auto threads = w.scan(12);
    ASSERT_EQ(threads.size(), 1u);
    AgentThread t = threads[0];
    EXPECT_EQ(t.id, "claude:sid");
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_EQ(t.pid, 500);
    EXPECT_EQ(t.host, "cli");
    // The time comes from the record's status change at 10 s, not from the scan at 12 s.
    EXPECT_EQ(t.since, at(10));
    // A name the user chose becomes the title, while the one from the transcript is kept beside it
    // and not lost.
    EXPECT_EQ(t.title, "auth");
    EXPECT_EQ(t.generatedTitle, "Refactor auth");
    EXPECT_EQ(t.accountScope, w.config);
    EXPECT_EQ(t.workingDirectory, "/work/app");
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"2.1.3"}));
    EXPECT_EQ(w.tracker.recordPids(), (std::set<std::int32_t>{500}));

    // A turn waiting for approval.
    w.writeRegistry(registry(500, "sid", "waiting", 20, 0, ",\"waitingFor\":\"permission prompt\""), 20);
    t = w.scan(21)[0];
    EXPECT_EQ(t.activity, AgentActivity::waiting(WaitReason::approval));
    EXPECT_EQ(t.since, at(20));  // a change dates from the record's status time

    // A finished turn.
    w.writeTranscript(aiTitle("Refactor auth") + userPrompt("go") + assistant(29, "end_turn"), 29);
    w.writeRegistry(registry(500, "sid", "idle", 30, 0), 30);
    t = w.scan(31)[0];
    EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::finished));
    // Compare with the end of this test, where the same idle record does count as background work.
    EXPECT_FALSE(t.isBackgroundOnly);

    // An idle session with a shell started from a snapshot still works in the background.
    w.world.add(501, 500, "zsh", 32, {"/bin/zsh", "-c", "source /h/.claude/shell-snapshots/snapshot-zsh-1.sh && make"});
    // The record still says idle. What makes the session run again is process 501, a child of 500
    // whose command line sources a file from shell-snapshots.
    t = w.scan(33)[0];
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_TRUE(t.isBackgroundOnly);
    EXPECT_EQ(t.lastEvidenceAt, at(32));  // the shell's start is the newest evidence
}

TEST(ClaudeTracker, ShellStatusAndInterruptedTurns) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.writeTranscript(userPrompt("go") + interrupt());
    w.writeRegistry(registry(500, "sid", "idle", 10, 0), 10);
    // The idle status alone would read as finished; the interruption in the transcript refines it.
    EXPECT_EQ(w.scan(11)[0].activity, AgentActivity::stopped(StopReason::interrupted));
    w.writeRegistry(registry(500, "sid", "shell", 12, 0), 12);
    auto t = w.scan(13)[0];
    // Here the status itself reports the shell, so background work is recognised without a child
    // process in the table.
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_TRUE(t.isBackgroundOnly);
}

TEST(ClaudeTracker, ProcessExitAndRetention) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.writeTranscript(userPrompt("go") + assistant(5, "end_turn"));
    w.writeRegistry(registry(500, "sid", "busy", 4, 0), 4);
    // The result isn't checked, but the scan is needed: it makes the session known as live and
    // sets the 6 s from which retention counts.
    w.scan(6);
    w.world.remove(500);
    auto threads = w.scan(10);
    ASSERT_EQ(threads.size(), 1u);
    // The transcript shows the main turn ended: finished rather than exited.
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::finished));
    // The exact time of the exit is unknown, so the stop dates from the scan that noticed it.
    EXPECT_EQ(threads[0].since, at(10));
    // An ended session is still listed but its transcript is no longer followed.
    EXPECT_TRUE(w.tracker.tails().empty());
    EXPECT_EQ(w.scan(35.9).size(), 1u);  // 30 s after the last live scan at 6
    // 6 + 30 = 36, so at 36 s the session is gone. The registry file is still there and must not
    // bring it back.
    EXPECT_TRUE(w.scan(36).empty());
    // Deleting the file then forgets the session.
    std::filesystem::remove(w.registryPath());
    EXPECT_TRUE(w.scan(37).empty());
}

TEST(ClaudeTracker, DeletedRegistryFileStopsTheSession) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.writeRegistry(registry(500, "sid", "busy", 4, 0), 4);
    // Makes the session known while its file exists; otherwise there would be nothing to report as
    // stopped.
    w.scan(5);
    std::filesystem::remove(w.registryPath());
    auto threads = w.scan(8);
    ASSERT_EQ(threads.size(), 1u);
    // The process is still in the table, so the missing file alone ends the session. With no
    // transcript to show an ended turn, the reason is exited.
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::exited));
    EXPECT_EQ(threads[0].since, at(8));
    EXPECT_EQ(w.scan(37.9).size(), 1u);
    // Retention runs from the scan at 8 s that found the file gone, so the session drops out at 8
    // + 30 = 38.
    EXPECT_TRUE(w.scan(38).empty());
}

// The tails are walked beside the sessions: one that ends before, between or
// after live ones drops its own tail only, and each live session keeps
// reading its own transcript.
TEST(ClaudeTracker, EachLiveSessionKeepsItsOwnTailAsOthersEnd) {
    ClaudeWorld w;
    const std::vector<std::string> ids{"a", "b", "c", "d", "e"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Pids 500 to 504 belong to a to e, and each registry file is named after its pid so that
        // none overwrites another.
        const int pid = 500 + static_cast<int>(i);
        w.world.add(pid, 1, "claude", 0);
        w.writeTranscript(aiTitle("Title " + ids[i]), 1, ids[i]);
        w.writeRegistry(registry(pid, ids[i], "busy", 2, 0), 2, std::to_string(pid));
    }
    ASSERT_EQ(w.scan(3).size(), ids.size());
    // The first, a middle and the last session end; the others' transcripts change.
    for (const int pid : {500, 502, 504}) w.world.remove(pid);
    // The old title line is kept in front, so the transcripts grow and the renamed title comes
    // from the new line.
    for (const std::string id : {"b", "d"}) w.writeTranscript(aiTitle("Title " + id) + aiTitle("Renamed " + id), 4, id);
    std::map<std::string, std::optional<std::string>> titles;
    // The ended sessions are still returned by this scan, so their titles land in the map too; the
    // tails are checked separately for that reason.
    for (const auto& t : w.scan(5)) titles[t.sessionId] = t.generatedTitle;
    EXPECT_EQ(titles["b"], "Renamed b");
    EXPECT_EQ(titles["d"], "Renamed d");
    std::set<std::string> tails;
    for (const auto& [id, tail] : w.tracker.tails()) tails.insert(id);
    EXPECT_EQ(tails, (std::set<std::string>{"b", "d"}));
    // A session that starts again after them gets a tail of its own.
    w.world.add(504, 1, "claude", 0);
    for (const auto& t : w.scan(6)) titles[t.sessionId] = t.generatedTitle;
    EXPECT_EQ(titles["e"], "Title e");
    tails.clear();
    for (const auto& [id, tail] : w.tracker.tails()) tails.insert(id);
    EXPECT_EQ(tails, (std::set<std::string>{"b", "d", "e"}));
}

TEST(ClaudeTracker, TornReadsRepublishThePreviousThread) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.writeRegistry(registry(500, "sid", "busy", 4, 0), 4);
    // This good scan supplies the thread that the next three scans have to repeat.
    const AgentThread before = w.scan(5)[0];
    // Caught mid-write: not parseable. The previous thread stands for 3 scans.
    w.writeRegistry("{\"pid\":500,\"sessionId\":\"si", 6);
    // The text breaks off inside the session id, so not even the session can be read from it. The
    // tracker has to remember which one this file held.
    for (double s : {6.5, 7.0, 8.0}) {
        auto threads = w.scan(s);
        ASSERT_EQ(threads.size(), 1u);
        // The whole thread is compared, so a time or title that moved on would fail as well.
        EXPECT_EQ(threads[0], before);
    }
    // At 8 s the file has been unreadable for 2 s, which is normal for a write in progress and not
    // worth a report.
    EXPECT_FALSE(w.has(Kind::unreadableRegistry, "500.json"));
    // The fourth uses the last good record; at 5 s the file is reported.
    auto threads = w.scan(11);
    // The file was written at 6 s, so at 11 s the 5 s are just reached. Counted from the first
    // failed scan at 6.5 s it would be 4.5 s.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::running());
    EXPECT_TRUE(w.has(Kind::unreadableRegistry, "500.json"));
}

TEST(ClaudeTracker, RecordsOfTheHostsOwnPidDomainAreRead) {
    // As Claude Code writes them on Linux: "linux:<machine id>:<pid namespace link>".
    const std::string machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    const std::string other = "0f0e0d0c0b0a09080706050403020100";
    const std::string space = "pid:[4026531836]";
    // A recorded value of nullopt means that the key is left out of the record, which is different
    // from an empty domain.
    struct Case {
        std::string host;       // the domain of the process table read
        std::string hostMachine;
        std::optional<std::string> hostSpace;
        std::optional<std::string> recorded;  // the record's pidDomain
        bool read;
    };
    // A record without a domain, or with the host's plain name, is read. In the long form the
    // namespace has to equal the host's, and a machine id, if given, has to match too; an unknown
    // one on the host's side doesn't match a recorded one. The names are exact, so "Linux" and
    // "linuxish" fail. The plain names don't mirror each other: a linux host reads "darwin", but a
    // darwin host doesn't read "linux".
    const Case cases[] = {
        {"darwin", "", std::nullopt, std::nullopt, true},
        {"darwin", "", std::nullopt, "darwin", true},
        {"darwin", "", std::nullopt, "linux", false},
        {"darwin", "", std::nullopt, "linux:" + machine + ":" + space, false},
        {"linux", machine, space, std::nullopt, true},
        {"linux", machine, space, "linux", true},
        {"linux", machine, space, "darwin", true},
        {"linux", machine, space, "win32", false},
        {"linux", machine, space, "Linux", false},
        {"linux", machine, space, "linux:" + machine + ":" + space, true},
        // No machine id where the machine has none: the namespace alone tells.
        {"linux", machine, space, "linux::" + space, true},
        {"linux", "", space, "linux::" + space, true},
        {"linux", "", space, "linux:" + machine + ":" + space, false},
        // Another machine, or another pid namespace of this one (a container).
        {"linux", machine, space, "linux:" + other + ":" + space, false},
        {"linux", machine, space, "linux:" + machine + ":pid:[4026532999]", false},
        {"linux", machine, space, "linux::pid:[4026532999]", false},
        {"linux", machine, std::nullopt, "linux:" + machine + ":" + space, false},
        {"linux", machine, space, "linux:" + machine, false},
        {"linux", machine, space, "linux:" + machine + ":", false},
        {"linux", machine, space, "linux:", false},
        {"linux", machine, space, "linuxish:" + machine + ":" + space, false},
    };
    for (const auto& c : cases) {
        ClaudeWorld w;
        // The domain has to be set before the scan, because it decides whether the record is read
        // at all.
        w.world.fake().setPidDomain(c.host);
        w.world.fake().setPidHost(c.hostMachine, c.hostSpace);
        w.world.add(500, 1, "claude", 0);
        const std::string domain = c.recorded ? ",\"pidDomain\":\"" + *c.recorded + "\"" : "";
        w.writeRegistry(registry(500, "sid", "busy", 4, 0, domain), 4);
        const auto threads = w.scan(5);
        const std::string label = c.host + " " + c.hostMachine + " " + c.hostSpace.value_or("(none)") + " reading " +
                                  c.recorded.value_or("(none)");
        EXPECT_EQ(threads.size(), c.read ? 1u : 0u) << label;
        // A pid of another machine or namespace is not taken for the live process 500.
        EXPECT_EQ(w.tracker.recordPids().contains(500), c.read) << label;
        // EXPECT_EQ lets the test go on after a failure, so the emptiness check keeps threads[0]
        // from reading an empty list.
        if (c.read && !threads.empty()) {
            EXPECT_EQ(threads[0].activity, AgentActivity::running()) << label;
        }
    }
}

TEST(ClaudeTracker, LiveProcessTableNamesItsDomain) {
    // What an agent running on this machine writes beside its pid.
    const auto live = makeLinuxProcessSource();
    // This test asks the real system and not the fake table, so it needs a Linux machine with
    // /proc.
    EXPECT_EQ(live->pidDomain(), "linux");
    std::string machine;
    // Reading a word leaves out the trailing newline. If the file can't be opened, machine stays
    // empty, and the source is then expected to report an empty id as well.
    std::ifstream("/etc/machine-id") >> machine;
    EXPECT_EQ(live->machineId(), machine);
    std::error_code ec;
    const auto space = std::filesystem::read_symlink("/proc/self/ns/pid", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(live->pidNamespace(), space.string());
    EXPECT_TRUE(space.string().starts_with("pid:["));
}

TEST(ClaudeTracker, ConfigFoldersAreNormalisedBeforeTheyAreCompared) {
    const std::string home = AgentProcessScanner::homeDirectory();
    // Both spellings mean the same folder once the tilde is expanded and the final slash removed,
    // so one entry remains.
    ClaudeTracker tracker({"~/.claude/", home + "/.claude"}, 30);
    // The first is known already despite its two slashes. The relative path and another user's
    // home can't be turned into a folder here and are dropped.
    tracker.addConfigDirs(std::vector<std::string>{home + "/.claude//", "~/other", "relative/dir", "~bob/x"});
    EXPECT_EQ(tracker.configDirs(), (std::vector<std::string>{home + "/.claude", home + "/other"}));
}

TEST(ClaudeTracker, SessionsHeldBackOrIgnored) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    // A new session that has only been idle and has no transcript yet.
    w.writeRegistry(registry(500, "sid", "idle", 4, 0), 4);
    // This scan also looks for the transcript, and that failed lookup starts the 5 s pause the
    // next lines depend on.
    EXPECT_TRUE(w.scan(5).empty());
    w.writeTranscript(userPrompt("hi"));
    EXPECT_TRUE(w.scan(6).empty());  // the next lookup is at most every 5 s
    // The second lookup at 5 + 5 = 10 s finds the transcript, and having one is enough for the
    // idle session to be listed.
    EXPECT_EQ(w.scan(10).size(), 1u);

    // Another platform's pid, and a record of a session that ended before it was seen.
    w.writeRegistry(registry(600, "linuxish", "busy", 4, 0, ",\"pidDomain\":\"linux\""), 4, "600");
    // None of the pids 600, 700 and 800 is in the process table. Session gone was already idle, so
    // there is nothing left to tell the user, yet its pid still counts as recorded.
    w.writeRegistry(registry(700, "gone", "idle", 4, 0), 4, "700");
    // This one was busy when its process vanished, so it is listed as exited even though no scan
    // saw it alive.
    w.writeRegistry(registry(800, "crashed", "busy", 4, 0), 4, "800");
    auto threads = w.scan(11);
    EXPECT_FALSE(w.tracker.recordPids().contains(600));
    EXPECT_TRUE(w.tracker.recordPids().contains(700));
    std::set<std::string> ids;
    for (const auto& t : threads) ids.insert(t.id);
    EXPECT_EQ(ids, (std::set<std::string>{"claude:sid", "claude:crashed"}));
    for (const auto& t : threads) {
        if (t.id == "claude:crashed") {
            EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::exited));
        }
    }
}

TEST(ClaudeTracker, LivenessMatchesTheProcessStart) {
    struct Case {
        double processStart;
        bool zombie;
        bool live;
    };
    // The recorded start is 100 s. One second of difference is tolerated and two are not, since a
    // later start means the pid now belongs to another process. A zombie isn't live even with the
    // right start.
    const Case cases[] = {{100, false, true}, {101, false, true}, {102, false, false}, {100, true, false}};
    for (const auto& c : cases) {
        ClaudeWorld w;
        auto& p = w.world.add(500, 1, "claude", c.processStart);
        if (c.zombie) {
            p.info.isZombie = true;
            // The change to the process is handed to the fake table again before it is looked up.
            w.world.fake().put(p);
        }
        auto record = ClaudeRegistryRecord::parse(registry(500, "sid", "busy", 0, 100));
        // isLive gets the record alone, so it fetches the process from the table that the world
        // has set up.
        EXPECT_EQ(ClaudeTracker::isLive(*record), c.live) << c.processStart << " " << c.zombie;
    }
}

TEST(ClaudeTracker, ALinuxStartInClockTicksMustBeTheLiveProcesssOwn) {
    struct Case {
        const char* procStart;               // as recorded
        std::optional<std::int64_t> ticks;  // the live process's
        bool live;
    };
    // Ticks have to match exactly: a difference of one already means another process, with none of
    // the tolerance given to dates. If the live process has no tick count, the pid alone decides.
    const Case cases[] = {
        {"81234567", 81234567, true},
        {"\"81234567\"", 81234567, true},
        // The pid now belongs to another process, started later.
        {"81234567", 81234568, false},
        {"\"81234567\"", 99000000, false},
        // A table that does not count in ticks compares nothing.
        {"81234567", std::nullopt, true},
    };
    for (const auto& c : cases) {
        ClaudeWorld w;
        w.world.fake().setPidDomain("linux");
        auto& p = w.world.add(500, 1, "claude", 0);
        p.info.startTicks = c.ticks;
        w.world.fake().put(p);
        // Written out by hand because registry() puts a date into procStart, while this test needs
        // a bare or quoted tick count.
        const std::string body = std::string("{\"pid\":500,\"sessionId\":\"sid\",\"status\":\"busy\",\"procStart\":") +
                                 c.procStart + ",\"statusUpdatedAt\":" + msAt(4) + ",\"pidDomain\":\"linux\"}";
        auto record = ClaudeRegistryRecord::parse(body);
        ASSERT_TRUE(record);
        EXPECT_EQ(ClaudeTracker::isLive(*record), c.live) << c.procStart;
        // Through a scan: a busy record naming a reused pid is an ended session.
        w.writeRegistry(body, 4);
        const auto threads = w.scan(5);
        ASSERT_EQ(threads.size(), 1u) << c.procStart;
        EXPECT_EQ(threads[0].activity, c.live ? AgentActivity::running() : AgentActivity::stopped(StopReason::exited))
            << c.procStart;
        // A start given in ticks counts as present, so neither the match nor the mismatch is
        // reported as a missing start.
        EXPECT_EQ(w.has(Kind::missingProcessStart, "500"), false) << c.procStart;
    }
}

TEST(ClaudeTracker, DuplicateRecordsPreferLiveThenNewer) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.world.add(501, 1, "claude", 0);
    // Pid 999 is not in the table. The files a, b and c differ in name but hold the same session
    // id, so just one of them can speak for the session.
    w.writeRegistry(registry(999, "sid", "busy", 50, 0), 50, "a");  // dead process, newer stamp
    w.writeRegistry(registry(500, "sid", "busy", 10, 0), 10, "b");
    // Being alive outranks being newer: the record from 10 s wins over the one from 50 s.
    EXPECT_EQ(w.scan(60)[0].pid, 500);
    w.writeRegistry(registry(501, "sid", "waiting", 20, 0), 20, "c");
    // Both processes are alive now, so the time decides, and 20 s beats 10 s.
    EXPECT_EQ(w.scan(61)[0].pid, 501);
}

TEST(ClaudeTracker, RecordAudit) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    // The record has no status and no status time, though it does have a start that matches
    // process 500.
    w.writeRegistry("{\"pid\":500,\"sessionId\":\"sid\",\"procStart\":\"" + procStart(0) + "\"}", 0);
    w.scan(10);
    // Missing fields aren't reported on the first sight of the session, since they may still be
    // written.
    EXPECT_FALSE(w.has(Kind::expectedFieldMissing, "status unknown"));
    // 30 s later the fields are still missing, and now both are reported. The status is listed as
    // unknown in the detail because the record has none.
    w.scan(40);
    EXPECT_TRUE(w.has(Kind::expectedFieldMissing, "status unknown"));
    EXPECT_TRUE(w.has(Kind::expectedFieldMissing, "statusUpdatedAt unknown"));

    // This record swaps the gaps: it has a status and a time but no procStart.
    w.writeRegistry("{\"pid\":500,\"sessionId\":\"sid\",\"status\":\"Busy\",\"statusUpdatedAt\":1}", 41);
    auto t = w.scan(42)[0];
    EXPECT_TRUE(w.has(Kind::unknownStatus, "Busy"));
    EXPECT_TRUE(w.has(Kind::missingProcessStart, "500"));
    EXPECT_EQ(t.activity, AgentActivity::running());
    // "Busy" is understood well enough to show the session as running, but it isn't the expected
    // spelling, so the thread is marked as uncertain and the status is reported.
    EXPECT_EQ(t.uncertainty, AgentUncertainty::unrecognizedState);

    // The record is complete again apart from its reason, so just the unknown waitingFor is left
    // to report.
    w.writeRegistry(registry(500, "sid", "waiting", 43, 0, ",\"waitingFor\":\"telepathy\""), 43);
    w.scan(44);
    EXPECT_TRUE(w.has(Kind::unknownWaitingFor, "telepathy"));
    EXPECT_FALSE(w.has(Kind::unknownStatus, "Busy"));  // issues describe the latest scan
}

TEST(ClaudeTracker, UsageLimitInTheTranscript) {
    ClaudeWorld w;
    w.world.add(500, 1, "claude", 0);
    w.writeTranscript(userPrompt("go") + limitLine(20, ReaderTest::kEpochUnix + 3600));
    // The idle status is newer than the limit by one second, but it doesn't show that work went
    // on, so the limit stands.
    w.writeRegistry(registry(500, "sid", "idle", 21, 0), 21);
    auto t = w.scan(22)[0];
    // Without the limit this idle session would count as finished.
    EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::failed));
    ASSERT_TRUE(t.limit);
    // The limit carries the id of the thread it stopped, with the provider's prefix, and not the
    // bare session id.
    EXPECT_EQ(t.limit->threadId, "claude:sid");
    EXPECT_EQ(t.limit->resetsAt, at(3600));
    EXPECT_TRUE(t.isStoppedOnLimit());
}
