/*
 * Runs a ClaudeToolTail against real files in a temporary folder and reads the result from its
 * public state. A test writes or appends to transcripts, calls refresh with a made-up time and
 * checks what changed. The tail keeps its file offsets, turn state, open tool calls and subagent
 * counts from one refresh to the next, so the order of writes and refreshes matters and times have
 * to move forward. Subagents are also judged by file modification times, which the tests set by
 * hand after the last write to a file.
 */
#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"

#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"
#include "AgentMonitor/Readers/tests/ClaudeFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

using namespace ClaudeFixture;
using ReaderTest::at;
using ReaderTest::TempDir;

namespace {

// The members build on each other in declaration order, from dir to config to project to
// transcript, so they can't be reordered. The folders don't exist until a test writes a file into
// them.
struct TailWorld {
    TempDir dir;
    std::string config = dir / ".claude";
    std::string project = config + "/projects/-work-app";
    std::string transcript = project + "/sid.jsonl";
    ClaudeToolTail tail{"sid"};

    // since is the oldest time at which subagent files still count. The default lies well before
    // the test epoch, so nothing dated after it is left out.
    void refresh(double seconds, double since = at(-1000)) { tail.refresh({config}, at(seconds), since); }
};

} // namespace

TEST(ClaudeToolTail, FindsTheTranscriptAtMostEveryFiveSeconds) {
    TailWorld w;
    // Gives the lookup a projects folder to search that holds a different session's file.
    ReaderTest::writeFile(w.config + "/projects/other/x.jsonl", "");
    w.refresh(0);
    EXPECT_FALSE(w.tail.hasTranscript());
    ReaderTest::writeFile(w.transcript, assistant(1, "end_turn"));
    // The failed lookup at 0 s holds off the next one until 5 s, so the file that now exists stays
    // unseen at 4.9 s.
    w.refresh(4.9);
    EXPECT_FALSE(w.tail.hasTranscript());
    w.refresh(5);
    ASSERT_TRUE(w.tail.hasTranscript());
    // Finding the transcript also settles which config folder the session belongs to.
    EXPECT_EQ(w.tail.configDir, w.config);
    EXPECT_EQ(w.tail.mainTurnEnded, true);
}

TEST(ClaudeToolTail, SessionIdThatIsNotOnePathComponentFindsNothing) {
    TailWorld w;
    ReaderTest::writeFile(w.config + "/projects/p/x.jsonl", assistant(1, "end_turn"));
    // Joined unchecked to the project folder, "../p/x" would lead back to the x.jsonl written
    // above, so a missing check would show up as a transcript found.
    for (const char* id : {"../p/x", "/etc/passwd", "..", "."}) {
        // A tail of its own for each id keeps the five-second lookup pause of one case from hiding
        // the next.
        ClaudeToolTail tail(id);
        tail.refresh({w.config}, at(0), at(-10));
        EXPECT_FALSE(tail.hasTranscript()) << id;
    }
}

TEST(ClaudeToolTail, ReadsOnlyCompleteAppendedLines) {
    TailWorld w;
    ReaderTest::writeFile(w.transcript, userPrompt("go") + assistant(1, "tool_use"));
    w.refresh(0);
    EXPECT_EQ(w.tail.mainTurnEnded, false);
    const std::string end = assistant(2, "end_turn");
    // The first 20 bytes have no newline, so the tail must neither act on them nor move past them.
    ReaderTest::appendFile(w.transcript, end.substr(0, 20));
    w.refresh(1);
    EXPECT_EQ(w.tail.mainTurnEnded, false);
    // The line is now whole and is read from its beginning, not from byte 20.
    ReaderTest::appendFile(w.transcript, end.substr(20));
    w.refresh(2);
    EXPECT_EQ(w.tail.mainTurnEnded, true);

    // Bytes before the offset are never read again: rewriting them in place
    // (same file, same size) changes nothing.
    std::string content = userPrompt("go") + assistant(1, "tool_use") + end;
    std::string rewritten = interrupt();
    // The new text is an interruption padded with blanks, then a newline, then the same last line.
    // The blanks fill content minus end minus the interruption, less one byte for the newline, so
    // the last line starts at the same offset as before.
    rewritten += std::string(content.size() - end.size() - rewritten.size() - 1, ' ') + "\n" + end;
    ASSERT_EQ(rewritten.size(), content.size());
    ReaderTest::writeFile(w.transcript, rewritten);
    w.refresh(3);
    // Had the tail gone back to the start, it would have found the interruption now written there.
    EXPECT_FALSE(w.tail.mainTurnInterrupted);
    ReaderTest::appendFile(w.transcript, interrupt());
    w.refresh(4);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);
    // The interruption also withdraws the earlier end_turn: the turn was cut off, not ended.
    EXPECT_EQ(w.tail.mainTurnEnded, false);
}

TEST(ClaudeToolTail, LargeFilesAreReadFromABoundedWindow) {
    TailWorld w;
    // An interruption early in a 3 MB history lies outside the fresh-start window.
    std::string history = interrupt();
    // Just over 1000 bytes a line, of a type that changes neither the turn state nor the
    // interruption flag.
    const std::string filler = "{\"type\":\"progress\",\"data\":\"" + std::string(1000, 'f') + "\"}\n";
    while (history.size() < 3'000'000) history += filler;
    history += assistant(1, "end_turn");
    ReaderTest::writeFile(w.transcript, history);
    w.refresh(0);
    EXPECT_EQ(w.tail.mainTurnEnded, true);
    EXPECT_FALSE(w.tail.mainTurnInterrupted);
    // The offset stands at the end of the file even though the early part was skipped, so the next
    // refresh starts with appended bytes.
    EXPECT_EQ(w.tail.files.at(w.transcript).offset, history.size());

    // 2,000,000 appended bytes are all read; 3,000,000 jump to the end.
    std::string two = interrupt();
    while (two.size() < 2'000'000 - filler.size()) two += filler;
    // The loop stops one filler line early, which keeps the append below 2,000,000 bytes. The
    // interruption is its first line, so it is noticed only if the append is read from its very
    // start.
    ReaderTest::appendFile(w.transcript, two);
    w.refresh(1);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);
    // Now the line that matters comes first, with 3,000,000 bytes of filler behind it, out of
    // reach of a reader that jumps ahead.
    std::string three = assistant(2, "end_turn");
    while (three.size() < 3'000'000) three += filler;
    ReaderTest::appendFile(w.transcript, three);
    w.refresh(2);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);  // the end_turn at the start of the append was skipped
    // State learned before a skip is kept: the skipped bytes don't reset it.
    EXPECT_EQ(w.tail.mainTurnEnded, false);
}

TEST(ClaudeToolTail, ReplacedOrTruncatedTranscriptIsReadAgain) {
    TailWorld w;
    // "First" and "Other" have five letters each, so the two files have the same size and the size
    // alone can't show the swap.
    ReaderTest::writeFile(w.transcript, aiTitle("First") + assistant(1, "end_turn"));
    w.refresh(0);
    EXPECT_EQ(w.tail.aiTitle, "First");
    // A new file of the same size.
    const std::string other = w.dir / "new.jsonl";
    ReaderTest::writeFile(other, aiTitle("Other") + assistant(1, "end_turn"));
    // The rename puts a different file under the same path, which the tail has to notice from the
    // file itself.
    std::filesystem::rename(other, w.transcript);
    w.refresh(1);
    EXPECT_EQ(w.tail.aiTitle, "Other");
    // This rewrites the file with fewer bytes than the stored offset, so reading on from there
    // would find nothing.
    ReaderTest::writeFile(w.transcript, aiTitle("Short"));
    w.refresh(2);
    EXPECT_EQ(w.tail.aiTitle, "Short");
}

TEST(ClaudeToolTail, DisplayToolsAcrossSubagentTranscripts) {
    TailWorld w;
    const std::string sub = w.project + "/sid/subagents/agent-1.jsonl";
    // The server part of the tool name decides the kind: computer-use counts as screen, Chrome as
    // browser whatever its case, and notes as neither.
    ReaderTest::writeFile(w.transcript, toolUse(1, "u1", "mcp__computer-use__screenshot") +
                                            toolUse(2, "u2", "mcp__Chrome__navigate") +
                                            toolUse(3, "u3", "mcp__notes__read"));
    w.refresh(5);
    auto shown = w.tail.displayActivity();
    ASSERT_TRUE(shown);
    // Of two open calls the one started last is shown: u2 at 2 s beats u1 at 1 s.
    EXPECT_EQ(shown->kind, DisplayToolKind::browser);
    EXPECT_EQ(w.tail.pending.size(), 2u);  // the unknown server is not pending
    // The call was made in the main transcript, but its result stands in a subagent's. Calls are
    // matched by id across the files of the session.
    ReaderTest::writeFile(sub, toolResult("u2"));
    w.refresh(6);
    EXPECT_TRUE(w.tail.latest->inFlight);
    // With u2 finished, the older call u1 is shown again.
    EXPECT_EQ(w.tail.displayActivity()->kind, DisplayToolKind::screen);
    ReaderTest::appendFile(sub, toolResult("u1"));
    w.refresh(7);
    EXPECT_FALSE(w.tail.latest->inFlight);
    // The result line has no timestamp, so the end is dated by the refresh that read it, at 7 s.
    EXPECT_EQ(w.tail.latest->lastEndedAt, at(7));
}

TEST(ClaudeToolTail, OpenSubagentsAndWorkflowAgents) {
    TailWorld w;
    const std::string subs = w.project + "/sid/subagents";
    ReaderTest::writeFile(w.transcript, assistant(1, "tool_use"));
    // Three subagents with three outcomes: a is finished by its flag, b is open, and old is
    // unfinished but last written at 10 s, before the since of 50 s.
    ReaderTest::writeFile(subs + "/a.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/a.meta.json", "{\"finished\":true}");
    ReaderTest::writeFile(subs + "/b.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/b.meta.json", "{}");
    ReaderTest::writeFile(subs + "/old.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/old.meta.json", "{\"finished\":false}");
    ReaderTest::setModified(subs + "/b.jsonl", ReaderTest::kEpochUnix + 100);
    ReaderTest::setModified(subs + "/old.jsonl", ReaderTest::kEpochUnix + 10);
    const std::string wf = subs + "/workflows/wf1";
    // In the journal an agent is open from its "started" entry until an entry closes it. "failed"
    // closes y, which leaves x.
    ReaderTest::writeFile(wf + "/journal.jsonl", "{\"type\":\"started\",\"agentId\":\"x\"}\n"
                                                 "{\"type\":\"started\",\"agentId\":\"y\"}\n"
                                                 "{\"type\":\"failed\",\"agentId\":\"y\"}\n");
    ReaderTest::writeFile(wf + "/agent-x.jsonl", "{}\n");
    ReaderTest::setModified(wf + "/journal.jsonl", ReaderTest::kEpochUnix + 100);
    w.refresh(200, at(50));
    EXPECT_EQ(w.tail.openSubagents, 2);  // b and workflow agent x
    // The transcript of a workflow agent is followed as well, not just counted through the
    // journal.
    EXPECT_TRUE(w.tail.files.contains(wf + "/agent-x.jsonl"));
    ReaderTest::appendFile(wf + "/journal.jsonl", "{\"type\":\"result\",\"agentId\":\"x\"}\n");
    // Appending stamps the file with the real clock, so the time has to be set again after the
    // write.
    ReaderTest::setModified(wf + "/journal.jsonl", ReaderTest::kEpochUnix + 150);
    w.refresh(201, at(50));
    EXPECT_EQ(w.tail.openSubagents, 1);
    // A journal last written before `since` counts nothing and is forgotten.
    w.refresh(202, at(160));
    // With since at 160 s, b (written at 100 s) drops out along with the journal (150 s).
    EXPECT_EQ(w.tail.openSubagents, 0);
    EXPECT_TRUE(w.tail.journals.empty());
}

TEST(ClaudeToolTail, UsageLimitLines) {
    TailWorld w;
    const double resets = ReaderTest::kEpochUnix + 3600;
    // The second line is later in the file but earlier in time. Records are ranked by their
    // timestamp, so its reset time of 3660 s must not replace 3600 s.
    ReaderTest::writeFile(w.transcript, limitLine(10, resets) + limitLine(5, resets + 60));
    w.refresh(11);
    ASSERT_TRUE(w.tail.limit);
    EXPECT_EQ(w.tail.limit->reachedAt, at(10));  // the older second record is ignored
    EXPECT_EQ(w.tail.limit->resetsAt, at(3600));

    // The idle status dates from 9 s, before the limit at 10 s, so it can't be a sign that work
    // went on afterwards.
    auto record = ClaudeRegistryRecord::parse(registry(500, "sid", "idle", 9, 0));
    AgentThread stopped(AgentProvider::claude, "sid", 500, std::nullopt, AgentActivity::stopped(StopReason::finished),
                        at(11), false, false);
    // applyLimit changes the thread it is given: a finished stop becomes a failed one, and the
    // limit is attached with the config folder as its scope.
    w.tail.applyLimit(stopped, *record, at(12));
    EXPECT_EQ(stopped.activity, AgentActivity::stopped(StopReason::failed));
    ASSERT_TRUE(stopped.limit);
    EXPECT_EQ(stopped.limit->scope, w.config);
    EXPECT_EQ(stopped.limit->window, AgentLimit::Window::fiveHour);

    // A busy status written more than a second after the limit clears it.
    auto busy = ClaudeRegistryRecord::parse(registry(500, "sid", "busy", 11.5, 0));
    AgentThread running(AgentProvider::claude, "sid", 500, std::nullopt, AgentActivity::running(), at(11), false, false);
    // The status is 1.5 s newer than the limit (11.5 against 10), so the limit is dropped from the
    // tail itself and not just from this thread.
    w.tail.applyLimit(running, *busy, at(12));
    EXPECT_FALSE(w.tail.limit);

    // A rate-limit error without a reset time can't make a limit, but it is flagged instead of
    // being silently passed over.
    ReaderTest::appendFile(w.transcript, "{\"type\":\"assistant\",\"error\":\"rate_limit\",\"quotaLimits\":{}}\n");
    w.refresh(13);
    EXPECT_TRUE(w.tail.unreadableLimit);
}

namespace {

// The shapes real transcripts give a subagent's run: its own records (the
// assistant's type written after its message) and the main transcript's
// result for the task that started it.
std::string agentAnswer() {
    // stop_reason is null even in a final answer, so the end of a subagent's turn has to be told
    // from the content: text and no tool call.
    return "{\"isSidechain\":true,\"agentId\":\"b\",\"message\":{\"type\":\"message\",\"role\":\"assistant\",\"content\":"
           "[{\"type\":\"text\",\"text\":\"report\"}],\"stop_reason\":null},\"type\":\"assistant\"}\n";
}
std::string agentToolCall() {
    return "{\"isSidechain\":true,\"agentId\":\"b\",\"message\":{\"type\":\"message\",\"role\":\"assistant\",\"content\":"
           "[{\"type\":\"tool_use\",\"id\":\"toolu_9\",\"name\":\"Read\",\"input\":{}}],\"stop_reason\":null},"
           "\"type\":\"assistant\"}\n";
}
std::string agentProgress() {
    // Progress lines may follow an answer; they must not make the agent look busy again.
    return "{\"isSidechain\":true,\"agentId\":\"b\",\"type\":\"progress\",\"data\":{\"type\":\"hook_progress\"}}\n";
}
std::string taskResult(const std::string& agent, const std::string& status) {
    // The prompt quotes an agentId of "z" ahead of the real key. Its quotes are escaped, so a
    // correct search passes over it and finds the agent given here.
    return "{\"isSidechain\":false,\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":"
           "\"toolu_1\",\"type\":\"tool_result\",\"content\":[{\"type\":\"text\",\"text\":\"report\"}]}]},"
           "\"toolUseResult\":{\"status\":\"" + status + "\",\"prompt\":\"say \\\"agentId\\\":\\\"z\\\"\",\"agentId\":\"" +
           agent + "\",\"content\":[]}}\n";
}

} // namespace

TEST(ClaudeToolTail, SubagentRunEndsByWhatTheTranscriptsWrite) {
    // open is the expected count for the one subagent, b. How long its transcript has been
    // unchanged is 200 minus agentWrittenAt.
    struct Case {
        const char* name;
        std::string meta;
        std::string mainAfterCall;  // what the main transcript holds after the task call
        std::string agent;          // the subagent's transcript
        double agentWrittenAt;      // seconds after the test epoch; the refresh is at 200
        std::int64_t open;
    };
    // A completed result for b closes it, while one for c or an "async_launched" one doesn't.
    // Without a result, an answer closes the run only after a quiet spell: written at 190 it is 10
    // s old and open, written at 70 it is 130 s old and closed. A pending tool call stays open
    // after the same 130 s, since a tool may run for long. A finished flag of true closes the run
    // by itself, and a flag of false doesn't outweigh a returned result.
    const Case cases[] = {
        {"working", "{\"agentType\":\"Explore\"}", "", agentToolCall() + toolResult("toolu_9"), 199, 1},
        {"task result returned", "{\"agentType\":\"Explore\"}", taskResult("b", "completed"), agentAnswer(), 199, 0},
        {"result of another agent", "{}", taskResult("c", "completed"), agentAnswer(), 199, 1},
        {"started in the background", "{}", taskResult("b", "async_launched"), agentToolCall(), 199, 1},
        {"answer just written", "{}", "", agentToolCall() + agentAnswer() + agentProgress(), 190, 1},
        {"answer long unchanged", "{}", "", agentToolCall() + agentAnswer() + agentProgress(), 70, 0},
        {"tool call long unchanged", "{}", "", agentAnswer() + agentToolCall(), 70, 1},
        {"finished flag", "{\"finished\":true}", "", agentToolCall(), 199, 0},
        {"unfinished flag", "{\"finished\":false}", taskResult("b", "completed"), agentAnswer(), 199, 0},
    };
    for (const auto& c : cases) {
        TailWorld w;
        const std::string subs = w.project + "/sid/subagents";
        ReaderTest::writeFile(w.transcript, toolUse(1, "toolu_1", "Task") + c.mainAfterCall);
        ReaderTest::writeFile(subs + "/agent-b.meta.json", c.meta);
        ReaderTest::writeFile(subs + "/agent-b.jsonl", c.agent);
        // Has to come after the write, which would otherwise leave the real time on the file.
        ReaderTest::setModified(subs + "/agent-b.jsonl", ReaderTest::kEpochUnix + c.agentWrittenAt);
        w.refresh(200, at(50));
        EXPECT_EQ(w.tail.openSubagents, c.open) << c.name;
    }
}

TEST(ClaudeToolTail, ResumedSubagentCountsAgain) {
    TailWorld w;
    const std::string subs = w.project + "/sid/subagents";
    const std::string agent = subs + "/agent-b.jsonl";
    // The result for b is already there at the first refresh, so the run starts out closed.
    ReaderTest::writeFile(w.transcript, toolUse(1, "toolu_1", "Task") + taskResult("b", "completed"));
    ReaderTest::writeFile(subs + "/agent-b.meta.json", "{}");
    ReaderTest::writeFile(agent, agentToolCall() + agentAnswer());
    ReaderTest::setModified(agent, ReaderTest::kEpochUnix + 199);
    w.refresh(200, at(50));
    EXPECT_EQ(w.tail.openSubagents, 0);
    // The new prompt comes after the returned result. A result therefore closes a run, not the
    // agent for good: later activity in its transcript opens it again.
    ReaderTest::appendFile(agent, userPrompt("go on"));
    ReaderTest::setModified(agent, ReaderTest::kEpochUnix + 209);
    w.refresh(210, at(50));
    EXPECT_EQ(w.tail.openSubagents, 1);
}

TEST(ClaudeToolTail, SubagentRecordRecognisers) {
    EXPECT_EQ(ClaudeToolTail::returnedAgentId(taskResult("a2", "completed")), "a2");
    // A launch in the background also returns a result at once, but the agent is still working
    // then.
    EXPECT_EQ(ClaudeToolTail::returnedAgentId(taskResult("a2", "async_launched")), std::nullopt);
    EXPECT_EQ(ClaudeToolTail::returnedAgentId(toolResult("toolu_1")), std::nullopt);
    // A progress record nesting the agent's own messages is no result.
    EXPECT_EQ(ClaudeToolTail::returnedAgentId("{\"type\":\"progress\",\"data\":{\"message\":{\"type\":\"user\"},"
                                              "\"toolUseResult\":{\"status\":\"completed\",\"agentId\":\"a2\"}}}"),
              std::nullopt);
    EXPECT_EQ(ClaudeToolTail::agentTurnState(agentAnswer()), true);
    EXPECT_EQ(ClaudeToolTail::agentTurnState(agentToolCall()), false);
    EXPECT_EQ(ClaudeToolTail::agentTurnState(toolResult("toolu_9")), false);
    EXPECT_EQ(ClaudeToolTail::agentTurnState(agentProgress()), std::nullopt);
    // A record with nothing but thinking is neither an answer nor a tool call, so it leaves the
    // state as it was.
    EXPECT_EQ(ClaudeToolTail::agentTurnState(
                  "{\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"thinking\",\"thinking\":\"\"}]},"
                  "\"type\":\"assistant\"}"),
              std::nullopt);
}

TEST(ClaudeToolTail, SubagentFolderIsListedAgainWhenItChanges) {
    TailWorld w;
    const std::string subs = w.project + "/sid/subagents";
    ReaderTest::writeFile(w.transcript, toolUse(1, "toolu_1", "Task"));
    // Sets the transcript's time to 190 s, after the since of 50 s used below, so a started agent
    // is recent enough to count.
    auto start = [&](const std::string& agent) {
        ReaderTest::writeFile(subs + "/agent-" + agent + ".meta.json", "{}");
        ReaderTest::writeFile(subs + "/agent-" + agent + ".jsonl", agentToolCall());
        ReaderTest::setModified(subs + "/agent-" + agent + ".jsonl", ReaderTest::kEpochUnix + 190);
    };
    start("a");
    // Several refreshes of an unchanged folder have to give the same count, whether or not the
    // folder is listed again.
    for (int scan = 0; scan < 4; ++scan) {
        w.refresh(200 + scan, at(50));
        EXPECT_EQ(w.tail.openSubagents, 1) << scan;
    }
    // Adding files changes the folder, so the next refresh has to find b and not reuse the earlier
    // listing.
    start("b");
    w.refresh(205, at(50));
    EXPECT_EQ(w.tail.openSubagents, 2);
    std::filesystem::remove_all(w.project + "/sid");
    w.refresh(206, at(50));
    // Agents whose folder has gone are dropped, even though they were open one refresh before.
    EXPECT_EQ(w.tail.openSubagents, 0);
}
