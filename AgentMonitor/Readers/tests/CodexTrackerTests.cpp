/*
 * Runs CodexTracker against a made-up machine: rollout files in a temporary home, a fake process
 * table and a clock moved by hand. CodexWorld owns that state, and a typical test writes a
 * rollout, calls runCodex with the path among the process's open files, then checks the threads
 * scan returns. The tracker keeps entries from scan to scan, so a test with several scans depends
 * on their order and times. Times are seconds after a fixed epoch, turned into clock values by
 * at(). A few tests skip the scan and call the path, session id and config helpers directly.
 */
#include "AgentMonitor/Readers/Codex/CodexTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/tests/CodexRolloutFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace CodexFixture;
using ReaderTest::at;
using ReaderTest::ProcessWorld;
using ReaderTest::TempDir;

namespace {

// The two ids differ only in their last character. They end the rollout file names, and a rollout
// whose records give no session id is published under the one in its name.
const std::string kUuid = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string kUuid2 = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c";

// Member order matters: home is built from dir, and tracker from home. The tracker's clock lambda
// captures this, so a copied or moved CodexWorld would leave its tracker reading the old object's
// clock; each test therefore builds its own in place.
struct CodexWorld {
    TempDir dir;
    ProcessWorld world;
    std::string home = dir / ".codex";
    double clock = at(0);
    // The flag false accepts rollouts outside the listed homes, and 30 is the number of seconds a
    // released thread is still published.
    CodexTracker tracker{{home}, false, 30, [this] { return clock; }};
    // Handed to the tracker as the Codex processes, next to the full table kept in world. A
    // process must enter and leave both together, which runCodex and stopCodex see to.
    std::vector<AgentProcess> codex;

    // The path needs its sessions folder and its rollout- prefix, as the tracker ignores files
    // lacking either.
    std::string rollout(const std::string& uuid = kUuid, const std::string& ext = ".jsonl") const {
        return home + "/sessions/2026/01/01/rollout-2026-01-01T00-00-00-" + uuid + ext;
    }
    // Writes a rollout and dates it `writtenAt` seconds after the epoch.
    void write(const std::string& path, const std::string& body, double writtenAt) {
        ReaderTest::writeFile(path, body);
        // Writing stamps the file with the real time, so the date has to be set after the write.
        ReaderTest::setModified(path, ReaderTest::kEpochUnix + writtenAt);
    }
    // The default start time of 0 lies before the turns the tests write, which begin at 1 s or
    // later.
    void runCodex(std::int32_t pid, std::vector<std::string> openFiles, double startedAt = 0) {
        world.add(pid, 1, "codex", startedAt);
        world.setOpenFiles(pid, std::move(openFiles));
        codex.push_back(ProcessWorld::agent(pid, startedAt));
    }
    void stopCodex(std::int32_t pid) {
        world.remove(pid);
        std::erase_if(codex, [&](const AgentProcess& p) { return p.pid == pid; });
    }
    std::vector<AgentThread> scan(double seconds) {
        // The tracker's own clock and the context's time are set to the same moment, so no result
        // can hang on a gap between them. The table is taken anew on each call, so changes made to
        // world since the last scan are seen.
        clock = at(seconds);
        AgentScanContext context;
        context.now = at(seconds);
        context.processes.codex = codex;
        context.processes.table = world.table();
        return tracker.scan(context);
    }
    // The pointer goes into the caller's vector and dangles once that vector is assigned again.
    // Null means the id was not published, hence the ASSERT_NE checks before a dereference.
    static const AgentThread* find(const std::vector<AgentThread>& threads, const std::string& id) {
        for (const auto& t : threads)
            if (t.id == id) return &t;
        return nullptr;
    }
};

} // namespace

TEST(CodexTracker, WorkingTurnThenExitThenRetention) {
    CodexWorld w;
    const std::string path = w.rollout();
    w.write(path, meta(0, "S1") + started(10) + call(11, "c1", "exec_command"), 11);
    w.runCodex(100, {"/dev/null", path});
    auto threads = w.scan(12);
    ASSERT_EQ(threads.size(), 1u);
    // A reference into threads, so it must not be used after the second scan replaces the vector.
    const AgentThread& t = threads[0];
    EXPECT_EQ(t.id, "codex:S1");
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_EQ(t.pid, 100);
    EXPECT_EQ(t.host, "codex_cli_rs");
    EXPECT_EQ(t.since, at(10));  // a new record starts at its turn event
    EXPECT_EQ(t.signal, AgentSignal::eventLog);
    EXPECT_EQ(t.workingDirectory, "/work/app");
    EXPECT_EQ(t.accountScope, w.home);
    // The latest record, the call at 11 s, is the evidence, while since stays at the turn's start
    // at 10 s.
    EXPECT_EQ(t.lastEvidenceAt, at(11));
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"0.63.0"}));

    w.stopCodex(100);
    threads = w.scan(20);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::exited));
    EXPECT_EQ(threads[0].pid, 100);
    // An exit leaves no record in the rollout, so it is dated by the scan that notices it, not by
    // the last record at 11 s.
    EXPECT_EQ(threads[0].since, at(20));
    EXPECT_TRUE(w.tracker.versions().empty());  // only rollouts held by live processes
    // Retention counts from the exit seen at 20 s: at 49.9 s the thread is 29.9 s old and still
    // published, at 50 s the 30 s are up and its entry goes too.
    EXPECT_EQ(w.scan(49.9).size(), 1u);
    EXPECT_TRUE(w.scan(50).empty());
    EXPECT_TRUE(w.tracker.entries().empty());
}

// Which open files are rollouts is kept per process between scans; a
// process whose open files changed is looked at afresh.
TEST(CodexTracker, FollowsTheRolloutsAProcessOpensAndSwaps) {
    CodexWorld w;
    const std::string first = w.rollout(), second = w.rollout(kUuid2);
    w.write(first, meta(0, "S1") + started(10) + call(11, "c1", "exec_command"), 11);
    w.write(second, meta(0, "S2") + started(10) + call(11, "c2", "exec_command"), 11);
    // The log lies in the home but not under sessions, so it is no rollout. The second scan
    // repeats the look with unchanged files and must come to the same answer.
    w.runCodex(100, {"/dev/null", w.home + "/log.txt"});
    EXPECT_TRUE(w.scan(12).empty());
    EXPECT_TRUE(w.scan(13).empty());

    // Pid and start time stay the same here, so the changed list of open files is the only sign
    // that there is something new to read.
    w.world.setOpenFiles(100, {"/dev/null", first});
    auto threads = w.scan(14);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].id, "codex:S1");
    EXPECT_EQ(threads[0].activity, AgentActivity::running());

    w.world.setOpenFiles(100, {"/dev/null", second});
    threads = w.scan(15);
    ASSERT_NE(CodexWorld::find(threads, "codex:S1"), nullptr);
    ASSERT_NE(CodexWorld::find(threads, "codex:S2"), nullptr);
    // The process is still alive, but it no longer holds this rollout. Letting go of a file in the
    // middle of a turn counts as an exit for that thread.
    EXPECT_EQ(CodexWorld::find(threads, "codex:S1")->activity, AgentActivity::stopped(StopReason::exited));
    EXPECT_EQ(CodexWorld::find(threads, "codex:S2")->activity, AgentActivity::running());
    EXPECT_EQ(CodexWorld::find(threads, "codex:S2")->pid, 100);
}

// A process's open files are compared with the last look's: a pid taken by
// a new process is looked at afresh, whether it holds nothing, another
// rollout or the same files as the process before it.
TEST(CodexTracker, AReusedPidIsLookedAtAfresh) {
    CodexWorld w;
    const std::string first = w.rollout(), second = w.rollout(kUuid2);
    w.write(first, meta(0, "S1") + started(10) + call(11, "c1", "exec_command"), 11);
    w.write(second, meta(0, "S2") + started(10) + call(11, "c2", "exec_command"), 11);
    w.runCodex(100, {"/dev/null", first});
    ASSERT_EQ(w.scan(12).size(), 1u);

    w.stopCodex(100);
    // Stop and start fall between two scans, so the tracker never sees pid 100 absent. Only the
    // start time, 12 instead of 0, and the empty file list tell the processes apart.
    w.runCodex(100, {}, 12);
    auto threads = w.scan(13);
    ASSERT_NE(CodexWorld::find(threads, "codex:S1"), nullptr);
    EXPECT_EQ(CodexWorld::find(threads, "codex:S1")->activity, AgentActivity::stopped(StopReason::exited));

    w.stopCodex(100);
    w.runCodex(100, {"/dev/null", second}, 13);
    threads = w.scan(14);
    ASSERT_NE(CodexWorld::find(threads, "codex:S2"), nullptr);
    EXPECT_EQ(CodexWorld::find(threads, "codex:S2")->activity, AgentActivity::running());
    EXPECT_EQ(CodexWorld::find(threads, "codex:S2")->pid, 100);

    // The next process under the pid holds the very files of the one before.
    w.stopCodex(100);
    // Now even the file list is the same and only the start time differs, 14 against 13.
    w.runCodex(100, {"/dev/null", second}, 14);
    threads = w.scan(15);
    ASSERT_NE(CodexWorld::find(threads, "codex:S2"), nullptr);
    EXPECT_EQ(CodexWorld::find(threads, "codex:S2")->activity, AgentActivity::running());
    // The rollout passed from one process to the next without a scan finding it unheld, so no
    // release time may be left on it; one would start the retention countdown.
    EXPECT_EQ(w.tracker.entries().at(second).releasedAt, std::nullopt);
}

TEST(CodexTracker, FinishedTurnKeepsItsSinceAndUsesTheLowerPid) {
    CodexWorld w;
    const std::string path = w.rollout();
    w.write(path, meta(0, "S1") + started(10) + completed(15), 15);
    // The higher pid is added first, so 200 cannot win merely by coming first in the list.
    w.runCodex(300, {path});
    w.runCodex(200, {path});
    auto threads = w.scan(16);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::finished));
    EXPECT_EQ(threads[0].pid, 200);
    EXPECT_EQ(threads[0].since, at(15));
    // A later scan must not move the date: since is the turn's end at 15 s, not the time of
    // looking.
    EXPECT_EQ(w.scan(30)[0].since, at(15));
}

TEST(CodexTracker, ApprovalWaitIsInferredFromAPendingEscalatedCall) {
    CodexWorld w;
    const std::string path = w.rollout();
    w.write(path,
            meta(0, "S1") + started(10) + context(10, "on-request") +
                call(20, "c1", "exec_command", "{\"cmd\":\"rm -rf build\",\"sandbox_permissions\":\"require_escalated\"}"),
            20);
    w.runCodex(100, {path});
    // The call is made at 20 s. After 1.4 s it still reads as running, and from 1.5 s on the
    // silence is taken for a wait, which spares a call that starts at once a false alarm.
    EXPECT_EQ(w.scan(21.4)[0].activity, AgentActivity::running());
    EXPECT_EQ(w.scan(21.5)[0].activity, AgentActivity::waiting(WaitReason::approval));

    // Children that are no evidence of the command running.
    w.world.add(101, 100, "git", 21.6);
    // The server itself started long before the call, but python3 under it did not. That child is
    // ruled out because its parent's name matches a command in the config.
    w.world.add(102, 100, "mcp-files", 1);
    w.world.add(103, 102, "python3", 21.6);
    // Written after the first scans, so the tracker also has to pick up a config that did not
    // exist when it last looked.
    w.write(w.home + "/config.toml", "[mcp_servers.files]\ncommand = \"/opt/bin/mcp-files\"\n", 0);
    EXPECT_EQ(w.scan(22)[0].activity, AgentActivity::waiting(WaitReason::approval));

    // Nor does anything under a shell-snapshot helper.
    w.world.add(105, 100, "zsh", 1, {"/bin/zsh", "-c", "__codex_snapshot_command dump"});
    // Its start at 21.7 s would make it evidence; what rules it out is the snapshot marker in its
    // parent's arguments.
    w.world.add(106, 105, "cat", 21.7);
    EXPECT_EQ(w.scan(22.2)[0].activity, AgentActivity::waiting(WaitReason::approval));

    // The command's own process ends the wait for as long as the call is pending.
    w.world.add(104, 100, "bash", 22.5);
    EXPECT_EQ(w.scan(23)[0].activity, AgentActivity::running());
    w.world.remove(104);
    // Process 104 is gone, yet the wait does not come back, because the call's id was remembered
    // in callsWithProcess. Without that memory a command whose process ended before its output was
    // logged would turn into an approval wait.
    EXPECT_EQ(w.scan(24)[0].activity, AgentActivity::running());
    EXPECT_EQ(w.tracker.entries().begin()->second.callsWithProcess, (std::set<std::string>{"c1"}));
}

TEST(CodexTracker, WhichChildProcessesShowThatACallRuns) {
    // An escalated call made at 20 s; the scan at 25 s finds one more process under Codex (pid 100).
    struct Proc {
        std::int32_t pid, parent;
        const char* name;
        double startedAt;
    };
    struct Case {
        const char* name;
        std::vector<Proc> added;
        bool runs;
    };
    // A process may start slightly before its call's recorded time: 0.4 s early counts, 0.6 s
    // early does not. Codex's sandbox helper is no evidence itself, but the search goes on below
    // it and finds bash. Nothing counts below a process whose name ends in Client with something
    // before it, so XClient hides node while plain Client does not. Those parents start at 1 s,
    // too early to count themselves.
    const Case cases[] = {
        {"started with the call", {{101, 100, "bash", 20}}, true},
        {"0.4 s before the call", {{101, 100, "bash", 19.6}}, true},
        {"0.6 s before the call", {{101, 100, "bash", 19.4}}, false},
        {"git helper", {{101, 100, "git-remote-https", 21}}, false},
        {"codex helper", {{101, 100, "codex-linux-sandbox", 21}}, false},
        {"grandchild of a sandbox helper", {{101, 100, "codex-linux-sandbox", 21}, {102, 101, "bash", 21}}, true},
        {"under a client", {{101, 100, "LanguageClient", 1}, {102, 101, "node", 21}}, false},
        {"under one named just Client", {{101, 100, "Client", 1}, {102, 101, "node", 21}}, true},
        {"under a short name ending so", {{101, 100, "XClient", 1}, {102, 101, "node", 21}}, false},
    };
    for (const auto& c : cases) {
        CodexWorld w;
        const std::string path = w.rollout();
        w.write(path,
                meta(0, "S1") + started(10) + context(10, "on-request") +
                    call(20, "c1", "exec_command", "{\"cmd\":\"x\",\"sandbox_permissions\":\"require_escalated\"}"),
                20);
        w.runCodex(100, {path});
        for (const auto& p : c.added) w.world.add(p.pid, p.parent, p.name, p.startedAt);
        const auto expected = c.runs ? AgentActivity::running() : AgentActivity::waiting(WaitReason::approval);
        // At 25 s the call is 5 s old, well past the 1.5 s delay, so only the added processes
        // decide the result.
        EXPECT_EQ(w.scan(25)[0].activity, expected) << c.name;
    }
}

TEST(CodexTracker, ApprovalRulesByPolicyAndReviewer) {
    struct Case {
        const char* policy;
        const char* reviewer;
        bool escalated;
        bool waits;
    };
    // The rows show which setting wins. The policy never rules out a wait even for an escalated
    // call, an automatic reviewer takes the question off the user under on-request, and under
    // untrusted the user is asked despite such a reviewer.
    const Case cases[] = {
        {"never", "", true, false},
        {"on-request", "", true, true},
        {"on-request", "user", true, true},
        {"on-request", "auto_reviewer", true, false},
        {"untrusted", "auto_reviewer", true, true},
        {"untrusted", "", false, true},  // a plain command needs approval under "untrusted"
        {"on-request", "", false, false},
    };
    for (const auto& c : cases) {
        CodexWorld w;
        const std::string path = w.rollout();
        const std::string args = c.escalated ? "{\"cmd\":\"x\",\"sandbox_permissions\":\"require_escalated\"}"
                                             : "{\"cmd\":\"x\"}";
        w.write(path, meta(0, "S1") + started(10) + context(10, c.policy, c.reviewer) + call(20, "c1", "exec_command", args), 20);
        w.runCodex(100, {path});
        const auto expected = c.waits ? AgentActivity::waiting(WaitReason::approval) : AgentActivity::running();
        EXPECT_EQ(w.scan(25)[0].activity, expected) << c.policy << " " << c.reviewer << " " << c.escalated;
    }
}

namespace {

// A turn context as current Codex writes it: policy, working folder, sandbox.
std::string sandboxedContext(double t, const std::string& policy, const std::string& sandbox) {
    // The sandbox text is put in as raw JSON, so it must be a complete object. An empty string
    // leaves the field out altogether, which stands for a rollout that did not record its sandbox.
    return line(t, "turn_context",
                "{\"cwd\":\"/work/app\",\"approval_policy\":\"" + policy + "\"" +
                    (sandbox.empty() ? "" : ",\"sandbox_policy\":" + sandbox) + "}");
}
// The patch goes through the JSON library because its line breaks and quotes need escaping. The
// item's status says completed, yet the call is expected to count as pending: no output for it has
// been written.
std::string patchCall(double t, const std::string& callId, const std::string& patch) {
    return line(t, "response_item",
                "{\"type\":\"custom_tool_call\",\"status\":\"completed\",\"call_id\":\"" + callId +
                    "\",\"name\":\"apply_patch\",\"input\":" + nlohmann::json(patch).dump() + "}");
}
// The header may span two lines, as in the case that adds a Move to line under Update File.
std::string patchOf(const std::string& header) { return "*** Begin Patch\n" + header + "\n@@\n-a\n+b\n*** End Patch"; }

} // namespace

TEST(CodexTracker, PatchWaitsOnlyWhereThePolicySendsItToTheUser) {
    const std::string workspace =
        "{\"type\":\"workspace-write\",\"writable_roots\":[\"/work/shared\"],\"exclude_slash_tmp\":false}";
    const std::string noTmp = "{\"type\":\"workspace-write\",\"writable_roots\":[],\"exclude_slash_tmp\":true}";
    struct Case {
        const char* name;
        std::string policy, sandbox, patch;
        bool waits;
    };
    // Relative names are resolved against the working folder /work/app, so src/a.c stays inside
    // while ../other/x becomes /work/other/x and leaves it. Folders are compared by whole
    // components: /work/apple/a.c starts with the text /work/app but lies outside. A move is
    // judged by its target too. A patch whose file names cannot be read raises no wait, whereas a
    // sandbox that was not recorded does.
    const Case cases[] = {
        {"in the workspace", "on-request", workspace, patchOf("*** Update File: src/a.c"), false},
        {"in a writable root", "on-request", workspace, patchOf("*** Add File: /work/shared/b.c"), false},
        {"in the shared temporary folder", "on-failure", workspace, patchOf("*** Add File: /tmp/x"), false},
        {"temporary folder excluded", "on-request", noTmp, patchOf("*** Add File: /tmp/x"), true},
        {"outside the workspace", "on-request", workspace, patchOf("*** Update File: /etc/hosts"), true},
        {"climbing out", "on-request", workspace, patchOf("*** Delete File: ../other/x"), true},
        {"moved out", "on-request", workspace, patchOf("*** Update File: a.c\n*** Move to: /srv/a.c"), true},
        {"a prefix is no folder", "on-request", workspace, patchOf("*** Update File: /work/apple/a.c"), true},
        {"names withheld", "on-request", workspace, "[REDACTED_INPUT len=663]", false},
        {"read-only sandbox", "on-request", "{\"type\":\"read-only\"}", patchOf("*** Update File: a.c"), true},
        {"no sandbox", "on-request", "{\"type\":\"danger-full-access\"}", patchOf("*** Update File: /etc/hosts"), false},
        {"every change asked for", "untrusted", workspace, patchOf("*** Update File: a.c"), true},
        {"sandbox not recorded", "on-request", "", patchOf("*** Update File: a.c"), true},
    };
    for (const auto& c : cases) {
        CodexWorld w;
        const std::string path = w.rollout();
        w.write(path, meta(0, "S1") + started(10) + sandboxedContext(10, c.policy, c.sandbox) + patchCall(20, "p1", c.patch), 20);
        w.runCodex(100, {path});
        const auto expected = c.waits ? AgentActivity::waiting(WaitReason::approval) : AgentActivity::running();
        EXPECT_EQ(w.scan(25)[0].activity, expected) << c.name;
    }

    // A patch written through the shell is judged the same way; an explicit
    // request for escalation still waits whatever the sandbox.
    for (auto [cmd, waits] : {std::pair{"apply_patch <<'EOF'\n" + patchOf("*** Update File: a.c") + "\nEOF", false},
                              {"apply_patch <<'EOF'\n" + patchOf("*** Update File: /etc/a") + "\nEOF", true}}) {
        CodexWorld w;
        const std::string path = w.rollout();
        // The call asks for no escalation, so only the patch inside the command text can make it
        // wait.
        w.write(path, meta(0, "S1") + started(10) + sandboxedContext(10, "on-request", workspace) +
                          call(20, "c1", "exec_command", nlohmann::json{{"cmd", cmd}}.dump()), 20);
        w.runCodex(100, {path});
        EXPECT_EQ(w.scan(25)[0].activity,
                  waits ? AgentActivity::waiting(WaitReason::approval) : AgentActivity::running()) << cmd;
    }
    CodexWorld w;
    const std::string path = w.rollout();
    // Under this same policy and sandbox a plain command would not wait; the request for
    // escalation alone does it.
    w.write(path, meta(0, "S1") + started(10) + sandboxedContext(10, "on-request", workspace) +
                      call(20, "c1", "exec_command", "{\"cmd\":\"git push\",\"sandbox_permissions\":\"require_escalated\"}"),
            20);
    w.runCodex(100, {path});
    EXPECT_EQ(w.scan(25)[0].activity, AgentActivity::waiting(WaitReason::approval));
}

TEST(CodexTracker, QuestionToTheUserIsAnInputWait) {
    CodexWorld w;
    const std::string path = w.rollout();
    w.write(path, meta(0, "S1") + started(10) + call(11, "q", "request_user_input"), 11);
    w.runCodex(100, {path});
    // The scan comes only 1 s after the call. A question is read straight from the log, so it has
    // no 1.5 s delay as an inferred approval has.
    EXPECT_EQ(w.scan(12)[0].activity, AgentActivity::waiting(WaitReason::input));
    // Without a process the wait stays while retention lasts.
    w.stopCodex(100);
    // A thread that was working would now read as exited; a pending question outlives its process.
    EXPECT_EQ(w.scan(13)[0].activity, AgentActivity::waiting(WaitReason::input));
}

TEST(CodexTracker, UsageLimitStopsTheThreadAsFailed) {
    CodexWorld w;
    const std::string path = w.rollout();
    // The record carries Unix time while the tracker reports its own scale, so this value must
    // come out as at(7200).
    const double resets = ReaderTest::kEpochUnix + 7200;
    w.write(path, meta(0, "S1") + started(10) + tokenCount(11, 100, resets) + completed(12), 12);
    w.runCodex(100, {path});
    auto threads = w.scan(13);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::failed));
    ASSERT_TRUE(threads[0].limit);
    EXPECT_EQ(threads[0].limit->resetsAt, at(7200));
    EXPECT_EQ(threads[0].limit->scope, w.home);
    // Dated by the end of the turn at 12 s, not by the usage record at 11 s.
    EXPECT_EQ(threads[0].since, at(12));
    auto snapshots = w.tracker.usageSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].first, w.home);
    EXPECT_EQ(snapshots[0].second.threadId, "codex:S1");
    // Once it resets the thread reads finished, dated by its turn end.
    threads = w.scan(7300);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::finished));
    EXPECT_FALSE(threads[0].limit);
    EXPECT_EQ(threads[0].since, at(12));
}

TEST(CodexTracker, StaleAndAbandonedTurns) {
    CodexWorld w;
    const std::string path = w.rollout();
    w.write(path, meta(0, "S1") + started(10), 10);
    w.runCodex(100, {path});
    // Copied out, since the vector returned by scan dies at the end of the statement. The last
    // record is at 10 s: 599 s later the turn is fresh, at 600 s it is marked stale but still
    // running, and at 3600 s it is given up as interrupted.
    auto t = w.scan(609)[0];
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_FALSE(t.uncertainty);
    t = w.scan(610)[0];
    EXPECT_EQ(t.uncertainty, AgentUncertainty::staleEvidence);
    EXPECT_EQ(t.activity, AgentActivity::running());
    t = w.scan(3610)[0];
    EXPECT_EQ(t.activity, AgentActivity::stopped(StopReason::interrupted));
    EXPECT_EQ(t.since, at(3610));

    // A working child started since the turn began keeps it fresh.
    CodexWorld v;
    const std::string p2 = v.rollout();
    v.write(p2, meta(0, "S1") + started(10), 10);
    v.runCodex(100, {p2});
    // Started at 11 s, after the turn began at 10 s. At 5000 s the turn would otherwise long have
    // been given up.
    v.world.add(101, 100, "cargo", 11);
    auto fresh = v.scan(5000)[0];
    EXPECT_EQ(fresh.activity, AgentActivity::running());
    EXPECT_FALSE(fresh.uncertainty);

    // A first sighting of an abandoned turn is dated by its abandonment.
    CodexWorld u;
    const std::string p3 = u.rollout();
    u.write(p3, meta(0, "S1") + started(10), 10);
    u.runCodex(100, {p3});
    // The turn counts as abandoned at 10 + 3600 = 3610 s, although the first scan comes at 4000 s.
    // Dating it by the scan would make an old turn look newly stopped.
    EXPECT_EQ(u.scan(4000)[0].since, at(3610));
}

TEST(CodexTracker, RolloutWithoutTurnBoundaries) {
    CodexWorld w;
    const std::string path = w.rollout();
    std::string body = meta(0, "S1");
    w.write(path, body, 1);
    w.runCodex(100, {path});
    w.scan(1);
    // Outputs without any turn start. They are all dated 2 s, so it is the file's modification
    // time, 50 s, that makes the thread look active at 60 s.
    for (int i = 0; i < 20; ++i) body += output(2, "o" + std::to_string(i));
    w.write(path, body, 50);
    auto t = w.scan(60)[0];
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_EQ(t.uncertainty, AgentUncertainty::missingTurnBoundaries);
    // The diagnostic names the file without its folders.
    const std::string name = ReaderFiles::lastPathComponent(path);
    EXPECT_TRUE(w.tracker.issues().contains(
        AgentDiagnostic{AgentProvider::codex, AgentDiagnostic::Kind::rolloutWithoutTurnBoundaries, name}));
    // Not written for 120 s: the turn activity (none: finished) stands.
    EXPECT_EQ(w.scan(170)[0].activity, AgentActivity::stopped(StopReason::finished));
}

TEST(CodexTracker, SubagentKeepsAFinishedParentRunning) {
    CodexWorld w;
    const std::string parent = w.rollout(kUuid);
    const std::string child = w.rollout(kUuid2);
    w.write(parent, meta(0, "P") + started(1) + completed(2), 2);
    // The link to the parent is found only in the child's own first record, as parent_thread_id;
    // the parent's rollout says nothing of it.
    w.write(child, line(0, "session_meta", "{\"id\":\"C\",\"source\":{\"subagent\":{\"thread_spawn\":"
                                           "{\"parent_thread_id\":\"P\"}}}}") + started(3),
            3);
    w.runCodex(100, {parent, child});
    auto threads = w.scan(4);
    const AgentThread* p = CodexWorld::find(threads, "codex:P");
    const AgentThread* c = CodexWorld::find(threads, "codex:C");
    ASSERT_TRUE(p && c);
    EXPECT_EQ(p->activity, AgentActivity::running());
    EXPECT_TRUE(p->isBackgroundOnly);
    EXPECT_EQ(p->activeSubagents, 1);
    // The parent's own last record is at 2 s; the child's start at 3 s counts as evidence for
    // both.
    EXPECT_EQ(p->lastEvidenceAt, at(3));
    EXPECT_TRUE(c->isSubagent);
}

TEST(CodexTracker, CompressedTwinAndFileNameSessionIds) {
    CodexWorld w;
    const std::string plain = w.rollout(kUuid, ".jsonl");
    const std::string zst = w.rollout(kUuid, ".jsonl.zst");
    const std::string bare = w.rollout(kUuid2, ".jsonl.zst");
    // None of these rollouts has a session_meta record, so their ids come from the file names. The
    // plain file and its compressed twin thus claim the same id, and only one may be published.
    w.write(plain, started(1), 1);
    w.write(zst, ReaderTest::zstdFrame(started(1)), -300);
    w.write(bare, ReaderTest::zstdFrame(started(1) + completed(2)), -300);
    w.runCodex(100, {plain, zst, bare});
    auto threads = w.scan(5);
    ASSERT_EQ(threads.size(), 2u);  // the compressed twin publishes nothing
    EXPECT_TRUE(CodexWorld::find(threads, "codex:" + kUuid));
    EXPECT_TRUE(CodexWorld::find(threads, "codex:" + kUuid2));
    // The next scan comes 1 s later, well within retention, so the twin's entry is dropped at once
    // and not kept like that of a thread which was published.
    w.world.setOpenFiles(100, {plain});
    w.scan(6);
    EXPECT_FALSE(w.tracker.entries().contains(zst));  // dropped once released
}

TEST(CodexTracker, TrackedPathsAndHomes) {
    TempDir dir;
    std::filesystem::create_directories(dir / "real/.codex");
    std::filesystem::create_directory_symlink(dir / "real/.codex", dir / "link");
    // With the flag true only paths under the known homes are accepted; with false, further down,
    // a sessions folder and a rollout- name are enough.
    CodexTracker restricted({dir / "link"}, true, 30);
    // The temporary folder may itself lie behind a link, so the expected path has to be resolved
    // as well.
    const std::string real = *ReaderFiles::resolvedPath(dir / "real/.codex");
    // Both spellings are kept, the given one first, so a rollout is recognised whether its path
    // goes through the link or not.
    EXPECT_EQ(restricted.homes(), (std::vector<std::string>{dir / "link", real}));
    EXPECT_TRUE(restricted.isTrackedRolloutPath(real + "/sessions/2026/01/01/rollout-a.jsonl"));
    EXPECT_TRUE(restricted.isTrackedRolloutPath(dir / "link/sessions/rollout-a.jsonl.zst"));
    EXPECT_FALSE(restricted.isTrackedRolloutPath(dir / "other/.codex/sessions/rollout-a.jsonl"));
    EXPECT_FALSE(restricted.isTrackedRolloutPath(real + "/sessions/2026/01/01/history.jsonl"));
    CodexTracker open({}, false, 30);
    EXPECT_TRUE(open.isTrackedRolloutPath("/anywhere/sessions/x/rollout-a.jsonl"));
    EXPECT_FALSE(open.isTrackedRolloutPath("/anywhere/archive/rollout-a.jsonl"));

    // The id is cut from the end of the name once both extensions are off. A name too short to
    // hold one gives its whole stem instead.
    EXPECT_EQ(CodexTracker::sessionId("/h/sessions/rollout-2026-01-01T00-00-00-" + kUuid + ".jsonl.zst"), kUuid);
    EXPECT_EQ(CodexTracker::sessionId("/h/sessions/rollout-short.jsonl"), "rollout-short");
}

TEST(CodexTracker, ExpectedFieldsMissingAreReported) {
    CodexWorld w;
    const std::string path = w.rollout();
    // The id is left out but the version is present, as diagnostics and shapes are filed by
    // version.
    w.write(path, line(0, "session_meta", "{\"cli_version\":\"0.70.1\"}") + started(1), 1);
    w.runCodex(100, {path});
    w.scan(2);
    EXPECT_TRUE(w.tracker.issues().contains(
        AgentDiagnostic{AgentProvider::codex, AgentDiagnostic::Kind::expectedFieldMissing, "session_meta.id 0.70.1"}));
    EXPECT_TRUE(w.tracker.shapes().at("0.70.1").contains("event_msg/task_started"));

    // What is missing follows the lines read since, scan by scan.
    const AgentDiagnostic noCompletion{AgentProvider::codex, AgentDiagnostic::Kind::expectedFieldMissing,
                                       "event_msg/task_complete 0.70.1"};
    // One open turn is no reason for a report, since it may simply still be running.
    EXPECT_FALSE(w.tracker.issues().contains(noCompletion));
    // The second turn starts with the first never completed, and that is what shows a completion
    // to be missing. The first two lines repeat the earlier file exactly, so the rewrite reads
    // like an append.
    const std::string body = line(0, "session_meta", "{\"cli_version\":\"0.70.1\"}") + started(1) + started(3, "t2");
    w.write(path, body, 3);
    w.scan(4);
    EXPECT_TRUE(w.tracker.issues().contains(noCompletion));
    w.scan(5);  // nothing new: still missing
    EXPECT_TRUE(w.tracker.issues().contains(noCompletion));
    // A single completion is enough to clear the report, even though it belongs to t2 and the
    // first turn never gets one.
    w.write(path, body + completed(6, "t2"), 6);
    w.scan(7);
    EXPECT_FALSE(w.tracker.issues().contains(noCompletion));
}

TEST(CodexTracker, MCPServerNamesFromConfig) {
    struct Case {
        std::string toml;
        std::set<std::string> names;
    };
    // A name is the last path component of the command, taken only from a table directly below
    // mcp_servers: neither env under a server nor mcp_servers itself counts. The launchers npx and
    // uvx give no name. The reader works leniently by line, so a key that only begins with
    // command, a value without quotes and a carriage return are all accepted, while a line without
    // an equals sign is skipped.
    const Case cases[] = {
        {"[mcp_servers.files]\ncommand = \"/opt/tools/bin/mcp-files\"\n", {"mcp-files"}},
        {"[mcp_servers.notes]\ncommand='mcp-notes'\r\n", {"mcp-notes"}},
        {"[mcp_servers.a]\ncommand = \"npx\"\nargs = [\"x\"]\n[mcp_servers.b]\ncommand = \"uvx\"\n", {}},
        {"command = \"before-any-table\"\n[profiles.x]\ncommand = \"p\"\n", {}},
        {"[mcp_servers.files.env]\ncommand = \"envcmd\"\n[mcp_servers]\ncommand = \"top\"\n", {}},
        {"  [mcp_servers.x]  \n\tcommand_path = srv-unquoted  \n", {"srv-unquoted"}},
        {"[mcp_servers.x]\ncommand\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CodexTracker::parseMCPServerNames(c.toml), c.names) << c.toml;
}

TEST(CodexTracker, MCPConfigIsCachedByModificationTime) {
    TempDir dir;
    const std::string a = dir / "a", b = dir / "b";
    ReaderTest::writeFile(a + "/config.toml", "[mcp_servers.x]\ncommand = \"srv-a\"\n");
    ReaderTest::writeFile(b + "/config.toml", "[mcp_servers.y]\ncommand = \"srv-b\"\n");
    // A fixed date lets the rewrite below carry the very same time.
    ReaderTest::setModified(a + "/config.toml", 1000);
    // Home a is listed twice; its name must still appear once in the merged set.
    CodexTracker tracker({a, b, a}, false, 30);
    EXPECT_EQ(tracker.mcpServerNames(), (std::set<std::string>{"srv-a", "srv-b"}));
    // Same time, new content: the cached names stay; a new time re-reads.
    ReaderTest::writeFile(a + "/config.toml", "[mcp_servers.x]\ncommand = \"srv-new\"\n");
    // The rewrite gave the file a new time, so it has to be put back before the next call, or the
    // tracker would read the file again.
    ReaderTest::setModified(a + "/config.toml", 1000);
    EXPECT_EQ(tracker.mcpServerNames(), (std::set<std::string>{"srv-a", "srv-b"}));
    ReaderTest::setModified(a + "/config.toml", 2000);
    EXPECT_EQ(tracker.mcpServerNames(), (std::set<std::string>{"srv-new", "srv-b"}));
    // Invalid UTF-8 gives no names; a deleted file drops its names.
    ReaderTest::writeFile(b + "/config.toml", "[mcp_servers.y]\ncommand = \"srv-\xff\"\n");
    std::filesystem::remove(a + "/config.toml");
    // Apart from the bad byte, b's config is well formed and would yield a name, so the whole text
    // must have been refused. Names still cached for a would show up here as srv-new.
    EXPECT_TRUE(tracker.mcpServerNames().empty());
}
