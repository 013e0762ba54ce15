// The readers on session files that the agents themselves wrote, kept in the
// shared samples folder beside the repository. Without it they fail under CI
// (the `CI` variable set) and elsewhere stand aside behind one skipped test
// that says why.

#include "AgentMonitor/Limits/ClaudeLimitRecord.h"
#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"
#include "AgentMonitor/Readers/Claude/ClaudeTracker.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Readers/Codex/CodexTracker.h"
#include "AgentMonitor/Readers/Grok/GrokEventReader.h"
#include "AgentMonitor/Readers/OpenCode/OpenCodeSessionDatabase.h"
#include "AgentMonitor/Readers/tests/AgentTestSupport.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "AgentMonitor/Titles/AgentTitles.h"
#include "Platform/Foundation/Instrumented.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

using ReaderTest::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kSamples = fs::path(QUILLMOOR_SOURCE_DIR) / ".." / "shared" / "agent-samples" / "files";

// Unset, empty, "false" and "0" count as off. Any other value counts as on, even "False", since
// the comparison is exact.
bool underCI() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string_view(ci) != "false" && std::string_view(ci) != "0";
}

// Without the samples: a failure under CI, else a skip that says why. A test
// list taken with or without CI set may be run the other way.
bool samplesPresentOrExplained() {
    if (fs::is_directory(kSamples)) return true;
    if (underCI()) {
        ADD_FAILURE() << "the agent samples are missing at " << kSamples.lexically_normal()
                      << ": under CI the tests over real agent files must run";
        return false;
    }
    // GTEST_SKIP returns from the function it stands in and so needs one that returns void. The
    // lambda provides that; the skip is recorded for the running test, but the return leaves just
    // the lambda, so false must still be returned below.
    [] {
        GTEST_SKIP() << "The tests over real agent files (RealSessionFiles.*) were not run: no samples at "
                     << kSamples.lexically_normal()
                     << ". They are read in place beside the checkout, never copied in; under CI they fail without them.";
    }();
    return false;
}

// Wraps a plain function as a test that can be registered at run time. It looks for the samples
// before calling the body, so no body has to check for them.
class SampleTest : public ::testing::Test {
public:
    explicit SampleTest(void (*body)()) : body_(body) {}
    void TestBody() override {
        if (samplesPresentOrExplained()) body_();
    }

private:
    void (*body_)();
};

// The result can be dropped, as the check has by then recorded either the skip or, under CI, the
// failure.
class SamplesMissing : public ::testing::Test {
public:
    void TestBody() override { samplesPresentOrExplained(); }
};

// Registers a test over the samples. Without them one more test stands for
// them all, skipped with the reason; outside CI it is the only one registered.
int registerSampleTest(const char* name, void (*body)(), const char* file, int line) {
    // Shared by all calls, so that the notice is registered once however many sample tests there
    // are. Both factories below return ::testing::Test*, because googletest wants one fixture type
    // for the whole suite.
    static bool noticeRegistered = false;
    const bool present = fs::is_directory(kSamples);
    // Under CI the tests are registered even without samples, so that they run and fail instead of
    // going unnoticed.
    if (present || underCI())
        ::testing::RegisterTest("RealSessionFiles", name, nullptr, nullptr, file, line,
                                [body]() -> ::testing::Test* { return new SampleTest(body); });
    // exchange hands back the old value and sets the flag: the first call without samples sees
    // false and registers the notice, the next ones see true. With samples present the flag is not
    // touched.
    if (!present && !std::exchange(noticeRegistered, true))
        ::testing::RegisterTest("RealSessionFiles", "NotRunWithoutTheAgentSamples", nullptr, nullptr, file, line,
                                []() -> ::testing::Test* { return new SamplesMissing; });
    // The value has no meaning; it gives the macro's static variable something to be initialised
    // with.
    return 0;
}

// Declares the body, registers it through the initialiser of a static variable, before main runs,
// and ends in an open function header, so the braces after the macro become the body. Statics of
// one source file are initialised from top to bottom, so kSamples must stay above the first use of
// this macro.
#define SAMPLE_TEST(Name)                                                                           \
    static void Name##Body();                                                                       \
    [[maybe_unused]] static const int Name##Registered =                                            \
        registerSampleTest(#Name, &Name##Body, __FILE__, __LINE__);                                 \
    static void Name##Body()

// A file that cannot be opened gives an empty string, not an error, so callers check that they got
// something where it matters.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each piece is copied into a string of its own, because body ends with this function.
std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    const std::string body = slurp(path);
    for (auto line : splitBytes(body, '\n')) out.emplace_back(line);
    return out;
}

// The only file with the given suffix in a folder.
fs::path onlyFile(const fs::path& folder, const std::string& suffix = ".jsonl") {
    // Returns the first match, and the order of a directory listing is unspecified, so the folder
    // must hold just one file with the suffix. A missing folder throws.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) return entry.path();
    // With no match the path is empty, and reading it gives no lines.
    return {};
}

double unixDate(double unixSeconds) { return AgentTime::fromUnix(unixSeconds); }

} // namespace

// --- Claude Code -----------------------------------------------------------------

SAMPLE_TEST(ClaudeTranscriptTurnState) {
    struct Case {
        const char* sample;
        std::optional<bool> ended;  // the main turn state the file ends in
        bool interrupted;
    };
    const Case cases[] = {
        // Every assistant line carries "stop_reason": null; the turn end is a system record.
        {"finished", true, false},
        {"subagent-running", false, false},
        {"subagent-done", false, false},
        {"permission", false, false},
        {"interrupted", false, true},
    };
    // Replays the transcript line by line and keeps the last state seen, so the result describes
    // how the file ends, not what happened in between.
    for (const auto& c : cases) {
        std::optional<bool> ended;
        bool interrupted = false;
        for (const auto& line : lines(onlyFile(kSamples / "claude" / c.sample))) {
            // Tested first, because an interrupt leaves the turn not ended and must also set the
            // flag. A later line with a turn state clears the flag again, so it stays set when no
            // such line follows the interrupt.
            if (ClaudeToolTail::isUserInterrupt(line)) {
                interrupted = true;
                ended = false;
            } else if (auto state = ClaudeToolTail::mainTurnState(line)) {
                // Lines that say nothing about the turn give no value and leave both variables as
                // they are. The value itself may be false, which is why the optional is tested and
                // not the bool.
                ended = *state;
                interrupted = false;
            }
        }
        EXPECT_EQ(ended, c.ended) << c.sample;
        EXPECT_EQ(interrupted, c.interrupted) << c.sample;
    }
}

SAMPLE_TEST(ClaudeUserLinesNameTheirTypeLate) {
    // Current versions put "type":"user" past the first 256 bytes: a new prompt still opens the turn.
    int users = 0;
    for (const auto& line : lines(onlyFile(kSamples / "claude" / "finished"))) {
        // A missing type gives npos, which is not below 256, so it needs the second test. Lines
        // that name the type early are left out, as they would not show the late case.
        if (line.find("\"type\":\"user\"") < 256 || line.find("\"type\":\"user\"") == std::string::npos) continue;
        // Sidechain lines belong to subagents and do not open the main turn.
        if (line.find("\"isSidechain\":false") == std::string::npos) continue;
        ++users;
        // false means an open turn. A line that was not recognised would give an empty optional,
        // which is not equal to false.
        EXPECT_EQ(ClaudeToolTail::mainTurnState(line), false) << line.substr(0, 300);
    }
    // Without this the test would also pass if no line got through the filters above.
    EXPECT_GT(users, 0);
}

SAMPLE_TEST(ClaudePendingToolCallOfThePermissionPrompt) {
    // The prompt came while two parallel calls were open.
    std::map<std::string, std::string> pending;
    for (const auto& line : lines(onlyFile(kSamples / "claude" / "permission"))) {
        auto [uses, results] = ClaudeToolTail::toolEvents(line);
        // Calls are kept by id, not by name, so that two parallel calls of the same tool stay
        // apart and a result closes the right one.
        for (const auto& u : uses) pending[u.id] = u.name;
        for (const auto& r : results) pending.erase(r);
    }
    // A set of names makes the comparison independent of the ids, which order the map. What is
    // left is the calls without a result.
    std::set<std::string> names;
    for (const auto& [id, name] : pending) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Bash", "Glob"}));
}

SAMPLE_TEST(ClaudeLimitRecordsOfBothVersions) {
    const double reached = unixDate(1792412747.812);  // 2026-10-19T12:25:47.812Z
    for (const char* sample : {"limit", "limit-older-cli"}) {
        // The limit record is the last line of both samples; the loop at the end checks that no
        // earlier line is taken for one.
        const auto all = lines(onlyFile(kSamples / "claude" / sample));
        ASSERT_FALSE(all.empty());
        const auto result = ClaudeLimitRecord::parse(all.back());
        ASSERT_EQ(result.kind, ClaudeLimitRecord::Result::Case::limit) << sample;
        // The older text "resets 1pm (Asia/Saigon)" names the same instant as the newer resetsAt.
        EXPECT_EQ(result.record->resetsAt, unixDate(1792476000)) << sample;
        // Only the newer record carries resetsAt, so for the older one the window and the reset
        // must come out of the text.
        EXPECT_EQ(result.record->window, AgentLimit::Window::weekly) << sample;
        ASSERT_TRUE(result.record->reachedAt);
        // The stamp has a fraction of a second that a double may not hold exactly, hence the
        // tolerance; the reset is a whole second and is compared exactly.
        EXPECT_NEAR(*result.record->reachedAt, reached, 1e-3) << sample;
        // Writing i + 1 < size leaves out the last line without a subtraction that could wrap
        // round on an unsigned size.
        for (std::size_t i = 0; i + 1 < all.size(); ++i)
            EXPECT_EQ(ClaudeLimitRecord::parse(all[i]).kind, ClaudeLimitRecord::Result::Case::none) << sample << " " << i;
    }
}

// A plain TEST, since it builds its own lines and can run without the samples.
TEST(ClaudeLimitRecord, TextOnlyRecordsOfOlderVersions) {
    // Builds one error line as the agent would write it. The stamp matters as much as the text,
    // because a clock time such as 1pm names an instant only when counted from it.
    auto record = [](const std::string& text, const std::string& stamp = "2026-10-19T12:25:47.812Z") {
        return "{\"type\":\"assistant\",\"timestamp\":\"" + stamp +
               "\",\"isApiErrorMessage\":true,\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
               "\"text\":\"" + text + "\"}]}}";
    };
    using Case = ClaudeLimitRecord::Result::Case;
    struct Row {
        std::string line;
        Case kind;
        double resetsUnix;
        AgentLimit::Window window;
    };
    // The reset is the first such clock time after the stamp, 12:25:47.812 UTC. 2:30pm is still to
    // come that day, 7452.188 s later; 11am has passed, so it is the next day's, 81252.188 s
    // later; 12am is the coming midnight, not noon. The window is weekly where the text says so
    // and other where it does not.
    const Row rows[] = {
        // 12:25 UTC is 19:25 in Saigon: the next 1 pm there is the following day.
        {record("You've hit your weekly limit · resets 1pm (Asia/Saigon)"), Case::limit, 1792476000,
         AgentLimit::Window::weekly},
        {record("You've hit your limit · resets 2:30pm (UTC)"), Case::limit, 1792420200, AgentLimit::Window::other},
        {record("You've hit your limit · resets 11am (UTC)"), Case::limit, 1792494000, AgentLimit::Window::other},
        {record("You've hit your limit · resets 12am (UTC)"), Case::limit, 1792454400, AgentLimit::Window::other},
        // A limit text that cannot be read is reported, not dropped silently.
        {record("You've hit your limit · resets 1pm (Nowhere/Nothing)"), Case::unreadable, 0, {}},
        {record("You've hit your limit · resets soon"), Case::unreadable, 0, {}},
        {record("You've hit your limit · resets 13pm (UTC)"), Case::unreadable, 0, {}},
        {record("You've hit your limit · resets 1pm (UTC)", "yesterday"), Case::unreadable, 0, {}},
        // Other API errors are no limit.
        {record("API Error: 500 Internal server error"), Case::none, 0, {}},
        {"{\"type\":\"user\",\"isApiErrorMessage\":true,\"message\":{\"content\":[{\"type\":\"text\",\"text\":"
         "\"You've hit your limit · resets 1pm (UTC)\"}]}}",
         Case::none, 0, {}},
    };
    for (const auto& row : rows) {
        const auto result = ClaudeLimitRecord::parse(row.line);
        EXPECT_EQ(result.kind, row.kind) << row.line;
        // EXPECT_EQ goes on after a failure, so the record is tested before it is read. The zeros
        // in the other rows are fillers and are not compared.
        if (row.kind != Case::limit || !result.record) continue;
        EXPECT_EQ(result.record->resetsAt, unixDate(row.resetsUnix)) << row.line;
        EXPECT_EQ(result.record->window, row.window) << row.line;
    }
}

namespace {

// A copy of `from` at `to` that its owner may change, as the agent's own
// files are: the samples are kept read-only, and folders copied with their
// modes would take nothing more.
void copyTree(const fs::path& from, const fs::path& to) {
    // Files end the recursion. copy_file takes over the read-only mode, so write permission is
    // added after it, and it throws if the target already exists.
    if (!fs::is_directory(from)) {
        fs::copy_file(from, to);
        fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
        return;
    }
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) copyTree(entry.path(), to / entry.path().filename());
}

// A Claude Code configuration folder made of one sample: its registry record
// and its transcript (with subagents) where the agent keeps them.
struct ClaudeSample {
    // config is built from dir and must be declared after it.
    TempDir dir;
    std::string config = dir / ".claude";
    ReaderTest::ProcessWorld world;
    std::int32_t pid = 0;

    // Rebuilds the agent's own layout from the flat sample: the registry record goes to sessions,
    // everything else into one project folder. It also adds the process that the record speaks of,
    // so that a first scan finds a live session.
    explicit ClaudeSample(const std::string& sample) {
        const fs::path from = kSamples / "claude" / sample;
        const fs::path record = onlyFile(from / "sessions", ".json");
        fs::create_directories(config + "/sessions");
        copyTree(record, config + "/sessions/" + record.filename().string());
        // The record's file is named after the process id, so the id is read from the name; a name
        // that does not start with a number would throw.
        pid = std::stoi(record.stem().string());
        const fs::path project = fs::path(config) / "projects" / "-home-marco-projects-spotter";
        fs::create_directories(project);
        for (const auto& entry : fs::directory_iterator(from))
            if (entry.path().filename() != "sessions")
                copyTree(entry.path(), project / entry.path().filename());
        // Started as the record's procStart says.
        const auto start = ProcessInspector::parseClaudeProcStart(Json::string(Json::member(
                                                                      *Json::decode(slurp(record)), "procStart"))
                                                                      .value_or(""));
        // The start must agree with the record, or the tracker takes the pid for another process
        // and the session for ended. parseClaudeProcStart gives Unix seconds, while world.add
        // counts from kEpochUnix.
        world.add(pid, 1, "claude", static_cast<double>(start.value_or(0)) - ReaderTest::kEpochUnix);
    }
    // The table is taken anew for each scan, so a process removed from world is missing from the
    // next one.
    std::vector<AgentThread> scan(ClaudeTracker& tracker, double unixNow) {
        ProcessTable t = world.table();
        return tracker.scan(AgentTime::fromUnix(unixNow), t.processes, t.children);
    }
};

} // namespace

SAMPLE_TEST(ClaudeTrackerOnTheSamples) {
    struct Case {
        const char* sample;
        AgentActivity activity;
    };
    const Case cases[] = {
        {"permission", AgentActivity::waiting(WaitReason::approval)},
        {"interrupted", AgentActivity::stopped(StopReason::interrupted)},
        {"finished", AgentActivity::stopped(StopReason::finished)},
        {"subagent-running", AgentActivity::running()},
    };
    for (const auto& c : cases) {
        // A new folder and a new tracker for each case keep one sample's state from reaching the
        // next.
        ClaudeSample s(c.sample);
        ClaudeTracker tracker({s.config}, 30);
        auto threads = s.scan(tracker, 1800000000);
        ASSERT_EQ(threads.size(), 1u) << c.sample;
        EXPECT_EQ(threads[0].activity, c.activity) << c.sample;
        EXPECT_EQ(threads[0].pid, s.pid) << c.sample;
    }
    // Once its process has gone, a session whose transcript ends the turn reads
    // finished; one still in its turn reads exited.
    for (auto [sample, after] : {std::pair{"finished", AgentActivity::stopped(StopReason::finished)},
                                 {"subagent-running", AgentActivity::stopped(StopReason::exited)}}) {
        ClaudeSample s(sample);
        ClaudeTracker tracker({s.config}, 30);
        // The first scan lets the tracker see the session with its process alive. The second comes
        // one second after it, well within the 30 s for which an ended session is kept.
        s.scan(tracker, 1800000000);
        s.world.remove(s.pid);
        auto threads = s.scan(tracker, 1800000001);
        ASSERT_EQ(threads.size(), 1u) << sample;
        EXPECT_EQ(threads[0].activity, after) << sample;
    }
}

SAMPLE_TEST(ClaudeRecordInTheHostsPidDomain) {
    // The permission sample's record as Claude Code writes it on this kind of
    // host (on Linux: the machine id and pid namespace, the start in clock
    // ticks), and as written on another machine, namespace or platform.
    const std::string machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    const std::string space = "pid:[4026531836]";
    // Given below to the running process as its start. A record with the same number means this
    // process; one with 81234566 means an earlier holder of the pid.
    const std::int64_t ticks = 81234567;
    struct Case {
        std::string recorded;
        std::optional<std::int64_t> procStartTicks;  // replaces the sample's procStart
        // Empty when the record must be ignored altogether, which differs from a session that is
        // seen and has stopped.
        std::optional<AgentActivity> seen;
    };
    const auto waiting = AgentActivity::waiting(WaitReason::approval);
    // A record with only a platform is accepted for linux and darwin, with the sample's own
    // procStart, and ignored for win32. In the longer form the machine id may be left empty, but
    // an id or a namespace that differs from the host's makes the tracker ignore the record, since
    // its pid counts processes somewhere else.
    const Case cases[] = {
        {"linux", std::nullopt, waiting},
        {"darwin", std::nullopt, waiting},
        {"win32", std::nullopt, std::nullopt},
        {"linux:" + machine + ":" + space, ticks, waiting},
        {"linux::" + space, ticks, waiting},
        {"linux:" + machine + ":pid:[4026532999]", ticks, std::nullopt},
        {"linux:0f0e0d0c0b0a09080706050403020100:" + space, ticks, std::nullopt},
        // The pid now runs another process: the session has ended.
        {"linux:" + machine + ":" + space, ticks - 1, AgentActivity::stopped(StopReason::exited)},
    };
    for (const auto& c : cases) {
        ClaudeSample s("permission");
        s.world.fake().setPidDomain("linux");
        s.world.fake().setPidHost(machine, space);
        // The fake process has to carry the ticks too, because the longer records are compared by
        // ticks and not by a date.
        s.world.fake().update(s.pid, [&](FakeProcessTable::Process& p) { p.info.startTicks = ticks; });
        const std::string path = s.config + "/sessions/" + std::to_string(s.pid) + ".json";
        // The whole record is decoded and written back with just these keys changed, so that its
        // other fields stay as the agent wrote them.
        auto record = *Json::decode(slurp(path));
        record["pidDomain"] = c.recorded;
        if (c.procStartTicks) record["procStart"] = std::to_string(*c.procStartTicks);
        // The stream is a temporary that closes at the end of this statement, so the record is
        // complete on disk before the scan reads it.
        std::ofstream(path, std::ios::trunc) << record.dump();
        ClaudeTracker tracker({s.config}, 30);
        auto threads = s.scan(tracker, 1800000000);
        ASSERT_EQ(threads.size(), c.seen ? 1u : 0u) << c.recorded;
        // A session that has ended still counts as a record of this host: its pid is listed
        // although its activity is stopped. Ignored records leave no pid.
        EXPECT_EQ(tracker.recordPids().contains(s.pid), c.seen.has_value()) << c.recorded;
        if (c.seen) {
            EXPECT_EQ(threads[0].activity, *c.seen) << c.recorded;
        }
    }
}

SAMPLE_TEST(ClaudeSubagentRunsEndByTheirTranscripts) {
    // Read in place: the tail is pointed at the sample folder itself. The
    // samples' meta files carry no "finished"; the main transcript's result
    // for the task ends the run.
    struct Case {
        const char* sample;
        std::int64_t open;
    };
    for (const auto& c : {Case{"subagent-running", 1}, Case{"subagent-done", 0}}) {
        // The id names both the main transcript and the folder with its subagents, so it must
        // match the sample's file names.
        ClaudeToolTail tail("4d5611e5-241a-462a-8d15-5122611a9569");
        tail.projectDir = (kSamples / "claude" / c.sample).string();
        tail.configDir = tail.projectDir;
        // Just after the subagent's last write, so that its quiet time plays no part.
        const auto written = ClaudeToolTail::fileModificationDate(
            (kSamples / "claude" / c.sample / "4d5611e5-241a-462a-8d15-5122611a9569/subagents/agent-a2898e3.jsonl").string());
        ASSERT_TRUE(written);
        // One second after the last write the subagent still counts as active, so a count of 0 can
        // come only from the transcripts and not from a long silence.
        tail.refresh({}, *written + 1, AgentTime::distantPast);
        EXPECT_EQ(tail.openSubagents, c.open) << c.sample;
    }
    // The finished subagent's transcript ends on its answer; the running one's on a tool result.
    EXPECT_EQ(ClaudeToolTail::agentTurnState(
                  lines(kSamples / "claude/subagent-done/4d5611e5-241a-462a-8d15-5122611a9569/subagents/agent-a2898e3.jsonl")
                      .back()),
              true);
    EXPECT_EQ(ClaudeToolTail::agentTurnState(
                  lines(kSamples / "claude/subagent-running/4d5611e5-241a-462a-8d15-5122611a9569/subagents/agent-a2898e3.jsonl")
                      .back()),
              false);
    // The main transcript must name the agent whose result came back, as that is what ties a
    // finished task to its subagent file. Other agents may be in the set as well, so the test asks
    // for this one alone.
    std::set<std::string> returned;
    for (const auto& line : lines(onlyFile(kSamples / "claude" / "finished")))
        if (auto agent = ClaudeToolTail::returnedAgentId(line)) returned.insert(*agent);
    EXPECT_TRUE(returned.contains("a2898e3"));
}

// --- Codex -------------------------------------------------------------------------

SAMPLE_TEST(CodexRollouts) {
    using E = CodexRolloutEvent;
    struct Case {
        const char* sample;
        // A predicate and not a value, because the cases ask for different event types, and the
        // aborted one also looks at the reason.
        std::function<bool(const E&)> lastTurn;
        std::size_t pending;
    };
    const Case cases[] = {
        {"finished", [](const E& e) { return e.is<E::TurnCompleted>(); }, 0},
        {"compressed", [](const E& e) { return e.is<E::TurnCompleted>(); }, 0},
        {"running", [](const E& e) { return e.is<E::TurnStarted>(); }, 1},
        {"approval", [](const E& e) { return e.is<E::TurnStarted>(); }, 1},
        {"apply-patch", [](const E& e) { return e.is<E::TurnStarted>(); }, 1},
        {"superseded-turn", [](const E& e) { return e.is<E::TurnStarted>(); }, 0},
        {"aborted", [](const E& e) { return e.as<E::TurnAborted>() && e.as<E::TurnAborted>()->reason == "interrupted"; }, 0},
        {"limit", [](const E& e) { return e.is<E::TurnCompleted>(); }, 0},
    };
    const double now = unixDate(1771850404);  // just after the limit sample's last turn
    for (const auto& c : cases) {
        // The std::string makes this a comparison of text; two const char* would be compared by
        // address. The compressed sample is the one stored as .zst, and the same reader has to
        // open it.
        const fs::path path = onlyFile(kSamples / "codex" / c.sample, c.sample == std::string("compressed") ? ".zst" : ".jsonl");
        // The reader gets a fixed clock, so the results do not depend on the day the test is run.
        CodexRolloutReader reader(path.string(), [now] { return now; });
        reader.read();
        ASSERT_TRUE(reader.lastTurnEvent) << c.sample;
        EXPECT_TRUE(c.lastTurn(*reader.lastTurnEvent)) << c.sample;
        EXPECT_EQ(reader.pendingCalls.size(), c.pending) << c.sample;
        EXPECT_TRUE(reader.threadId) << c.sample;
        // No untyped line and no unknown kind means that the reader knows every record in the
        // sample; a new kind of record would show up here.
        EXPECT_EQ(reader.untypedLines, 0) << c.sample;
        EXPECT_TRUE(reader.unknownRecordKinds.empty()) << c.sample;
    }

    // Returns the reader by pointer. In the one-line checks below it lives until the end of the
    // statement, so nothing taken from its pendingCalls may be kept longer.
    auto read = [&](const char* sample) {
        auto reader = std::make_unique<CodexRolloutReader>(onlyFile(kSamples / "codex" / sample).string(),
                                                           [now] { return now; });
        reader->read();
        return reader;
    };
    // escalated is what sets the two calls apart: each sample has one open call, but only this one
    // asked to go beyond the sandbox.
    EXPECT_TRUE(read("approval")->pendingCalls.begin()->second.escalated);
    EXPECT_FALSE(read("running")->pendingCalls.begin()->second.escalated);
    // An ordinary patch in a workspace sandbox under "on-request": Codex applies it itself.
    auto patch = read("apply-patch");
    EXPECT_EQ(patch->pendingCalls.begin()->second.name, "apply_patch");
    EXPECT_EQ(patch->approvalPolicy, "on-request");
    EXPECT_EQ(patch->sandboxPolicy, "workspace-write");
    EXPECT_FALSE(patch->pendingCalls.begin()->second.escalated);

    // The reset lies 1771864834 - 1771850404 = 14430 s after now, about four hours ahead, so the
    // limit is still in force when asked for.
    auto limited = read("limit");
    EXPECT_TRUE(limited->turnLimitError);
    const auto limit = limited->limit(*limited->threadId, now);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->resetsAt, unixDate(1771864834));
    // A rollout without a limit error gives none, whatever thread id is passed.
    EXPECT_FALSE(read("finished")->limit("x", now));

    // The spawned agent names its parent, the finished session.
    CodexRolloutReader child(
        (kSamples / "codex/subagent/rollout-2026-02-23T13-19-38-019c8a70-dda7-7f33-98ea-f30553347322.jsonl").string());
    child.read();
    EXPECT_EQ(child.parentThreadId, "019c8a4d-8f45-7010-8b5d-7fad920aa6f9");
}

SAMPLE_TEST(CodexApprovalWaitOnTheSamples) {
    // Three seconds into the last call, with the Codex process live and no
    // command process under it.
    struct Case {
        const char* sample;
        AgentActivity activity;
    };
    // Of the three open calls only the approval one is escalated, as the test above shows. With no
    // command process to be seen, that decides between waiting for the user and still running.
    const Case cases[] = {
        {"apply-patch", AgentActivity::running()},
        {"approval", AgentActivity::waiting(WaitReason::approval)},
        {"running", AgentActivity::running()},
    };
    for (const auto& c : cases) {
        CodexRolloutReader reader(onlyFile(kSamples / "codex" / c.sample).string(), [] { return 0.0; });
        reader.read();
        ASSERT_EQ(reader.pendingCalls.size(), 1u) << c.sample;
        // The time comes from the call in the sample, and the scan is put 3 s after it, so the age
        // of the call is the same in all three cases.
        const double callAt = *reader.pendingCalls.begin()->second.at;
        ReaderTest::ProcessWorld world;
        // The Codex process stands alone in the table: it is alive, but no child shows that a
        // command has started.
        world.add(100, 1, "codex", 0);
        std::set<std::string> callsWithProcess;
        EXPECT_EQ(CodexTracker::classify(reader, 100, world.table(), callAt + 3, callsWithProcess, {}, {}), c.activity)
            << c.sample;
    }
}

SAMPLE_TEST(CodexTitlesFromBothStateDatabaseVersions) {
    for (const char* dump : {"before-name.sql", "with-name.sql"}) {
        TempDir dir;
        const std::string home = dir / ".codex";
        fs::create_directories(home);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home + "/state_5.sqlite").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        // The dump is run as one script of many statements; on an error SQLite's own text goes
        // into the failure message.
        ASSERT_EQ(sqlite3_exec(db, slurp(kSamples / "codex/state-db" / dump).c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        // Closed before the titles are read, so that the lookup opens a finished database of its
        // own accord.
        sqlite3_close(db);
        // Neither path exists, so a title found below can come only from the state database.
        AgentTitles titles({dir / "none.sqlite", dir / "none"}, 5);
        std::vector<AgentThread> threads{AgentThread(AgentProvider::codex, "019c8a4d-8f45-7010-8b5d-7fad920aa6f9",
                                                     std::nullopt, std::nullopt, AgentActivity::running(), 0, false,
                                                     false)};
        // The account scope is the folder that holds state_5.sqlite and tells the lookup where to
        // search; the thread id must match a row of the dump.
        threads[0].accountScope = home;
        titles.apply(threads, 100);
        // The table without the chosen-name column still gives the generated title.
        EXPECT_EQ(threads[0].title, "Fix flaky parser test") << dump;
    }
}

SAMPLE_TEST(CodexFirstReadOfALargeRolloutWithoutANearBoundary) {
    // 80 MB of the sample's own lines after one early turn start: the first read
    // searches 64 MiB backwards for a boundary, finds none and starts at the end.
    std::string work;
    for (const auto& line : lines(onlyFile(kSamples / "codex" / "finished")))
        if (line.find("\"task_started\"") == std::string::npos && line.find("\"task_complete\"") == std::string::npos &&
            line.find("\"session_meta\"") == std::string::npos)
            work += line + "\n";
    // An empty block would also keep the loop below from ending, as written would grow by nothing.
    ASSERT_FALSE(work.empty());
    const auto all = lines(onlyFile(kSamples / "codex" / "finished"));
    TempDir dir;
    const std::string path = dir / "rollout-2026-02-23T12-41-04-019c8a4d-8f45-7010-8b5d-7fad920aa6f9.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        // The first line stays in front, as in a real rollout, and just one turn start follows it,
        // far from the end.
        out << all.front() << "\n";
        for (const auto& line : all)
            if (line.find("\"task_started\"") != std::string::npos) {
                out << line << "\n";
                break;
            }
        // Whole blocks are written until at least 80,000,000 bytes are out. The search covers 64
        // MiB, or 67,108,864 bytes, so some 12.9 million bytes stay between its far end and the
        // turn start.
        for (std::size_t written = 0; written < 80'000'000; written += work.size()) out << work;
    }
    // CPU time of this thread is measured, not time on the wall, so that a busy machine or a slow
    // disk does not fail the test.
    timespec a{}, b{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    CodexRolloutReader reader(path);
    EXPECT_TRUE(reader.read().empty());
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    // The nanosecond part may be negative and still gives the right sum: from 1.9 to 2.1 it is 1 -
    // 0.8 = 0.2.
    const double cpu = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
    // The early turn start is in the file but out of reach, so the reader reports no turn instead
    // of reading everything to find it.
    EXPECT_FALSE(reader.lastTurnEvent);
    // With the offset at the end of the file, the next read takes up what is appended from here
    // on.
    EXPECT_EQ(reader.offset, fs::file_size(path));
#if !defined(QUILLMOOR_INSTRUMENTED_BUILD)
    EXPECT_LT(cpu, 0.5);  // instrumented builds run the byte searches a hundred times slower
#else
    (void)cpu;
#endif
}

// --- Grok ----------------------------------------------------------------------------

SAMPLE_TEST(GrokEventLogs) {
    struct Case {
        const char* session;
        AgentActivity activity;
    };
    const Case cases[] = {
        {"019f5e8d-d90b-7e40-a698-8a71fa87eff8", AgentActivity::stopped(StopReason::finished)},
        {"01a03132-0000-7000-8000-0000000000aa", AgentActivity::stopped(StopReason::finished)},
        {"01a03132-0000-7000-8000-00000000c0c0", AgentActivity::stopped(StopReason::interrupted)},
        {"01a03132-0000-7000-8000-00000000e0e0", AgentActivity::stopped(StopReason::failed)},
        {"01a03137-0bb1-74a0-9a4f-cf1b27783f4c", AgentActivity::running()},
        {"01a04a87-c84c-7140-9dc2-a14a69970efb", AgentActivity::waiting(WaitReason::approval)},
    };
    // The %2F is part of the folder's name on disk; decoding it would give a different path.
    const fs::path group = kSamples / "grok/sessions/%2Fhome%2Fadmin%2FAI-OS";
    for (const auto& c : cases) {
        GrokEventReader reader((group / c.session / "events.jsonl").string());
        reader.read();
        // Checked before the activity, as it shows that the state comes from a turn in the log and
        // not from the reader's starting value.
        EXPECT_TRUE(reader.sawTurn) << c.session;
        EXPECT_EQ(reader.activity(), c.activity) << c.session;
        // The empty lists below matter as much as the activity: a phase or outcome that the reader
        // did not know would be collected there.
        EXPECT_EQ(reader.untypedLines, 0) << c.session;
        EXPECT_TRUE(reader.unknownPhases.empty()) << c.session;
        EXPECT_TRUE(reader.unknownOutcomes.empty()) << c.session;
        EXPECT_TRUE(reader.lastEventAt) << c.session;
    }
}

// --- OpenCode -------------------------------------------------------------------------

SAMPLE_TEST(OpenCodeDatabasesOfBothGenerations) {
    for (const char* generation : {"v1", "v2"}) {
        TempDir dir;
        const std::string path = dir / "opencode.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, slurp(kSamples / "opencode" / generation / "opencode-dump.sql").c_str(), nullptr,
                               nullptr, &error),
                  SQLITE_OK)
            << (error ? error : "");
        // Closed first, so that the reader meets a complete file with no other connection open on
        // it.
        sqlite3_close(db);
        auto read = OpenCodeSessionDatabase::read(path, 0);
        ASSERT_TRUE(read) << generation;
        // Must hold for both generations: a database of one kind is no reason to report the other
        // as failed.
        EXPECT_FALSE(read->sessionV2Failed) << generation;
        // Stops here when there are no rows, since the loop below would then pass without checking
        // anything.
        ASSERT_FALSE(read->rows.empty()) << generation;
        for (const auto& row : read->rows) {
            EXPECT_FALSE(row.id.empty()) << generation;
            EXPECT_GT(row.updatedMs, 0) << generation << " " << row.id;
        }
    }
}
