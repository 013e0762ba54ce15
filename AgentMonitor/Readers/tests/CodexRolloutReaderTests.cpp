/*
 * Runs the rollout reader against real files in a temporary folder: a test writes a file, calls
 * `read`, then appends to, replaces or touches the file and reads again. The first read takes
 * identity from the header and skips to the last turn boundary; later reads continue from the
 * stored offset. Besides the returned events, the tests inspect the state the reader keeps between
 * reads, such as pending calls, limits and counters. Time comes from a clock the test holds, so
 * ages and fallback times are exact.
 */
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Readers/Common/ReaderFiles.h"

#include "AgentMonitor/Readers/tests/CodexRolloutFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace CodexFixture;
using Event = CodexRolloutEvent;
using ReaderTest::at;
using ReaderTest::TempDir;

namespace {

// The tests for compressed files append ".zst" to this name.
const std::string kRollout = "rollout-2026-01-01T00-00-00-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b.jsonl";

// A reader whose clock the test sets.
struct Clocked {
    // Read by the reader through the callback below, so a test can change it between two reads.
    double now = at(0);
    std::unique_ptr<CodexRolloutReader> reader;
    // The callback holds `this`, so the object must stay where it was built; moving it would leave
    // the reader with a dangling pointer.
    explicit Clocked(const std::string& path)
        : reader(std::make_unique<CodexRolloutReader>(path, [this] { return now; })) {}
    // Lets `r->` reach the reader while `r.` reaches the clock.
    CodexRolloutReader* operator->() { return reader.get(); }
};

// Each turn takes ten seconds: turn 2 starts at 21, has its messages at 22 and ends at 23. The ids
// "old0", "old1" and so on keep these turns apart from the one a test looks for.
std::string history(int turns, int filler) {
    std::string s = meta(0, "S1");
    for (int t = 0; t < turns; ++t) {
        s += started(t * 10 + 1, "old" + std::to_string(t));
        for (int i = 0; i < filler; ++i) s += message(t * 10 + 2, std::string(200, 'a' + (i % 26)));
        s += completed(t * 10 + 3, "old" + std::to_string(t));
    }
    return s;
}

} // namespace

TEST(CodexRolloutReader, NewReaderJumpsToTheLastTurnBoundary) {
    TempDir dir;
    // 40 turns of 100 messages with 200 characters give 800,000 bytes of text alone, more than
    // three windows of 256 KiB.
    const std::string path = dir / kRollout;
    // Several windows of history before the last turn.
    const std::string before = history(40, 100);
    const std::string lastTurn = started(1000, "last") + context(1000.5, "on-request") +
                                 call(1001, "c1", "exec_command", "{\"cmd\":\"make\"}");
    ReaderTest::writeFile(path, before + lastTurn + message(1002, "x"));
    Clocked r(path);
    auto events = r->read();
    // The start, the context and the call; the message after them is no event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], Event(Event::TurnStarted{"last"}));
    EXPECT_TRUE(events[2].is<Event::ToolCall>());
    EXPECT_EQ(r->threadId, "S1");  // from the header
    EXPECT_EQ(r->cliVersion, "0.63.0");
    EXPECT_EQ(r->approvalPolicy, "on-request");
    EXPECT_EQ(r->pendingCalls.count("c1"), 1u);
    EXPECT_EQ(r->lastTurnEventAt, at(1000));
    // The history before the boundary was never counted.
    EXPECT_EQ(r->shapeCounts["event_msg/task_started"], 1);
    // The offset already stands at the end of the file, so a second read has nothing to report.
    EXPECT_TRUE(r->read().empty());

    // Appended lines: only they are read.
    ReaderTest::appendFile(path, output(1003, "c1") + completed(1004, "last"));
    events = r->read();
    // The tool output and the turn end; the three earlier events are not reported again.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].is<Event::TurnCompleted>());
    EXPECT_TRUE(r->pendingCalls.empty());
}

TEST(CodexRolloutReader, WithoutTurnEventsStartsAtTheEnd) {
    TempDir dir;
    const std::string path = dir / kRollout;
    // With no turn event there is no boundary, and the reader starts after the last complete line.
    // Call "a" is therefore skipped and never pending, though the header is still read.
    ReaderTest::writeFile(path, meta(0, "S1") + call(1, "a", "shell") + "{\"partial\":");
    Clocked r(path);
    EXPECT_TRUE(r->read().empty());
    EXPECT_TRUE(r->pendingCalls.empty());
    EXPECT_EQ(r->threadId, "S1");
    // The unfinished last line is read whole once its line feed arrives.
    ReaderTest::appendFile(path, "1}\n" + call(2, "b", "shell"));
    auto events = r->read();
    // The completed line {"partial":1} is counted but gives no event, so call "b" is the only one.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<Event::ToolCall>()->callId, "b");
    EXPECT_EQ(r->untypedLines, 1);  // {"partial":1} has no type
}

TEST(CodexRolloutReader, BoundarySearchStopsAfter64MiB) {
    TempDir dir;
    const std::string path = dir / kRollout;
    {
        // The stream closes at the end of this block, so the whole file is on disk before the
        // reader opens it.
        std::ofstream out(path, std::ios::binary);
        out << meta(0, "S1") << started(1);
        const std::string filler = message(2, std::string(1000, 'f'));
        // 67,108,864 bytes are 64 MiB; the extra 100,000 put the only turn start safely beyond the
        // reach of a search from the end.
        for (std::size_t written = 0; written < 67'108'864 + 100'000; written += filler.size()) out << filler;
        out << call(3, "late", "shell") << "{\"partial\":";
    }
    Clocked r(path);
    EXPECT_TRUE(r->read().empty());
    EXPECT_FALSE(r->lastTurnEvent);
    EXPECT_TRUE(r->pendingCalls.empty());
    // The offset is the start of the unfinished line, so that line can still be read whole later,
    // while the call before it is skipped.
    EXPECT_EQ(r->offset, std::filesystem::file_size(path) - std::string("{\"partial\":").size());
}

TEST(CodexRolloutReader, LinesLongerThanAWindow) {
    TempDir dir;
    const std::string path = dir / kRollout;
    const std::string big(700'000, 'b');  // each long line spans several 256 KiB windows
    // The last boundary is itself a long line; a long line after it is no boundary.
    ReaderTest::writeFile(path, meta(0, "S1") + started(1, "old") +
                                    completed(2, "old", ",\"last_agent_message\":\"" + big + "\"") +
                                    message(3, big) + call(4, "c1", "shell"));
    Clocked r(path);
    auto events = r->read();
    // The boundary line is itself reported, followed by the call; the long message between them is
    // not an event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].is<Event::TurnCompleted>());
    EXPECT_EQ(events[1].as<Event::ToolCall>()->callId, "c1");
    EXPECT_EQ(r->lastTurnEventAt, at(2));

    // A long line that arrives in pieces is taken once, when its line feed comes.
    const std::string longCall = call(5, "c2", "shell", "{\"cmd\":\"" + big + "\"}");
    // The line is just over 700,000 bytes and arrives as 300,000, 300,000 and the rest. Neither of
    // the first two pieces holds a line feed, so both reads stay empty.
    ReaderTest::appendFile(path, longCall.substr(0, 300'000));
    EXPECT_TRUE(r->read().empty());
    ReaderTest::appendFile(path, longCall.substr(300'000, 300'000));
    EXPECT_TRUE(r->read().empty());
    ReaderTest::appendFile(path, longCall.substr(600'000) + started(6, "new"));
    events = r->read();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].as<Event::ToolCall>()->callId, "c2");
    EXPECT_TRUE(events[1].is<Event::TurnStarted>());
    // Everything now ends in a line feed, so nothing is held back and the offset equals the file
    // size.
    EXPECT_EQ(r->offset, std::filesystem::file_size(path));
}

TEST(CodexRolloutReader, PartialLastLineWaitsForItsLineFeed) {
    TempDir dir;
    const std::string path = dir / kRollout;
    const std::string full = started(1, "t1");
    // The file ends with the first 30 bytes of a second, identical start line.
    ReaderTest::writeFile(path, meta(0, "S1") + full + full.substr(0, 30));
    Clocked r(path);
    EXPECT_EQ(r->read().size(), 1u);
    const auto offset = r->offset;
    EXPECT_TRUE(r->read().empty());
    // Waiting must not move the offset, or the beginning of the line would be lost when the rest
    // arrives.
    EXPECT_EQ(r->offset, offset);
    ReaderTest::appendFile(path, full.substr(30));
    // The completed line equals the earlier one and is still reported: lines are told apart by
    // position, not by content.
    EXPECT_EQ(r->read().size(), 1u);
    EXPECT_TRUE(r->read().empty());
}

TEST(CodexRolloutReader, TruncatedOrReplacedFileIsPrimedAgain) {
    TempDir dir;
    const std::string path = dir / kRollout;
    ReaderTest::writeFile(path, meta(0, "S1") + started(1) + call(2, "c1", "shell") + message(3, "m") +
                                    message(4, "m") + completed(5));
    Clocked r(path);
    r->read();
    EXPECT_TRUE(r->lastTurnEvent->is<Event::TurnCompleted>());

    // Truncated: the state is reset and the boundary searched again; the
    // header read first is kept.
    ReaderTest::writeFile(path, meta(0, "OTHER") + started(9, "t2"));
    // The new content is two lines where there were six, so the file is now shorter than the
    // stored offset.
    auto events = r->read();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Event(Event::TurnStarted{"t2"}));
    EXPECT_EQ(r->threadId, "S1");

    // Replaced by a larger file with another inode.
    const std::string other = dir / "other.jsonl";
    // The line of 5000 spaces makes this file larger than the one it replaces. Judged by size
    // alone it would look like an append, and reading would go on from the middle of unrelated
    // text.
    ReaderTest::writeFile(other, meta(0, "S1") + started(20, "t3") + std::string(5000, ' ') + "\n" + aborted(21, "x"));
    std::filesystem::rename(other, path);
    events = r->read();
    // The abort is the last turn event and so the boundary; the start of "t3" before it is not
    // reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].is<Event::TurnAborted>());

    // Nothing new: nothing is reported, but a new modification time is taken.
    EXPECT_TRUE(r->read().empty());
    // A shift of 30 seconds is far larger than the resolution of file times, so the change is sure
    // to be visible.
    const auto touched = std::filesystem::last_write_time(path) + std::chrono::seconds(30);
    std::filesystem::last_write_time(path, touched);
    EXPECT_TRUE(r->read().empty());
    ASSERT_TRUE(r->modifiedAt);
    EXPECT_EQ(r->modifiedAt, ReaderFiles::modificationDate(path));

    // Replaced by a file of exactly the same size: read afresh all the same.
    const std::string head = meta(0, "S1") + started(20, "t4"), tail = "\n" + completed(21, "y");
    // The twin must match this size, so spaces fill the gap between head and tail. The check below
    // keeps the unsigned subtraction from wrapping round.
    const std::size_t size = std::filesystem::file_size(path);
    ASSERT_GT(size, head.size() + tail.size());
    const std::string twin = head + std::string(size - head.size() - tail.size(), ' ') + tail;
    ReaderTest::writeFile(other, twin);
    std::filesystem::rename(other, path);
    // The size is unchanged, so an equal size must not be taken to mean that nothing is new.
    events = r->read();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].is<Event::TurnCompleted>());
}

TEST(CodexRolloutReader, LimitSeedingAndTheTurnLimit) {
    TempDir dir;
    const std::string path = dir / kRollout;
    const double resets = ReaderTest::kEpochUnix + 3600;
    // Before the boundary: an account record at 100 %, then a reached record
    // of another limit; both are applied newest first.
    ReaderTest::writeFile(path, meta(0, "S1") + started(1) + tokenCount(2, 100, resets) +
                                    tokenCount(3, 100, resets + 60, "other_model") + message(4, "m") +
                                    completed(5, "t1", ",\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}"));
    Clocked r(path);
    r->read();
    // Both records stand at 100 %, and "other_model" is the newer one, at 3 against 2. The account
    // record "codex" is chosen all the same.
    ASSERT_TRUE(r->turnReachedLimits);
    EXPECT_EQ(r->turnReachedLimits->limitId, "codex");
    ASSERT_TRUE(r->latestRateLimits);
    EXPECT_EQ(r->latestRateLimits->limitId, "codex");
    EXPECT_TRUE(r->lastTurnEvent->is<Event::TurnCompleted>());

    // At 60 the reset at 3600 is still ahead, so the limit holds.
    auto limit = r->limit("codex:S1", at(60));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->threadId, "codex:S1");
    EXPECT_EQ(limit->scope, dir.path());  // no "/sessions/" in the path: its folder
    EXPECT_EQ(limit->resetsAt, at(3600));
    // The fixture's default window is 300 minutes, which is five hours.
    EXPECT_EQ(limit->window, AgentLimit::Window::fiveHour);
    // The time is that of the turn end with the error, 5, not that of the record at 2.
    EXPECT_EQ(limit->reachedAt, at(5));
    // Already reset: no limit.
    EXPECT_FALSE(r->limit("codex:S1", at(3601)));
    // A new turn clears it.
    ReaderTest::appendFile(path, started(100, "t2"));
    // The limit is cleared when the new start is read, not when it is written.
    r->read();
    EXPECT_FALSE(r->limit("codex:S1", at(101)));
    EXPECT_FALSE(r->turnLimitError);
}

TEST(CodexRolloutReader, LimitErrorAloneGivesNoLimit) {
    TempDir dir;
    const std::string path = dir / kRollout;
    ReaderTest::writeFile(path, meta(0, "S1") + started(1) +
                                    completed(5, "t1", ",\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}"));
    Clocked r(path);
    r->read();
    EXPECT_TRUE(r->turnLimitError);
    // The error flag is set, but no rate-limit record says which limit was reached or when it
    // resets, so there is nothing to report.
    EXPECT_FALSE(r->limit("codex:S1", at(6)));
}

TEST(CodexRolloutReader, TurnStateCountersAndShapes) {
    TempDir dir;
    const std::string path = dir / kRollout;
    ReaderTest::writeFile(path, meta(0, "S1"));
    Clocked r(path);
    // This first read takes the header and stops at the end; the lines appended next are then all
    // read, although some stand before the turn start.
    r->read();
    ReaderTest::appendFile(path, meta(1, "S2") + output(2, "x") + "plain text\n" +
                                     line(3, "future_kind", "{}") + line(3, "future_kind", "{}") +
                                     line(3, "inter_agent_communication_metadata", "{}") + started(4) +
                                     output(5, "y") + line(6, "turn_context", "{}"));
    r->read();
    EXPECT_EQ(r->threadId, "S1");  // the first header with an id wins
    // The header counts once from the first read and the appended one adds the second, even though
    // its id is ignored.
    EXPECT_EQ(r->shapeCounts["session_meta"], 2);
    EXPECT_EQ(r->shapeCounts["session_meta.id"], 2);
    // Output "x" comes before any turn start and is counted; "y" follows the start at 4 and is
    // not.
    EXPECT_EQ(r->outputWithoutBoundary, 1);
    EXPECT_EQ(r->untypedLines, 1);
    // The set holds a kind once however often it occurs; the count of 2 is kept in shapeCounts.
    // inter_agent_communication_metadata is a known kind and stays out.
    EXPECT_EQ(r->unknownRecordKinds, (std::set<std::string>{"future_kind"}));
    EXPECT_EQ(r->shapeCounts["future_kind"], 2);
    EXPECT_EQ(r->shapeCounts["event_msg"], 1);
    EXPECT_EQ(r->shapeCounts["event_msg/task_started"], 1);
    // Looked up with count(), because operator[] would create the very key whose absence is
    // tested.
    EXPECT_EQ(r->shapeCounts.count("turn_context.approval_policy"), 0u);
}

TEST(CodexRolloutReader, MissingFields) {
    struct Case {
        // The record shapes seen, by name, and below them the names expected to be reported as
        // missing.
        std::map<std::string, std::int64_t> counts;
        std::vector<std::string> missing;
    };
    // A shape is reported once enough related records went by without it. Three starts with no
    // completion or context are enough, one is not; token counts without limits pass at four and
    // are reported at five. A single header without an id is reported at once.
    const Case cases[] = {
        {{{"event_msg/task_started", 3}}, {"event_msg/task_complete", "turn_context"}},
        {{{"event_msg/task_started", 1}}, {}},
        {{{"event_msg/task_started", 2}, {"event_msg/turn_aborted", 1}, {"turn_context", 2}},
         {"turn_context.approval_policy"}},
        {{{"session_meta", 1}}, {"session_meta.id"}},
        {{{"event_msg/token_count", 4}}, {}},
        {{{"event_msg/token_count", 5}}, {"token_count.rate_limits"}},
    };
    for (const auto& c : cases) {
        // No file is needed: the counters are set by hand and `missingFields` is called without a
        // read.
        CodexRolloutReader r("/nonexistent/rollout-x.jsonl");
        r.shapeCounts = c.counts;
        EXPECT_EQ(r.missingFields(), c.missing);
    }
}

TEST(CodexRolloutReader, DisplayCallsStayInFlightUntilTheLastOneEnds) {
    TempDir dir;
    const std::string path = dir / kRollout;
    // Builds a call whose server is in the namespace: "chrome" and "navigate" stand for
    // mcp__chrome__navigate.
    auto screenCall = [](double t, const std::string& id, const std::string& server, const std::string& tool) {
        return line(t, "response_item", "{\"type\":\"function_call\",\"call_id\":\"" + id + "\",\"name\":\"" + tool +
                                            "\",\"namespace\":\"mcp__" + server + "__\"}");
    };
    ReaderTest::writeFile(path, meta(0, "S1") + started(1) + screenCall(2, "A", "computer_use", "click") +
                                    screenCall(3, "B", "chrome", "navigate"));
    Clocked r(path);
    r->read();
    auto shown = r->displayActivity();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, DisplayToolKind::browser);  // the newer pending call
    ReaderTest::appendFile(path, output(4, "B"));
    r->read();
    shown = r->displayActivity();
    EXPECT_TRUE(shown->inFlight);
    EXPECT_EQ(shown->kind, DisplayToolKind::screen);  // A still runs
    ReaderTest::appendFile(path, output(5, "A"));
    r->read();
    EXPECT_FALSE(r->displayActivity()->inFlight);
    // The end time is that of the last output, 5, not of the output for B at 4.
    EXPECT_EQ(r->displayActivity()->lastEndedAt, at(5));

    // A display call without a time starts at the clock; a turn end with it
    // pending ends it at the clock.
    r.now = at(50);
    // Written by hand because `line` always adds a timestamp. The full name stands in the name
    // field with no namespace, and the call is still seen as a display call.
    ReaderTest::appendFile(path, "{\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\","
                                 "\"call_id\":\"C\",\"name\":\"mcp__arc_cua__click\"}}\n");
    r->read();
    EXPECT_EQ(r->displayActivity()->lastCallAt, at(50));
    r.now = at(60);
    ReaderTest::appendFile(path, completed(55));
    r->read();
    EXPECT_FALSE(r->displayActivity()->inFlight);
    // The turn end carries the time 55, but the clock reads 60 and the clock's time is taken.
    EXPECT_EQ(r->displayActivity()->lastEndedAt, at(60));
}

TEST(CodexRolloutReader, CompressedRollouts) {
    TempDir dir;
    const std::string path = dir / (kRollout + ".zst");
    // The last turn event is the start of "t2", so that start and the call after it are what the
    // first read reports.
    const std::string body = meta(0, "S1") + started(1) + call(2, "c1", "shell") + completed(3) + started(4, "t2") +
                             call(5, "c2", "shell");
    ReaderTest::writeFile(path, ReaderTest::zstdFrame(body));
    // Last written two minutes ago: decoded without the completeness pass.
    ReaderTest::setModified(path, ReaderTest::kEpochUnix - 120);
    Clocked r(path);
    auto events = r->read();
    ASSERT_EQ(events.size(), 2u);  // from the last turn event on
    EXPECT_EQ(events[0], Event(Event::TurnStarted{"t2"}));
    EXPECT_EQ(r->cliVersion, "0.63.0");
    EXPECT_TRUE(r->read().empty());

    // Still being written: an incomplete last frame is remembered by size.
    const std::string growing = ReaderTest::zstdFrame(body + completed(6, "t2") + std::string(4000, 'x') + "\n");
    // Two frames in a row: the first complete, the second five bytes short of its end.
    ReaderTest::writeFile(path, ReaderTest::zstdFrame(body) + growing.substr(0, growing.size() - 5));
    // Five seconds old, against two minutes before, so the completeness pass applies and even the
    // intact first frame is not reported yet.
    ReaderTest::setModified(path, ReaderTest::kEpochUnix - 5);
    EXPECT_TRUE(r->read().empty());
    EXPECT_TRUE(r->lastTurnEvent->is<Event::TurnStarted>());  // unchanged
    EXPECT_TRUE(r->read().empty());
    // Finished: the size changed, so it is decoded again from its start.
    ReaderTest::writeFile(path, ReaderTest::zstdFrame(body) + growing);
    // The second frame repeats the body and then ends "t2", so this completion is now the last
    // boundary and comes first in the result.
    events = r->read();
    EXPECT_TRUE(r->lastTurnEvent->is<Event::TurnCompleted>());
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events[0].is<Event::TurnCompleted>());
}

TEST(CodexRolloutReader, CorruptCompressedRolloutKeepsWhatDecoded) {
    TempDir dir;
    const std::string path = dir / (kRollout + ".zst");
    std::string tail = ReaderTest::zstdFrame(started(9, "t9") + std::string(3000, 'q'));
    // Flips bits in the middle of the second frame; the first one, written before it, stays
    // intact.
    tail[tail.size() / 2] ^= 0x55;
    ReaderTest::writeFile(path, ReaderTest::zstdFrame(meta(0, "S1") + started(1) + call(2, "c1", "shell")) + tail);
    // Old enough, at five minutes, to be decoded without the completeness pass, so the damage is
    // met during decoding.
    ReaderTest::setModified(path, ReaderTest::kEpochUnix - 300);
    Clocked r(path);
    auto events = r->read();
    // The intact frame alone gives the turn start and the call. The exact total is left open, as
    // it depends on what comes out of the damaged frame.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], Event(Event::TurnStarted{"t1"}));
    EXPECT_EQ(r->threadId, "S1");
    EXPECT_TRUE(r->read().empty());  // not decoded again until it changes
}

TEST(CodexRolloutReader, EmptyMissingAndNonRegularFiles) {
    TempDir dir;
    ReaderTest::writeFile(dir / kRollout, "");
    Clocked empty(dir / kRollout);
    EXPECT_TRUE(empty->read().empty());
    // An empty file has no header and no boundary, and the offset stays at its start.
    EXPECT_EQ(empty->offset, 0u);
    Clocked missing(dir / "rollout-missing.jsonl");
    EXPECT_TRUE(missing->read().empty());
    const std::string fifo = dir / "rollout-fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain open
    // would hang the test.
    Clocked pipe(fifo);
    EXPECT_TRUE(pipe->read().empty());  // refused, without blocking
}

TEST(CodexRolloutReader, RolloutNames) {
    // The name must start with "rollout-" and end in ".jsonl" or ".jsonl.zst". The middle need not
    // be a date: "rollout-x.jsonl.zst" is accepted, while a prefix further in or another
    // compression suffix is refused.
    EXPECT_TRUE(CodexRolloutReader::isRolloutName("rollout-2025-01-01T00-00-00-abc.jsonl"));
    EXPECT_TRUE(CodexRolloutReader::isRolloutName("rollout-x.jsonl.zst"));
    EXPECT_FALSE(CodexRolloutReader::isRolloutName("rollout-x.json"));
    EXPECT_FALSE(CodexRolloutReader::isRolloutName("x-rollout-y.jsonl"));
    EXPECT_FALSE(CodexRolloutReader::isRolloutName("rollout-x.jsonl.gz"));
}
