#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"

#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"
#include "AgentMonitor/Readers/tests/ClaudeFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

using namespace ClaudeFixture;
using ReaderTest::at;
using ReaderTest::TempDir;

namespace {

struct TailWorld {
    TempDir dir;
    std::string config = dir / ".claude";
    std::string project = config + "/projects/-work-app";
    std::string transcript = project + "/sid.jsonl";
    ClaudeToolTail tail{"sid"};

    void refresh(double seconds, double since = at(-1000)) { tail.refresh({config}, at(seconds), since); }
};

} // namespace

TEST(ClaudeToolTail, FindsTheTranscriptAtMostEveryFiveSeconds) {
    TailWorld w;
    ReaderTest::writeFile(w.config + "/projects/other/x.jsonl", "");
    w.refresh(0);
    EXPECT_FALSE(w.tail.hasTranscript());
    ReaderTest::writeFile(w.transcript, assistant(1, "end_turn"));
    w.refresh(4.9);
    EXPECT_FALSE(w.tail.hasTranscript());
    w.refresh(5);
    ASSERT_TRUE(w.tail.hasTranscript());
    EXPECT_EQ(w.tail.configDir, w.config);
    EXPECT_EQ(w.tail.mainTurnEnded, true);
}

TEST(ClaudeToolTail, SessionIdThatIsNotOnePathComponentFindsNothing) {
    TailWorld w;
    ReaderTest::writeFile(w.config + "/projects/p/x.jsonl", assistant(1, "end_turn"));
    for (const char* id : {"../p/x", "/etc/passwd", "..", "."}) {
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
    ReaderTest::appendFile(w.transcript, end.substr(0, 20));
    w.refresh(1);
    EXPECT_EQ(w.tail.mainTurnEnded, false);
    ReaderTest::appendFile(w.transcript, end.substr(20));
    w.refresh(2);
    EXPECT_EQ(w.tail.mainTurnEnded, true);

    // Bytes before the offset are never read again: rewriting them in place
    // (same file, same size) changes nothing.
    std::string content = userPrompt("go") + assistant(1, "tool_use") + end;
    std::string rewritten = interrupt();
    rewritten += std::string(content.size() - end.size() - rewritten.size() - 1, ' ') + "\n" + end;
    ASSERT_EQ(rewritten.size(), content.size());
    ReaderTest::writeFile(w.transcript, rewritten);
    w.refresh(3);
    EXPECT_FALSE(w.tail.mainTurnInterrupted);
    ReaderTest::appendFile(w.transcript, interrupt());
    w.refresh(4);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);
    EXPECT_EQ(w.tail.mainTurnEnded, false);
}

TEST(ClaudeToolTail, LargeFilesAreReadFromABoundedWindow) {
    TailWorld w;
    // An interruption early in a 3 MB history lies outside the fresh-start window.
    std::string history = interrupt();
    const std::string filler = "{\"type\":\"progress\",\"data\":\"" + std::string(1000, 'f') + "\"}\n";
    while (history.size() < 3'000'000) history += filler;
    history += assistant(1, "end_turn");
    ReaderTest::writeFile(w.transcript, history);
    w.refresh(0);
    EXPECT_EQ(w.tail.mainTurnEnded, true);
    EXPECT_FALSE(w.tail.mainTurnInterrupted);
    EXPECT_EQ(w.tail.files.at(w.transcript).offset, history.size());

    // 2,000,000 appended bytes are all read; 3,000,000 jump to the end.
    std::string two = interrupt();
    while (two.size() < 2'000'000 - filler.size()) two += filler;
    ReaderTest::appendFile(w.transcript, two);
    w.refresh(1);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);
    std::string three = assistant(2, "end_turn");
    while (three.size() < 3'000'000) three += filler;
    ReaderTest::appendFile(w.transcript, three);
    w.refresh(2);
    EXPECT_TRUE(w.tail.mainTurnInterrupted);  // the end_turn at the start of the append was skipped
    EXPECT_EQ(w.tail.mainTurnEnded, false);
}

TEST(ClaudeToolTail, ReplacedOrTruncatedTranscriptIsReadAgain) {
    TailWorld w;
    ReaderTest::writeFile(w.transcript, aiTitle("First") + assistant(1, "end_turn"));
    w.refresh(0);
    EXPECT_EQ(w.tail.aiTitle, "First");
    // A new file of the same size.
    const std::string other = w.dir / "new.jsonl";
    ReaderTest::writeFile(other, aiTitle("Other") + assistant(1, "end_turn"));
    std::filesystem::rename(other, w.transcript);
    w.refresh(1);
    EXPECT_EQ(w.tail.aiTitle, "Other");
    ReaderTest::writeFile(w.transcript, aiTitle("Short"));
    w.refresh(2);
    EXPECT_EQ(w.tail.aiTitle, "Short");
}

TEST(ClaudeToolTail, DisplayToolsAcrossSubagentTranscripts) {
    TailWorld w;
    const std::string sub = w.project + "/sid/subagents/agent-1.jsonl";
    ReaderTest::writeFile(w.transcript, toolUse(1, "u1", "mcp__computer-use__screenshot") +
                                            toolUse(2, "u2", "mcp__Chrome__navigate") +
                                            toolUse(3, "u3", "mcp__notes__read"));
    w.refresh(5);
    auto shown = w.tail.displayActivity();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, DisplayToolKind::browser);
    EXPECT_EQ(w.tail.pending.size(), 2u);  // the unknown server is not pending
    ReaderTest::writeFile(sub, toolResult("u2"));
    w.refresh(6);
    EXPECT_TRUE(w.tail.latest->inFlight);
    EXPECT_EQ(w.tail.displayActivity()->kind, DisplayToolKind::screen);
    ReaderTest::appendFile(sub, toolResult("u1"));
    w.refresh(7);
    EXPECT_FALSE(w.tail.latest->inFlight);
    EXPECT_EQ(w.tail.latest->lastEndedAt, at(7));
}

TEST(ClaudeToolTail, OpenSubagentsAndWorkflowAgents) {
    TailWorld w;
    const std::string subs = w.project + "/sid/subagents";
    ReaderTest::writeFile(w.transcript, assistant(1, "tool_use"));
    ReaderTest::writeFile(subs + "/a.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/a.meta.json", "{\"finished\":true}");
    ReaderTest::writeFile(subs + "/b.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/b.meta.json", "{}");
    ReaderTest::writeFile(subs + "/old.jsonl", "{}\n");
    ReaderTest::writeFile(subs + "/old.meta.json", "{\"finished\":false}");
    ReaderTest::setModified(subs + "/b.jsonl", ReaderTest::kEpochUnix + 100);
    ReaderTest::setModified(subs + "/old.jsonl", ReaderTest::kEpochUnix + 10);
    const std::string wf = subs + "/workflows/wf1";
    ReaderTest::writeFile(wf + "/journal.jsonl", "{\"type\":\"started\",\"agentId\":\"x\"}\n"
                                                 "{\"type\":\"started\",\"agentId\":\"y\"}\n"
                                                 "{\"type\":\"failed\",\"agentId\":\"y\"}\n");
    ReaderTest::writeFile(wf + "/agent-x.jsonl", "{}\n");
    ReaderTest::setModified(wf + "/journal.jsonl", ReaderTest::kEpochUnix + 100);
    w.refresh(200, at(50));
    EXPECT_EQ(w.tail.openSubagents, 2);  // b and workflow agent x
    EXPECT_TRUE(w.tail.files.contains(wf + "/agent-x.jsonl"));
    ReaderTest::appendFile(wf + "/journal.jsonl", "{\"type\":\"result\",\"agentId\":\"x\"}\n");
    ReaderTest::setModified(wf + "/journal.jsonl", ReaderTest::kEpochUnix + 150);
    w.refresh(201, at(50));
    EXPECT_EQ(w.tail.openSubagents, 1);
    // A journal last written before `since` counts nothing and is forgotten.
    w.refresh(202, at(160));
    EXPECT_EQ(w.tail.openSubagents, 0);
    EXPECT_TRUE(w.tail.journals.empty());
}

TEST(ClaudeToolTail, UsageLimitLines) {
    TailWorld w;
    const double resets = ReaderTest::kEpochUnix + 3600;
    ReaderTest::writeFile(w.transcript, limitLine(10, resets) + limitLine(5, resets + 60));
    w.refresh(11);
    ASSERT_TRUE(w.tail.limit);
    EXPECT_EQ(w.tail.limit->reachedAt, at(10));  // the older second record is ignored
    EXPECT_EQ(w.tail.limit->resetsAt, at(3600));

    auto record = ClaudeRegistryRecord::parse(registry(500, "sid", "idle", 9, 0));
    AgentThread stopped(AgentProvider::claude, "sid", 500, std::nullopt, AgentActivity::stopped(StopReason::finished),
                        at(11), false, false);
    w.tail.applyLimit(stopped, *record, at(12));
    EXPECT_EQ(stopped.activity, AgentActivity::stopped(StopReason::failed));
    ASSERT_TRUE(stopped.limit);
    EXPECT_EQ(stopped.limit->scope, w.config);
    EXPECT_EQ(stopped.limit->window, AgentLimit::Window::fiveHour);

    // A busy status written more than a second after the limit clears it.
    auto busy = ClaudeRegistryRecord::parse(registry(500, "sid", "busy", 11.5, 0));
    AgentThread running(AgentProvider::claude, "sid", 500, std::nullopt, AgentActivity::running(), at(11), false, false);
    w.tail.applyLimit(running, *busy, at(12));
    EXPECT_FALSE(w.tail.limit);

    ReaderTest::appendFile(w.transcript, "{\"type\":\"assistant\",\"error\":\"rate_limit\",\"quotaLimits\":{}}\n");
    w.refresh(13);
    EXPECT_TRUE(w.tail.unreadableLimit);
}
