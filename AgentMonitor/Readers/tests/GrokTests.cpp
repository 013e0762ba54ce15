/*
 * Checks Grok event logs at three levels: one JSON line parsed into an event and a time, events
 * folded into an activity, and session directories turned into agent threads. The reader tests
 * write real files and look at the offset and counters after a read. The tracker tests go through
 * GrokWorld: write logs, add processes, then scan at a chosen second. A reader and a tracker both
 * keep state between calls, so the order of reads and scans within a test matters.
 */
#include "AgentMonitor/Readers/Grok/GrokEventReader.h"
#include "AgentMonitor/Readers/Grok/GrokTracker.h"

#include "AgentMonitor/Readers/tests/AgentTestSupport.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using ReaderTest::at;
using ReaderTest::iso;
using ReaderTest::ProcessWorld;
using ReaderTest::TempDir;

namespace {

// Builds one log line, newline included, so results can be joined with +. Nothing is escaped, and
// extra must be empty or start with a comma, since it follows the time directly.
std::string ev(const std::string& type, double t, const std::string& extra = "") {
    return "{\"type\":\"" + type + "\",\"ts\":\"" + iso(t) + "\"" + extra + "}\n";
}

// Applies the lines without a file: read is never called, so the reader's path does not matter
// here. Lines that do not parse are skipped.
AgentActivity activityAfter(const std::string& lines) {
    GrokEventReader r("unused");
    for (auto line : splitBytes(lines, '\n')) {
        auto parsed = GrokEvent::parse(line);
        if (parsed) r.apply(parsed->first, parsed->second);
    }
    return r.activity();
}

} // namespace

TEST(GrokEvent, ParsingLines) {
    auto started = GrokEvent::parse("{\"type\":\"turn_started\",\"ts\":\"2026-01-01T00:00:05Z\"}");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->first, GrokEvent{GrokEvent::TurnStarted{true}});
    EXPECT_EQ(started->second, at(5));
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"turn_started\",\"session_relationship\":7}")->first,
              GrokEvent{GrokEvent::TurnStarted{true}});
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"turn_started\",\"session_relationship\":\"subagent\"}")->first,
              GrokEvent{GrokEvent::TurnStarted{false}});
    // A null category is no cancellation, but an empty string is one. The parentheses around the
    // expected value keep the preprocessor from splitting the macro arguments at the comma inside
    // the braces.
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"turn_ended\",\"outcome\":\"completed\",\"cancellation_category\":null}")->first,
              (GrokEvent{GrokEvent::TurnEnded{"completed", false}}));
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"turn_ended\",\"cancellation_category\":\"\"}")->first,
              (GrokEvent{GrokEvent::TurnEnded{std::nullopt, true}}));
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"phase_changed\"}")->first, GrokEvent{GrokEvent::Phase{""}});
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"first_token\"}")->first, GrokEvent{GrokEvent::Other{}});
    EXPECT_EQ(GrokEvent::parse("{\"type\":\"new_thing\"}")->first, GrokEvent{GrokEvent::Unknown{"new_thing"}});
    // A time without a zone is no time; the event still applies.
    auto noZone = GrokEvent::parse("{\"type\":\"first_token\",\"ts\":\"2026-01-01T00:00:05\"}");
    ASSERT_TRUE(noZone);
    EXPECT_FALSE(noZone->second);

    for (const char* untyped : {"not json", "[1]", "{\"type\":3}", "{}"}) EXPECT_FALSE(GrokEvent::parse(untyped)) << untyped;
    // Pads a valid event to exactly n bytes: the head, the fill and 2 closing characters. This
    // pins the limit from both sides: 65535 bytes are accepted, 65536 refused.
    auto sized = [](std::size_t n) {
        std::string head = "{\"type\":\"first_token\",\"pad\":\"";
        return head + std::string(n - head.size() - 2, 'x') + "\"}";
    };
    EXPECT_TRUE(GrokEvent::parse(sized(65535)));
    EXPECT_FALSE(GrokEvent::parse(sized(65536)));
}

TEST(GrokEvent, ActivityOfTheTurnState) {
    struct Case {
        std::string lines;
        AgentActivity activity;
    };
    // Permission requests are counted: two requests and one resolution leave one open, so the turn
    // still waits, while a surplus resolution leaves it running. A phase event alone is enough to
    // show a live turn, and a move to another phase ends the wait, but a request with no turn
    // around it leaves the state stopped. At a turn end, a cancellation category outranks the
    // outcome completed, and an unknown outcome reads as finished.
    const Case cases[] = {
        {"", AgentActivity::stopped(StopReason::finished)},
        {ev("turn_started", 1), AgentActivity::running()},
        {ev("turn_started", 1) + ev("permission_requested", 2) + ev("permission_requested", 2) +
             ev("permission_resolved", 3),
         AgentActivity::waiting(WaitReason::approval)},
        {ev("turn_started", 1) + ev("permission_requested", 2) + ev("permission_resolved", 3) +
             ev("permission_resolved", 3),
         AgentActivity::running()},
        {ev("phase_changed", 1, ",\"phase\":\"permission_prompt\""), AgentActivity::waiting(WaitReason::approval)},
        {ev("permission_requested", 1) + ev("phase_changed", 2, ",\"phase\":\"streaming_text\""), AgentActivity::running()},
        {ev("permission_requested", 1), AgentActivity::stopped(StopReason::finished)},
        {ev("turn_ended", 1, ",\"outcome\":\"completed\""), AgentActivity::stopped(StopReason::finished)},
        {ev("turn_ended", 1, ",\"outcome\":\"canceled\""), AgentActivity::stopped(StopReason::interrupted)},
        {ev("turn_ended", 1, ",\"outcome\":\"error\""), AgentActivity::stopped(StopReason::failed)},
        {ev("turn_ended", 1, ",\"outcome\":\"completed\",\"cancellation_category\":\"user\""),
         AgentActivity::stopped(StopReason::interrupted)},
        {ev("turn_ended", 1, ",\"outcome\":\"mystery\""), AgentActivity::stopped(StopReason::finished)},
    };
    for (const auto& c : cases) EXPECT_EQ(activityAfter(c.lines), c.activity) << c.lines;
}

TEST(GrokEventReader, IncrementalReads) {
    TempDir dir;
    const std::string path = dir / "events.jsonl";
    ReaderTest::writeFile(path, "");
    GrokEventReader r(path);
    r.read();
    EXPECT_EQ(r.offset, 0u);
    const std::string line = ev("turn_started", 1);
    // One whole line and the first 10 bytes of the next. The offset must stop after the whole
    // line; if it moved past the fragment, the start of that event would be lost.
    ReaderTest::appendFile(path, line + line.substr(0, 10));
    r.read();
    EXPECT_TRUE(r.turnOpen);
    EXPECT_EQ(r.offset, line.size());
    // Completes the fragment and adds three lines. Only garbage counts as untyped; the unknown
    // kind and outcome go into their own sets, and the odd outcome still closes the turn.
    ReaderTest::appendFile(path, line.substr(10) + "garbage\n" + ev("unknown_kind", 2) +
                                     ev("turn_ended", 3, ",\"outcome\":\"weird\""));
    r.read();
    EXPECT_FALSE(r.turnOpen);
    EXPECT_EQ(r.untypedLines, 1);
    EXPECT_EQ(r.unknownKinds, (std::set<std::string>{"unknown_kind"}));
    EXPECT_EQ(r.unknownOutcomes, (std::set<std::string>{"weird"}));
    EXPECT_EQ(r.lastTurnEventAt, at(3));

    // Replaced by a new file: the turn state resets; names, times and counters survive.
    const std::string other = dir / "new.jsonl";
    // The new file is shorter than the old offset, so its turn start is seen only if the reader
    // notices the replacement and starts again from 0.
    ReaderTest::writeFile(other, ev("turn_started", 9, ",\"session_relationship\":\"child\""));
    std::filesystem::rename(other, path);
    r.read();
    EXPECT_TRUE(r.turnOpen);
    EXPECT_FALSE(r.isPrimary);
    EXPECT_EQ(r.untypedLines, 1);
    EXPECT_EQ(r.unknownKinds.size(), 1u);
}

TEST(GrokEventReader, FirstReadOfALargeLogTakesTheLastMegabyte) {
    TempDir dir;
    const std::string path = dir / "events.jsonl";
    const std::size_t mib = 1048576;
    // An early turn end lies outside the window; the cut first line is dropped.
    std::string body = ev("turn_ended", 1, ",\"outcome\":\"error\"");
    const std::string filler = ev("first_token", 2);
    while (body.size() + filler.size() < mib) body += filler;
    std::string exact = body + std::string(mib - body.size() - 1, ' ') + "\n";
    ASSERT_EQ(exact.size(), mib);
    ReaderTest::writeFile(path, exact);
    GrokEventReader atLimit(path);
    atLimit.read();
    EXPECT_EQ(atLimit.outcome, "error");  // exactly 1 MiB is read from its start

    // One byte more moves the window to position 1, which is where the turn end event begins. It
    // is dropped even so, because the window alone cannot show whether its first line is whole.
    ReaderTest::writeFile(path, "x" + exact);
    GrokEventReader over(path);
    over.read();
    EXPECT_FALSE(over.outcome);  // read from position 1, the first line dropped
    EXPECT_EQ(over.untypedLines, 1);  // the blank-padded line is no JSON
    EXPECT_EQ(over.offset, mib + 1);

    ReaderTest::writeFile(path, std::string(mib + 10, 'n'));
    GrokEventReader noNewline(path);
    noNewline.read();
    EXPECT_EQ(noNewline.offset, 0u);
}

TEST(GrokEventReader, LinesAcrossChunksAndOverlongLines) {
    TempDir dir;
    const std::string path = dir / "events.jsonl";
    ReaderTest::writeFile(path, ev("first_token", 1));
    GrokEventReader r(path);
    // Reads once first, so that the large append is met from a known offset and not by a first
    // read with its 1 MiB window.
    r.read();
    // A line that straddles the 256 KiB read chunks is still parsed; one of
    // 300 KiB is counted as untyped once, however it arrives.
    const std::string pad = "{\"type\":\"first_token\",\"pad\":\"" + std::string(60'000, 'p') + "\"}\n";
    // Each pad line has 60,032 bytes, so the loop ends after five, at 300,160 bytes, and byte
    // 262,144 falls inside the fifth.
    std::string body;
    while (body.size() < 262'144 - 100) body += pad;
    body += ev("turn_started", 2);
    const std::string overlong = "{\"type\":\"turn_ended\",\"pad\":\"" + std::string(300'000, 'x') + "\"}";
    ReaderTest::appendFile(path, body + overlong.substr(0, 200'000));
    r.read();
    EXPECT_TRUE(r.turnOpen);
    EXPECT_EQ(r.untypedLines, 0);
    // 200,000 bytes are already over the line limit, but with no newline yet the line is not
    // counted and the offset waits at its start. Once the rest arrives, it is counted and passed,
    // and the phase event behind it applies.
    const std::uint64_t lineStart = ev("first_token", 1).size() + body.size();
    EXPECT_EQ(r.offset, lineStart);
    ReaderTest::appendFile(path, overlong.substr(200'000) + "\n" + ev("phase_changed", 3, ",\"phase\":\"tool_execution\""));
    r.read();
    EXPECT_EQ(r.untypedLines, 1);
    EXPECT_TRUE(r.turnOpen);  // the overlong turn end was not applied
    EXPECT_EQ(r.phase, "tool_execution");
    EXPECT_EQ(r.offset, std::filesystem::file_size(path));
}

namespace {

// One simulated machine, with a tracker that lives across scans. Members are initialized in the
// order written, so dir must precede home, and home the tracker. The 30 is how many seconds a
// session is still listed after its process is gone; false lets homes named by processes be
// searched as well.
struct GrokWorld {
    TempDir dir;
    ProcessWorld world;
    std::string home = dir / ".grok";
    GrokTracker tracker{{home}, false, 30};
    std::vector<AgentProcess> grok;

    std::string session(const std::string& group, const std::string& id) const {
        return home + "/sessions/" + group + "/" + id;
    }
    // Sets the modified time too, because the tracker weighs it against the process start;
    // otherwise the file would carry the time of the test run.
    void writeEvents(const std::string& sessionDir, const std::string& body, double writtenAt) {
        ReaderTest::writeFile(sessionDir + "/events.jsonl", body);
        ReaderTest::setModified(sessionDir + "/events.jsonl", ReaderTest::kEpochUnix + writtenAt);
    }
    // Enters the process both in the table and in the list handed to the tracker, so ending one
    // takes two removals. The returned reference points into the vector and may dangle after the
    // next run or clear; changes made through it count from the next scan, which copies the list.
    AgentProcess& run(std::int32_t pid, double startedAt, const std::string& shape, const std::string& cwd) {
        world.add(pid, 1, "grok", startedAt);
        AgentProcess p = ProcessWorld::agent(pid, startedAt);
        p.shape = shape;
        p.cwd = cwd;
        grok.push_back(p);
        return grok.back();
    }
    std::vector<AgentThread> scan(double seconds) {
        AgentScanContext context;
        context.now = at(seconds);
        context.processes.grok = grok;
        context.processes.table = world.table();
        return tracker.scan(context);
    }
};

} // namespace

TEST(GrokTracker, SessionsClaimedByTimeAndPlace) {
    GrokWorld w;
    const std::string mine = w.session("%2Fwork%2Fapp", "s1");
    const std::string elsewhere = w.session("%2Fwork%2Fother", "s2");
    const std::string older = w.session("%2Fwork%2Fapp", "s3");
    // Modified at 99.5, half a second before the process start, and still claimed, while 98.5 is
    // too early. The session under /work/other is new enough but in the wrong place, so it stays
    // unclaimed until the second process below takes it.
    w.writeEvents(mine, ev("turn_started", 100) + ev("phase_changed", 101, ",\"phase\":\"tool_execution\""), 100.5 - 1);
    w.writeEvents(elsewhere, ev("turn_started", 100), 101);
    w.writeEvents(older, ev("turn_started", 10), 98.5);  // 1.5 s before the process started
    w.run(700, 100, "grok-tui", "/work/app/");
    auto threads = w.scan(102);
    ASSERT_EQ(threads.size(), 1u);
    const AgentThread& t = threads[0];
    EXPECT_EQ(t.id, "grok:s1");
    EXPECT_EQ(t.activity, AgentActivity::running());
    EXPECT_EQ(t.pid, 700);
    EXPECT_EQ(t.host, "grok-tui");
    EXPECT_EQ(t.since, at(100));
    EXPECT_EQ(t.signal, AgentSignal::eventLog);
    EXPECT_EQ(t.workingDirectory, "/work/app");
    EXPECT_EQ(t.accountScope, w.home);

    // An agent-protocol process claims sessions of any working directory.
    w.run(701, 100, "grok-acp", "/elsewhere");
    auto both = w.scan(103);
    EXPECT_EQ(both.size(), 2u);
}

TEST(GrokTracker, OpenFileClaimsAndRelease) {
    GrokWorld w;
    const std::string dir = w.session("anything", "s1");
    // Neither time nor place fits: the log was written at 5, long before the process began at 100,
    // and the group name is no encoded directory. The open file alone makes the claim. The other
    // open path has just one part below sessions, so it names no session.
    w.writeEvents(dir, ev("turn_started", 5), 5);
    w.run(700, 100, "grok-tui", "/somewhere/else");
    w.world.setOpenFiles(700, {dir + "/events.jsonl", w.home + "/sessions/only-one"});
    auto threads = w.scan(101);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::running());

    // The session is not dropped at once but shown as exited, with since set to the scan that
    // found the process gone. Counting 30 s from 110, it is still listed at 139.9 and forgotten at
    // 140.
    w.grok.clear();
    w.world.remove(700);
    threads = w.scan(110);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].activity, AgentActivity::stopped(StopReason::exited));
    EXPECT_EQ(threads[0].since, at(110));
    EXPECT_EQ(threads[0].pid, 700);
    EXPECT_EQ(w.scan(139.9).size(), 1u);
    EXPECT_TRUE(w.scan(140).empty());
    EXPECT_TRUE(w.tracker.sessions().empty());
}

TEST(GrokTracker, SilentSessionsAndTheLaterProcess) {
    GrokWorld w;
    const std::string dir = w.session("%2Fw", "s1");
    // Both processes fit the log by time and place, and the one started later, 701 at 95, gets it.
    // The session is tracked from the first scan on, though it gives no thread until a turn
    // begins.
    w.writeEvents(dir, ev("first_token", 100), 100);
    w.run(700, 90, "grok-tui", "/w");
    w.run(701, 95, "grok-tui", "/w");
    EXPECT_TRUE(w.scan(101).empty());  // no turn yet
    ASSERT_EQ(w.tracker.sessions().size(), 1u);
    ReaderTest::appendFile(dir + "/events.jsonl", ev("turn_started", 102));
    auto threads = w.scan(103);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].pid, 701);
    EXPECT_EQ(threads[0].since, at(102));
}

TEST(GrokTracker, SubagentsSummaryAndVersions) {
    GrokWorld w;
    const std::string parent = w.session("%2Fw", "p1");
    const std::string child = w.session("%2Fw", "c1");
    // The parent's own turn ended at 101, yet it is reported as running because the child listed
    // in its subagents directory is still at work. The entry p1 names the parent itself and is not
    // counted, which leaves one active subagent. The last evidence at 102 comes from the child.
    w.writeEvents(parent, ev("turn_started", 100) + ev("turn_ended", 101, ",\"outcome\":\"completed\""), 101);
    w.writeEvents(child, ev("turn_started", 102, ",\"session_relationship\":\"subagent\""), 102);
    ReaderTest::writeFile(parent + "/subagents/c1", "");
    ReaderTest::writeFile(parent + "/subagents/p1", "");
    ReaderTest::writeFile(parent + "/summary.json",
                          "{\"generated_title\":\"  Port the parser \",\"info\":{\"cwd\":\"/w/real\"},\"session_kind\":\"main\"}");
    ReaderTest::writeFile(w.home + "/version.json", "{\"version\":\"0.9.1\"}");
    w.run(700, 99, "grok-acp", "/w");
    auto threads = w.scan(103);
    ASSERT_EQ(threads.size(), 2u);
    const AgentThread& p = threads[0].id == "grok:p1" ? threads[0] : threads[1];
    const AgentThread& c = threads[0].id == "grok:p1" ? threads[1] : threads[0];
    EXPECT_EQ(p.activity, AgentActivity::running());
    EXPECT_TRUE(p.isWaitingOnSubagents);
    EXPECT_EQ(p.activeSubagents, 1);
    EXPECT_EQ(p.generatedTitle, "Port the parser");
    EXPECT_EQ(p.workingDirectory, "/w/real");
    EXPECT_EQ(p.lastEvidenceAt, at(102));
    EXPECT_TRUE(c.isSubagent);
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"0.9.1"}));

    // A title of only spaces clears it; a missing kind clears the kind.
    ReaderTest::writeFile(parent + "/summary.json", "{\"generated_title\":\"   \"}");
    ReaderTest::setModified(parent + "/summary.json", ReaderTest::kEpochUnix + 200);
    auto again = w.scan(104);
    for (const auto& t : again) {
        if (t.id == "grok:p1") {
            EXPECT_FALSE(t.generatedTitle);
        }
    }
}

TEST(GrokTracker, SubagentFromTheTurnOrTheSummary) {
    struct Case {
        const char* relationship;  // of the turn start, or none
        const char* summary;       // summary.json, or none
        bool isSubagent;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"primary", "{\"session_kind\":\"main\"}", false},
        {"primary", "{\"session_kind\":\"subagent\"}", true},
        {"subagent", nullptr, true},
        // A summary of another kind never makes a non-primary turn top-level.
        {"subagent", "{\"session_kind\":\"main\"}", true},
        {"subagent", "{\"session_kind\":\"primary\"}", true},
    };
    for (const auto& c : cases) {
        GrokWorld w;
        const std::string dir = w.session("%2Fw", "s1");
        const std::string extra = c.relationship ? std::string(",\"session_relationship\":\"") + c.relationship + "\"" : "";
        w.writeEvents(dir, ev("turn_started", 100, extra), 100);
        if (c.summary) ReaderTest::writeFile(dir + "/summary.json", c.summary);
        w.run(700, 99, "grok-acp", "/w");
        auto threads = w.scan(101);
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads[0].isSubagent, c.isSubagent)
            << (c.relationship ? c.relationship : "-") << " " << (c.summary ? c.summary : "-");
    }
}

TEST(GrokTracker, DiagnosticsFromTheLog) {
    GrokWorld w;
    const std::string dir = w.session("%2Fw", "s1");
    std::string body = "oops\n" + ev("weird_event", 1) + "{\"type\":\"turn_ended\",\"outcome\":\"odd\"}\n";
    for (int i = 0; i < 500; ++i) body += "{\"type\":\"phase_changed\",\"phase\":\"dreaming\"}\n";
    w.writeEvents(dir, body, 100);
    w.run(700, 99, "grok-acp", "/w");
    auto threads = w.scan(101);
    // Matches provider, kind and detail together. The detail is the session id for a finding about
    // the whole log and the unknown word for the others, with its field in front for an outcome or
    // a phase.
    auto has = [&](AgentDiagnostic::Kind kind, const std::string& detail) {
        return w.tracker.issues().contains(AgentDiagnostic{AgentProvider::grok, kind, detail});
    };
    EXPECT_TRUE(has(AgentDiagnostic::Kind::untypedRolloutLines, "s1"));
    EXPECT_TRUE(has(AgentDiagnostic::Kind::unknownRecordKind, "weird_event"));
    EXPECT_TRUE(has(AgentDiagnostic::Kind::unknownRecordKind, "outcome odd"));
    EXPECT_TRUE(has(AgentDiagnostic::Kind::unknownStatus, "phase dreaming"));
    EXPECT_TRUE(has(AgentDiagnostic::Kind::rolloutWithoutTurnBoundaries, "s1"));
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].uncertainty, AgentUncertainty::unrecognizedState);
}

TEST(GrokTracker, HomesFromProcesses) {
    GrokWorld w;
    const std::string custom = w.dir / "custom-grok";
    const std::string dir = custom + "/sessions/%2Fw/s1";
    ReaderTest::writeFile(dir + "/events.jsonl", ev("turn_started", 100));
    ReaderTest::setModified(dir + "/events.jsonl", ReaderTest::kEpochUnix + 100);
    // This session lies outside w.home and is reached only through the configDir of the process,
    // which has to be set before the scan.
    auto& p = w.run(700, 99, "grok-acp", "/w");
    p.configDir = custom;
    EXPECT_EQ(w.scan(101).size(), 1u);

    // With true the tracker keeps to the homes it was given, so the process no longer leads it to
    // the custom one.
    GrokTracker restricted({w.home}, true, 30);
    AgentScanContext context;
    context.now = at(101);
    context.processes.grok = w.grok;
    EXPECT_TRUE(restricted.scan(context).empty());

    // A relative home from an environment is never used.
    GrokWorld r;
    auto& rel = r.run(700, 99, "grok-acp", "/w");
    rel.configDir = "relative/grok";
    EXPECT_TRUE(r.scan(101).empty());
}

TEST(GrokTracker, VersionFileIsReadAgainOnlyWhenItChanges) {
    GrokWorld w;
    const std::string dir = w.session("%2Fw", "s1");
    w.writeEvents(dir, ev("turn_started", 100), 100);
    w.run(700, 99, "grok-acp", "/w");
    const std::string version = w.home + "/version.json";
    ReaderTest::writeFile(version, "{\"version\":\"0.9.1\"}");
    ReaderTest::setModified(version, 1000);
    w.scan(101);
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"0.9.1"}));
    // The new text has the same length and gets the same modified time, so the change goes unseen
    // and 0.9.1 stands. The new time of 2000 alone then brings in 0.9.2. Later, a version that is
    // not a string clears the set instead of leaving the old value.
    ReaderTest::writeFile(version, "{\"version\":\"0.9.2\"}");
    ReaderTest::setModified(version, 1000);
    w.scan(102);
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"0.9.1"}));
    ReaderTest::setModified(version, 2000);
    w.scan(103);
    EXPECT_EQ(w.tracker.versions(), (std::set<std::string>{"0.9.2"}));
    ReaderTest::writeFile(version, "{\"version\":7}");
    ReaderTest::setModified(version, 3000);
    w.scan(104);
    EXPECT_TRUE(w.tracker.versions().empty());
}
