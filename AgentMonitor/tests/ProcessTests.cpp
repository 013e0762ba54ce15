/*
 * Tests how processes are read, which of them the scanner takes for agents, and how subagent
 * activity folds into a parent's. Tests on FakeFixture script a fake process table and install it
 * as the source that ProcessInspector and AgentProcessScanner read through. The live tests install
 * the Linux source instead and fork real children, using pipes or bounded waits to know when a
 * child has reached the wanted state. A scanner remembers verdicts and read turns between scans,
 * so the number and order of scan calls in a test are part of what it checks. The last test needs
 * no process at all and walks plain maps.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <fstream>
#include <set>

#include "AgentMonitor/Process/AgentProcessScanner.h"
#include "AgentMonitor/Process/FakeProcessTable.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Time/Clock.h"

namespace {

// Adds the time of day to whole days without checking ranges or applying a zone. For 08:13:48 the
// part after the days is 28800 + 780 + 48 = 29628 seconds.
std::int64_t unixOf(int y, int mo, int d, int h, int mi, int s) {
    return Iso8601::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Pins the accepted date text. Runs of spaces are tolerated but a tab is not, the month needs its
// exact three-letter form, and a year too large for an integer is refused. Hour 24 rolls into the
// next day. In the time, a piece that is no number is dropped, so 08:xx:13:48 still gives three
// numbers, while 08:13:48:00 gives four and is refused.
TEST(ProcessInspector, ParseClaudeProcStart) {
    const auto dec15 = unixOf(2025, 12, 15, 8, 13, 48);
    struct Case {
        const char* text;
        // An empty value means that the parser must refuse the text.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Mon Dec 15 08:13:48 2025", dec15},
        {"Mon Dec  15 08:13:48 2025", dec15},
        {"   Mon Dec 15 08:13:48 2025  ", dec15},
        {"Tue Jan 6 00:00:00 2026", unixOf(2026, 1, 6, 0, 0, 0)},
        {"Tue Jan 6 24:00:00 2026", unixOf(2026, 1, 7, 0, 0, 0)},
        {"Mon dec 15 08:13:48 2025", std::nullopt},
        {"Mon December 15 08:13:48 2025", std::nullopt},
        {"Mon Dec 15 08:13 2025", std::nullopt},
        {"Mon Dec 15 08:13:48:00 2025", std::nullopt},
        {"Mon Dec 15 08:xx:13:48 2025", dec15},
        {"Dec 15 08:13:48 2025", std::nullopt},
        {"Mon Dec 15 08:13:48 2025 x", std::nullopt},
        {"Mon\tDec 15 08:13:48 2025", std::nullopt},
        {"Mon Dec 15 08:13:48 99999999999999999999", std::nullopt},
    };
    // The text is added to the message because the expected seconds alone would not tell which
    // case failed.
    for (const auto& c : cases) EXPECT_EQ(ProcessInspector::parseClaudeProcStart(c.text), c.seconds) << c.text;
}

// Builds a raw argument area: a four-byte count in host byte order, the program's path, null
// padding, then null-terminated strings. Nothing marks where the arguments end and the environment
// begins; argc alone decides it. With argc 2 and the strings a, b and HOME=/x, the area is 4 + 13
// + 3 + 2 + 2 + 8 = 32 bytes.
std::string area(std::int32_t argc, const std::vector<std::string>& strings) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &argc, 4);
    out += "/usr/bin/prog";
    // The first null ends the path and the other two are padding that the parser has to step over.
    out.append(3, '\0');
    for (const auto& s : strings) {
        out += s;
        out.push_back('\0');
    }
    return out;
}

TEST(ProcessInspector, ParseProcArgs) {
    // The count of 2 takes a and b, and the rest is environment. A=1=2 splits at its first equals
    // sign, NOEQ has none and is dropped, and the later HOME replaces the earlier one.
    auto a = ProcessInspector::parseProcArgs(area(2, {"a", "b", "HOME=/x", "A=1=2", "NOEQ", "HOME=/y"}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->argv, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->environment, (std::map<std::string, std::string>{{"HOME", "/y"}, {"A", "1=2"}}));

    // A count larger than the number of strings is no error: the two that exist become argv and
    // nothing is left for the environment.
    auto shortArgs = ProcessInspector::parseProcArgs(area(3, {"a", "b"}));
    ASSERT_TRUE(shortArgs);
    EXPECT_EQ(shortArgs->argv, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(shortArgs->environment.empty());

    // An empty string among argv is skipped; one among the environment ends it.
    auto gaps = ProcessInspector::parseProcArgs(area(2, {"a", "", "b", "K=1", "", "L=2"}));
    // The empty string does not use up the count of 2, so b still belongs to argv and K=1 starts
    // the environment. L=2 stands behind the ending empty string and is not read.
    ASSERT_TRUE(gaps);
    EXPECT_EQ(gaps->argv, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gaps->environment, (std::map<std::string, std::string>{{"K", "1"}}));

    // Four bytes hold no more than the count, with no path behind it, and a negative count cannot
    // describe an argv. Both give no result rather than an empty one.
    EXPECT_FALSE(ProcessInspector::parseProcArgs("abcd"));
    EXPECT_FALSE(ProcessInspector::parseProcArgs(area(-1, {"a"})));
}

// Gives each test its own fake table, installed as the process source for the test's lifetime. The
// table must be declared before the scoped source that takes it, since members are built in that
// order.
struct FakeFixture : ::testing::Test {
    std::shared_ptr<FakeProcessTable> table = std::make_shared<FakeProcessTable>();
    ScopedProcessSource scoped{table};
    std::uint32_t uid = ::getuid();

    // Puts a process into the table and returns the fixture's own copy of it. Changing the
    // returned record does not reach the table until it is put again, and the next add overwrites
    // it, so a test that needs it longer copies it.
    FakeProcessTable::Process& add(std::int32_t pid, std::string exe, std::vector<std::string> argv,
                                   std::vector<std::string> env = {}, std::int32_t parent = 1) {
        FakeProcessTable::Process p;
        // Start times follow the pid, so process 10 starts at 1700000010 and no two pids share a
        // start. The name is what follows the last slash; without a slash, rfind gives npos, npos
        // + 1 is 0 and the whole string is used.
        p.info = {pid, parent, uid, 1700000000 + pid, 0, exe.substr(exe.rfind('/') + 1), false};
        p.executable = exe;
        p.argv = std::move(argv);
        p.environment = std::move(env);
        table->put(p);
        last = p;
        return last;
    }
    // Holds the record added last, so that add can return a reference that outlives the call.
    FakeProcessTable::Process last;
};

TEST_F(FakeFixture, InspectorReadsThroughTheSourceAndKeepsOnlyAgentVariables) {
    add(10, "/opt/bin/claude", {"claude", "-p", "hi"}, {"CLAUDE_CONFIG_DIR=/c", "ANTHROPIC_API_KEY=secret", "PWD=/w"});
    auto args = ProcessInspector::arguments(10);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->argv, (std::vector<std::string>{"claude", "-p", "hi"}));
    // The API key was in the process's environment but is filtered out, while PWD passes the
    // filter along with the agent's folder.
    EXPECT_EQ(args->environment, (std::map<std::string, std::string>{{"CLAUDE_CONFIG_DIR", "/c"}, {"PWD", "/w"}}));
    EXPECT_FALSE(ProcessInspector::info(0));
    EXPECT_FALSE(ProcessInspector::info(-1));
    EXPECT_TRUE(ProcessInspector::isAlive(10, std::nullopt));
    // With a start time given, the pid alone is not enough: 1700000000 + 10 matches, and one
    // second more means another process under the same pid.
    EXPECT_TRUE(ProcessInspector::isAlive(10, 1700000010));
    EXPECT_FALSE(ProcessInspector::isAlive(10, 1700000011));
    // A zombie keeps its pid and its entry in the table, yet must count as no longer alive.
    table->update(10, [](auto& p) { p.info.isZombie = true; });
    EXPECT_FALSE(ProcessInspector::isAlive(10, std::nullopt));
    EXPECT_FALSE(ProcessInspector::isAlive(11, std::nullopt));
}

// One scan over a mixed table. Expected entries are addressed by index, which works because the
// agents of a kind come out in ascending pid order.
TEST_F(FakeFixture, ScannerClassifiesAgents) {
    add(2, "/usr/bin/zsh", {"zsh"});
    // Recognized by the versions folder in its path, as its file name is just a version number.
    // The leading tilde and trailing slash of its folder must be normalized, and its parent 2
    // supplies the zsh in the shape.
    add(10, "/home/u/.local/share/claude/versions/2.1.3", {"/home/u/.local/share/claude/versions/2.1.3"},
        {"CLAUDE_CONFIG_DIR=~/cfg/"}, 2);
    // A maintenance subcommand keeps the process in the list but not as a session. The grok login
    // and the opencode help call below are left out of their lists altogether.
    add(11, "/opt/claude", {"claude", "doctor"});
    // Parent 99 is not in the table, which gives the question mark in the shape. The flags are
    // reduced to their names, so the two --model values fold into one entry, listed before -p
    // although -p comes first in argv.
    add(12, "/opt/claude", {"claude", "-p", "--model=x", "--model=y", "prompt"}, {"CLAUDE_CODE_CHILD_SESSION=1"}, 99);
    add(20, "/opt/codex", {"codex"}, {"CODEX_HOME=/tmp/codexhome/"});
    add(30, "/home/u/.grok/bin/grok-2", {"grok", "agent", "stdio"}, {"GROK_HOME=/g"});
    add(31, "/usr/bin/grok", {"grok", "login"});
    // Setting cwd here changes the fixture's copy, which is why the record is put again on the
    // next line.
    add(40, "/usr/bin/opencode", {"opencode", "--port", "serve"}, {"XDG_DATA_HOME=/x", "PWD=/p"}).cwd = "/w";
    table->put(last);
    add(41, "/usr/bin/opencode", {"opencode", "-h"});
    add(50, "/opt/codex", {"codex"}, {"QUILLMOOR_AGENT_LAB=1"});
    // Taken by value, so the adds that follow cannot overwrite it. Putting the changed copy
    // replaces the entry for pid 60.
    auto other = add(60, "/opt/codex", {"codex"});
    other.info.uid = uid + 1;
    table->put(other);
    auto zombie = add(61, "/opt/codex", {"codex"});
    zombie.info.isZombie = true;
    table->put(zombie);
    // Names the simulator folder this test itself runs with, plus a trailing slash, and so must
    // count as its own. Process 63 names a different folder and is left out.
    add(62, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=" + Sim::stateDirectory().string() + "/"});
    add(63, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=/elsewhere/sim"});

    AgentProcessScanner scanner;
    auto r = scanner.scan(true);
    ASSERT_EQ(r.claude.size(), 3u);
    EXPECT_TRUE(r.claude[0].isSession);
    EXPECT_EQ(r.claude[0].configDir, AgentProcessScanner::homeDirectory() + "/cfg");
    EXPECT_EQ(r.claude[0].shape, "parent zsh flags none");
    EXPECT_FALSE(r.claude[1].isSession);
    EXPECT_TRUE(r.claude[2].isSession);
    EXPECT_TRUE(r.claude[2].isNested);
    EXPECT_EQ(r.claude[2].shape, "parent ? flags --model,-p");
    // The lab process, another user's, the zombie and one of another simulated Mac are left out.
    ASSERT_EQ(r.codex.size(), 2u);
    EXPECT_EQ(r.codex[0].pid, 20);
    EXPECT_EQ(r.codex[1].pid, 62);
    // Process 62 is a codex agent too but sets no CODEX_HOME, so it adds no folder. The slash at
    // the end of the other's folder is gone.
    EXPECT_EQ(r.codexHomes, std::set<std::string>{"/tmp/codexhome"});
    EXPECT_EQ(r.claudeConfigDirs, std::set<std::string>{AgentProcessScanner::homeDirectory() + "/cfg"});
    ASSERT_EQ(r.grok.size(), 1u);
    EXPECT_EQ(r.grok[0].shape, "grok-acp");
    EXPECT_EQ(r.grok[0].configDir, "/g");
    ASSERT_EQ(r.opencode.size(), 1u);
    // The data folder given by XDG_DATA_HOME is shared between programs, so opencode is appended
    // to it, whereas GROK_HOME is taken as it stands.
    EXPECT_EQ(r.opencode[0].configDir, "/x/opencode");
    EXPECT_EQ(r.opencode[0].shape, "opencode-server");  // flags are skipped to the first positional
    // The two folders come from different places: cwd from the process itself, pwd from its PWD
    // variable. They differ here so that a mix-up would show.
    EXPECT_EQ(r.opencode[0].cwd, "/w");
    EXPECT_EQ(r.opencode[0].pwd, "/p");
    // Processes of other users and zombies are absent from the process table itself, not just from
    // the agent lists.
    EXPECT_FALSE(r.table.processes.contains(60));
    EXPECT_FALSE(r.table.processes.contains(61));
    EXPECT_EQ(r.table.children[2], std::vector<std::int32_t>{10});
}

TEST_F(FakeFixture, ScannerFollowsAChangeOfItsOwnSimulatedMac) {
    // The scanner looks its simulated Mac's folder up once per environment:
    // a folder set anew between two scans counts from the next process on.
    ReaderTest::TempDir dir;
    const char* previous = std::getenv("QUILLMOOR_SIM_DIR");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    // Puts the variable back on every way out of the test, and removes it if it was not set
    // before. It refers to the saved value, which must therefore be declared earlier and outlive
    // it.
    struct Restore {
        const std::optional<std::string>& saved;
        ~Restore() { saved ? ::setenv("QUILLMOOR_SIM_DIR", saved->c_str(), 1) : ::unsetenv("QUILLMOOR_SIM_DIR"); }
    } restore{saved};
    const std::string first = dir / "first", second = dir / "second";
    ::setenv("QUILLMOOR_SIM_DIR", first.c_str(), 1);
    // In the first scan 10 names the current folder and 11 does not, so 10 alone is reported.
    add(10, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=" + first});
    add(11, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=" + second});
    AgentProcessScanner scanner;
    auto pids = [](const std::vector<AgentProcess>& list) {
        std::vector<std::int32_t> out;
        for (const auto& p : list) out.push_back(p.pid);
        return out;
    };
    EXPECT_EQ(pids(scanner.scan(true).codex), std::vector<std::int32_t>{10});
    ::setenv("QUILLMOOR_SIM_DIR", second.c_str(), 1);
    // After the switch, 12 names the old folder and 13 the new one with a slash added. Process 11
    // would match now but keeps its refusal, and 10 keeps its acceptance, which gives 10 and 13.
    add(12, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=" + first});
    add(13, "/opt/codex", {"codex"}, {"QUILLMOOR_SIM_DIR=" + second + "/"});
    // The processes already classified keep their verdicts (read once per process life).
    EXPECT_EQ(pids(scanner.scan(true).codex), (std::vector<std::int32_t>{10, 13}));
}

// A verdict belongs to a pid together with its start time. Counting argument reads shows when the
// scanner answers from memory and when it looks again.
TEST_F(FakeFixture, ScannerCachesPerProcessLife) {
    add(10, "/opt/claude", {"claude"});
    add(11, "/opt/bin/other", {"other"});
    AgentProcessScanner scanner;
    scanner.scan(true);
    const int reads = table->argumentReads();
    EXPECT_EQ(reads, 1);  // only the agent's arguments are read
    scanner.scan(true);
    EXPECT_EQ(table->argumentReads(), reads);
    // The pid reused by a new process with the same name: classified afresh.
    table->update(10, [](auto& p) {
        p.info.startSeconds += 5;
        p.argv = {"claude", "doctor"};
    });
    // The name is still claude, so the start time, moved from 1700000010 to 1700000015, is what
    // reveals the new process. It must cost exactly one more argument read.
    auto r = scanner.scan(true);
    EXPECT_EQ(table->argumentReads(), reads + 1);
    EXPECT_FALSE(r.claude[0].isSession);
    table->remove(10);
    // This scan has to come before known is asked: it is what makes the scanner forget a pid that
    // is no longer listed.
    scanner.scan(true);
    EXPECT_EQ(scanner.known(10), nullptr);
}

TEST_F(FakeFixture, RecycledTableEqualsOneBuiltAfresh) {
    // Each step changes the table between two scans; a scanner that is
    // handed its tables back must report what one that is not builds.
    add(2, "/usr/bin/zsh", {"zsh"});
    add(10, "/opt/claude", {"claude"}, {}, 2);
    add(11, "/usr/bin/make", {"make"}, {}, 10);
    add(12, "/usr/bin/cc", {"cc"}, {}, 11);
    add(20, "/opt/codex", {"codex"}, {}, 2);
    // The steps build on each other and cannot be reordered freely. By the time of "all ended",
    // 12, 2 and 20 have already been removed, so removing 10, 11 and 15 empties the table.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"nothing changed", [] {}},
        {"a child ended", [&] { table->remove(12); }},
        {"a process started between two others", [&] { add(15, "/usr/bin/git", {"git"}, {}, 20); }},
        {"the first and last ended", [&] { table->remove(2); table->remove(20); }},
        {"one moved to another parent", [&] { table->update(11, [](auto& p) { p.info.parentPid = 15; }); }},
        {"one renamed by an exec", [&] { table->update(15, [](auto& p) { p.info.name = "git-remote-http"; }); }},
        {"another user's now", [&] { table->update(11, [&](auto& p) { p.info.uid = uid + 1; }); }},
        {"a zombie now", [&] { table->update(10, [](auto& p) { p.info.isZombie = true; }); }},
        {"all ended", [&] { for (std::int32_t pid : {10, 11, 15}) table->remove(pid); }},
        {"one started again", [&] { add(30, "/opt/codex", {"codex"}, {}, 1); }},
    };
    // Both scanners see the same changes at the same points. One gets each table back for reuse
    // and the other does not, so the second serves as the reference.
    AgentProcessScanner recycling, plain;
    recycling.recycle(recycling.scan(true).table);
    plain.scan(true);
    for (const auto& [what, change] : steps) {
        change();
        // This local hides the fixture's table, but the steps captured the fixture and go on
        // changing the fake one.
        auto table = recycling.scan(true).table;
        const auto expected = plain.scan(true).table;
        EXPECT_EQ(table.processes, expected.processes) << what;
        EXPECT_EQ(table.children, expected.children) << what;
        // The comparisons must come first, because the table is moved away here and cannot be read
        // afterwards.
        recycling.recycle(std::move(table));
    }
}

TEST_F(FakeFixture, OldUnrelatedProcessesAreReadLessOften) {
    // The host clock is "now"; these processes started long ago.
    auto old = [&](std::int32_t pid, std::string exe, std::int32_t parent) {
        auto& p = add(pid, std::move(exe), {"x"}, {}, parent);
        p.info.startSeconds = 1000000000;
        table->put(p);
    };
    for (std::int32_t pid = 100; pid < 130; ++pid) old(pid, "/usr/bin/other", 1);
    old(200, "/opt/codex", 1);
    old(201, "/usr/bin/zsh", 200);  // an agent's descendant
    AgentProcessScanner scanner;
    scanner.scan(true);
    // The first scan reads each record once. In the next refreshEvery scans an old, unrelated
    // process gets one more turn, which makes 2 reads, while the agent and its child are read in
    // each of them.
    for (int i = 0; i < AgentProcessScanner::refreshEvery; ++i) scanner.scan(true);
    for (std::int32_t pid = 100; pid < 130; ++pid) EXPECT_EQ(table->infoReads(pid), 2) << pid;
    EXPECT_EQ(table->infoReads(200), 1 + AgentProcessScanner::refreshEvery);
    EXPECT_EQ(table->infoReads(201), 1 + AgentProcessScanner::refreshEvery);

    // New and young processes are read on every scan; one that turns into an
    // agent by exec is seen at once.
    add(300, "/usr/bin/zsh", {"zsh"});
    // Youth is measured against the host clock, so the fixed start time from add would not do
    // here.
    table->update(300, [](auto& p) { p.info.startSeconds = static_cast<std::int64_t>(Time::now().unixSeconds()); });
    scanner.scan(true);
    // An exec keeps the pid and the start time. A scanner that went by those two alone would hold
    // on to its verdict on zsh.
    table->update(300, [](auto& p) {
        p.executable = "/opt/claude";
        p.info.name = "claude";
        p.argv = {"claude"};
    });
    auto r = scanner.scan(true);
    ASSERT_EQ(r.claude.size(), 1u);
    EXPECT_EQ(r.claude[0].pid, 300);
    // So is an old process of the user that execs into an agent, without
    // its record being read until then.
    const int before = table->infoReads(110);
    scanner.scan(true);
    EXPECT_EQ(table->infoReads(110), before);
    table->update(110, [](auto& p) {
        p.executable = "/opt/codex";
        p.info.name = "codex";
    });
    r = scanner.scan(true);
    ASSERT_EQ(r.codex.size(), 2u);  // with 200
    EXPECT_EQ(r.codex[0].pid, 110);
    // A process that is gone leaves the table at once, read or not.
    table->remove(120);
    EXPECT_FALSE(scanner.scan(true).table.processes.contains(120));
}

// The same two lab processes are scanned both ways: with discovery on they are left out, with it
// off they are kept. With it off, a process still gets its own configDir, but the sets of
// announced folders stay empty.
TEST_F(FakeFixture, DiscoveryOffKeepsLabProcessesAndAnnouncesNoFolders) {
    add(10, "/opt/claude", {"claude"}, {"CLAUDE_CONFIG_DIR=/c", "QUILLMOOR_AGENT_LAB="});
    add(20, "/opt/codex", {"codex"}, {"CODEX_HOME=/h", "QUILLMOOR_AGENT_LAB="});
    AgentProcessScanner on;
    auto withDiscovery = on.scan(true);
    EXPECT_TRUE(withDiscovery.claude.empty());
    EXPECT_TRUE(withDiscovery.codex.empty());
    // A new scanner, so that no verdict remembered from the scan with discovery on can affect this
    // one.
    AgentProcessScanner off;
    auto r = off.scan(false);
    ASSERT_EQ(r.claude.size(), 1u);
    EXPECT_EQ(r.claude[0].configDir, "/c");
    EXPECT_EQ(r.codex.size(), 1u);
    EXPECT_TRUE(r.claudeConfigDirs.empty());
    EXPECT_TRUE(r.codexHomes.empty());
}

TEST(AgentProcessScanner, KindsSessionTestsAndShapes) {
    using K = AgentProcessScanner::Kind;
    // The kind is judged from the path alone. A program in the .grok/bin folder counts under any
    // name, whereas the versioned name grok-1.2 counts under .grok/downloads and not under /tmp.
    // The first element names std::pair, which settles the type of the braced ones after it.
    for (auto [path, kind] : {std::pair{"/usr/local/bin/claude", K::claude},
                              {"/x/claude/versions/2.1.3", K::claude},
                              {"/opt/codex", K::codex},
                              {"/home/u/.grok/bin/anything", K::grok},
                              {"/home/u/.grok/downloads/grok-1.2", K::grok},
                              {"/tmp/grok-1.2", K::other},
                              {"/usr/bin/opencode", K::opencode},
                              {"/usr/bin/node", K::other}})
        EXPECT_EQ(AgentProcessScanner::kind(path), kind) << path;

    using V = std::vector<std::string>;
    // With no arguments to judge by, the process is taken for a session. So is one whose only
    // argument is its own versioned path.
    EXPECT_TRUE(AgentProcessScanner::claudeIsSession({}));
    EXPECT_TRUE(AgentProcessScanner::claudeIsSession(V{"/x/2.1.3"}));
    EXPECT_FALSE(AgentProcessScanner::claudeIsSession(V{"node", "cli.js"}));
    EXPECT_FALSE(AgentProcessScanner::claudeIsSession(V{"claude", "mcp", "serve"}));
    // A version flag rules a session out even behind other arguments. In the next case doctor
    // follows -p, so it is a prompt and not the subcommand of that name.
    EXPECT_FALSE(AgentProcessScanner::claudeIsSession(V{"claude", "-p", "x", "--version"}));
    EXPECT_TRUE(AgentProcessScanner::claudeIsSession(V{"claude", "-p", "doctor"}));
    EXPECT_FALSE(AgentProcessScanner::grokIsSession(V{"grok", "sessions"}));
    EXPECT_FALSE(AgentProcessScanner::grokIsSession(V{"grok", "-V"}));
    EXPECT_TRUE(AgentProcessScanner::grokIsSession(V{"grok"}));
    // The leading flag is skipped, which leaves auth as the subcommand.
    EXPECT_FALSE(AgentProcessScanner::openCodeIsSession(V{"opencode", "--print-logs", "auth", "login"}));
    EXPECT_TRUE(AgentProcessScanner::openCodeIsSession(V{"opencode", "run", "x"}));

    // The word agent counts directly after the program or as the program's own name. Behind
    // another word, as in grok x agent, it is ordinary text and the shape stays grok-tui.
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"grok", "agent", "stdio"}), "grok-acp");
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"/x/agent"}), "grok-acp");
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"grok", "x", "agent"}), "grok-tui");
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"grok", "-p", "prompt"}), "grok-headless");
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"grok", "--single=x"}), "grok-headless");
    EXPECT_EQ(AgentProcessScanner::grokShape(V{"grok"}), "grok-tui");
    EXPECT_EQ(AgentProcessScanner::openCodeShape(V{"opencode", "-x", "web"}), "opencode-server");
    EXPECT_EQ(AgentProcessScanner::openCodeShape(V{"opencode", "acp"}), "opencode-acp");
    EXPECT_EQ(AgentProcessScanner::openCodeShape(V{"opencode", "run"}), "opencode-run");
    EXPECT_EQ(AgentProcessScanner::openCodeShape(V{"opencode"}), "opencode-tui");
    // Both spellings of the option are read and the first one wins, so /a is taken before /b. An
    // option at the end with no value gives nothing.
    EXPECT_EQ(AgentProcessScanner::grokWorkingDirectory(V{"grok", "--cwd", "/a", "--cwd=/b"}), "/a");
    EXPECT_EQ(AgentProcessScanner::grokWorkingDirectory(V{"grok", "--cwd=/b"}), "/b");
    EXPECT_EQ(AgentProcessScanner::grokWorkingDirectory(V{"grok", "--cwd"}), std::nullopt);
}

// A tilde is expanded when it stands alone or before a slash, not when a user name follows it.
// Trailing slashes are cut, but at least the root's single slash stays.
TEST(AgentProcessScanner, NormalizedPath) {
    const std::string home = AgentProcessScanner::homeDirectory();
    EXPECT_EQ(AgentProcessScanner::normalizedPath("~/.claude/"), home + "/.claude");
    EXPECT_EQ(AgentProcessScanner::normalizedPath("~"), home);
    EXPECT_EQ(AgentProcessScanner::normalizedPath("/"), "/");
    EXPECT_EQ(AgentProcessScanner::normalizedPath("///"), "/");
    EXPECT_EQ(AgentProcessScanner::normalizedPath("/a//"), "/a");
    EXPECT_EQ(AgentProcessScanner::normalizedPath("~bob/x"), "~bob/x");
}

TEST(ProcessTable, Descendants) {
    ProcessTable t;
    auto info = [](std::int32_t pid, std::int64_t start) {
        return ProcessInspector::Info{pid, 0, 0, start, 500000, "p", false};
    };
    t.processes = {{1, info(1, 100)}, {2, info(2, 100)}, {3, info(3, 300)}, {4, info(4, 400)}};
    // Two irregular links are built in: child 9 has no process record, and 2 lists its own
    // ancestor 1, which would loop forever in a walk that did not remember where it had been.
    t.children = {{1, {2, 9}}, {2, {3, 1}}, {3, {4}}};
    const double since = AgentTime::fromUnix(300);
    // Process 2 started at 100, before the limit of 300, so it is not reported, but the walk still
    // passes through it to reach 3 and then 4.
    auto d = t.descendants(1, since);
    ASSERT_EQ(d.size(), 2u);  // 9 is not listed; 2 started before; the cycle back to 1 ends
    EXPECT_EQ(d[0].pid, 3);
    EXPECT_EQ(d[1].pid, 4);
    EXPECT_TRUE(t.descendants(4, 0).empty());
    // Moving the limit to 300.6 drops 3 as well. Process 4 is still found behind it.
    EXPECT_EQ(t.descendants(1, AgentTime::fromUnix(300.6)).size(), 1u);
}

TEST_F(FakeFixture, KernelThreadsAreNotCheckedButTheirPidsHandedOutAgainAre) {
    // The reference points at the fixture's copy, so the changes below must be put before the next
    // add replaces it. Like a real kernel thread, the process ends up without an executable path.
    auto& kthread = add(50, "", {}, {}, 2);
    kthread.executable.reset();
    kthread.info.name = "kworker/0:1";
    kthread.info.startSeconds = 1000000000;
    kthread.info.isKernelThread = true;
    table->put(kthread);
    add(60, "/usr/bin/zsh", {"zsh"});
    AgentProcessScanner scanner;
    scanner.scan(true);
    const int reads = table->infoReads(50);
    // Three full refresh periods are enough to bring an ordinary old process up for several more
    // reads, so an unchanged count is no accident of timing.
    for (int i = 0; i < 3 * AgentProcessScanner::refreshEvery; ++i) scanner.scan(true);
    EXPECT_EQ(table->infoReads(50), reads);  // never again while its pid stands

    // The thread ended and its pid went to a new process of the user, an
    // agent: seen at the next scan although the pid was a kernel thread's.
    table->remove(50);
    // The same pid returns with an ordinary record: an executable, the user's uid and a new start
    // time. What was remembered about the thread must not shield it.
    add(50, "/opt/codex", {"codex"});
    auto r = scanner.scan(true);
    ASSERT_EQ(r.codex.size(), 1u);
    EXPECT_EQ(r.codex[0].pid, 50);
    EXPECT_EQ(r.table.processes.at(50).name, "codex");

    // A process that execs into an agent while other pids are handed out.
    table->update(60, [](auto& p) {
        p.executable = "/opt/claude";
        p.info.name = "claude";
        p.argv = {"claude"};
    });
    // Falls between the same two scans as the exec of 60, so that the arrival of a new pid cannot
    // hide a change in an old process.
    add(70, "/usr/bin/other", {"other"});
    r = scanner.scan(true);
    ASSERT_EQ(r.claude.size(), 1u);
    EXPECT_EQ(r.claude[0].pid, 60);
}

// The old newest pid is excluded and the new one included: from 100 to 200, 101 and 200 are new
// but 100 and 201 are not. When the value falls, numbering has wrapped, and a pid is new if it
// lies above the old value or not above the new one. From 4000 to 300, that makes 4001 and 50 new,
// but not 301.
TEST(AgentProcessScanner, NewPidRangesWrapAround) {
    // Pids handed out since the last scan, as the newest pid moved from one value to another.
    struct Case {
        std::int64_t from, to;
        std::int32_t pid;
        bool isNew;
    } cases[] = {
        {100, 100, 100, false}, {100, 100, 101, false}, {100, 200, 100, false}, {100, 200, 101, true},
        {100, 200, 200, true},  {100, 200, 201, false}, {4000, 300, 4001, true}, {4000, 300, 300, true},
        {4000, 300, 301, false}, {4000, 300, 4000, false}, {4000, 300, 50, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own table and scanner, because the scanner remembers the newest pid
        // of its last scan.
        auto table = std::make_shared<FakeProcessTable>();
        ScopedProcessSource scoped{table};
        FakeProcessTable::Process p;
        // The one process in the table has the starting pid, which makes it the newest pid that
        // the scan records.
        p.info = {static_cast<std::int32_t>(c.from), 1, ::getuid(), 1000000000, 0, "p", false};
        table->put(p);
        AgentProcessScanner scanner;
        scanner.scan(false);  // the newest pid was `from`
        EXPECT_EQ(scanner.isNewPid(c.pid, c.to), c.isNew) << c.from << " " << c.to << " " << c.pid;
    }
}

TEST(ProcessInspector, LiveSourceReadsOwnProcess) {
    ScopedProcessSource live(makeLinuxProcessSource());
    const auto pid = static_cast<std::int32_t>(::getpid());
    auto info = ProcessInspector::info(pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->uid, ::geteuid());
    // Checks the parsed record against the kernel's own answers for this process.
    EXPECT_EQ(info->parentPid, ::getppid());
    EXPECT_FALSE(info->isZombie);
    EXPECT_FALSE(info->isKernelThread);
    // The kernel's thread starter, where this namespace shows it.
    if (auto kthreadd = ProcessInspector::info(2); kthreadd && kthreadd->name == "kthreadd") {
        EXPECT_TRUE(kthreadd->isKernelThread);
    }
    // The kernel would cut this name to AgentMonitor_te, so the source must complete it from
    // elsewhere. The expectation also ties the test to the name of its binary.
    EXPECT_EQ(info->name, "AgentMonitor_tests");  // longer than the kernel's 15 bytes
    // The start time is part of a process's identity, so reading it twice must give the same
    // second.
    EXPECT_EQ(ProcessInspector::info(pid)->startSeconds, info->startSeconds);
    auto pids = ProcessInspector::allPids();
    EXPECT_NE(std::find(pids.begin(), pids.end(), pid), pids.end());
    EXPECT_EQ(std::find(pids.begin(), pids.end(), 0), pids.end());
    ::setenv("CODEX_HOME", "/tmp/x", 1);  // set after exec: the area holds the environment as at exec
    auto args = ProcessInspector::arguments(pid);
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->argv.empty());
    // The test's real environment is unknown, so the check is that each key returned is on the
    // list of agent variables.
    for (const auto& [key, value] : args->environment)
        EXPECT_NE(std::find(ProcessInspector::agentEnvironmentKeys().begin(),
                            ProcessInspector::agentEnvironmentKeys().end(), key),
                  ProcessInspector::agentEnvironmentKeys().end())
            << key;
    EXPECT_TRUE(ProcessInspector::executablePath(pid)->ends_with("/AgentMonitor_tests"));
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(ProcessInspector::currentDirectory(pid), std::string(cwd));
    // Descriptors of pipes and sockets have no path, and their link texts do not begin with a
    // slash, so none may appear here.
    for (const auto& p : ProcessInspector::openFilePaths(pid)) EXPECT_TRUE(p.starts_with("/")) << p;
}

// A process names itself: its record's fields follow the last ')' of the name.
TEST(ProcessInspector, LiveSourceReadsNamesWithParenthesesAndSpaces) {
    ScopedProcessSource live(makeLinuxProcessSource());
    const auto pid = static_cast<std::int32_t>(::getpid());
    const auto before = ProcessInspector::info(pid);
    ASSERT_TRUE(before);
    // The kernel writes at most 16 bytes including the null; the extra byte keeps the text
    // terminated in any case.
    char saved[17] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, saved, 0, 0, 0), 0);
    // With the name a) b (c, a parser that stopped at the first parenthesis would take b for the
    // process state and shift the fields after it. The names stay within 15 bytes, so the kernel
    // does not shorten them.
    for (const char* name : {"a) b (c", ")", "(", " x ) 1 2 ", "))(("}) {
        // This names the calling thread, while the process's stat file shows the main thread's
        // name, so the test relies on running on the main thread.
        ASSERT_EQ(::prctl(PR_SET_NAME, name, 0, 0, 0), 0);
        const auto info = ProcessInspector::info(pid);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->name, name);
        // The parent comes early in the record and the start ticks far behind it, so both being
        // unchanged shows that the fields were counted from the right place.
        EXPECT_EQ(info->parentPid, before->parentPid) << name;
        EXPECT_EQ(info->startTicks, before->startTicks) << name;
        EXPECT_EQ(info->uid, before->uid) << name;
        EXPECT_FALSE(info->isZombie) << name;
    }
    ::prctl(PR_SET_NAME, saved, 0, 0, 0);
}

TEST(ProcessInspector, LiveSourceTellsTheUidOfANonDumpableProcessAndAnExec) {
    ScopedProcessSource live(makeLinuxProcessSource());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Makes a listing before the fork, so that a source which wrongly reused it would fail to show
    // the child.
    ProcessInspector::allPids();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Not dumpable: its /proc files belong to root from now on.
        ::prctl(PR_SET_DUMPABLE, 0);
        char byte;
        // Waits for the parent's byte, so the parent can examine the process before the exec. The
        // exec keeps the pid and replaces the program.
        if (::read(go[0], &byte, 1) == 1) ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(0);
    }
    ::close(go[0]);
    // A listing may be reused only while no process was started since.
    const auto pids = ProcessInspector::allPids();
    EXPECT_NE(std::find(pids.begin(), pids.end(), child), pids.end());
    std::optional<ProcessInspector::Info> info;
    // Bounded to 200 tries, with a pause of a millisecond between them. When the tests run as
    // root, the file belongs to root from the start and the wait ends at once.
    for (int i = 0; i < 200; ++i) {  // until the child made itself non-dumpable
        struct stat st {};
        if (::stat(("/proc/" + std::to_string(child) + "/stat").c_str(), &st) == 0 && st.st_uid == 0) break;
        ::usleep(1000);
    }
    info = ProcessInspector::info(child);
    ASSERT_TRUE(info);
    // The owner of the stat file would answer root here, so the uid has to come from the process's
    // own credentials.
    EXPECT_EQ(info->uid, ::geteuid());
    EXPECT_EQ(ProcessInspector::runsSameProgram(child, *info), true);

    // Releases the child from its read so that it runs sleep.
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    bool execed = false;
    for (int i = 0; i < 500 && !execed; ++i) {
        auto now = ProcessInspector::info(child);
        execed = now && now->name == "sleep";
        if (!execed) ::usleep(1000);
    }
    ASSERT_TRUE(execed);
    // The record taken before the exec no longer matches although pid and start time are the same.
    // A record taken afterwards does.
    EXPECT_EQ(ProcessInspector::runsSameProgram(child, *info), false);
    const auto asSleep = ProcessInspector::info(child);
    ASSERT_TRUE(asSleep);
    EXPECT_EQ(ProcessInspector::runsSameProgram(child, *asSleep), true);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(go[1]);
    // Once the child is killed and reaped, even the newest record stops matching.
    EXPECT_EQ(ProcessInspector::runsSameProgram(child, *asSleep), false);
}

TEST(AgentProcessScanner, ProcessesAreTheEffectiveUsersAndCarryTheirStartInTicks) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a process a real and an effective uid that differ";
    ScopedProcessSource live(makeLinuxProcessSource());
    const uid_t other = 65534;
    struct Case {
        const char* label;
        uid_t real, effective;
        bool scanned;  // in the table of the user the scanner runs as (root)
    };
    const Case cases[] = {
        {"real nobody, effective root", other, 0, true},
        {"real root, effective nobody", 0, other, false},
    };
    for (const auto& c : cases) {
        // The child writes to this pipe after changing its uids, so the parent does not examine it
        // too early.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            if (::setresuid(c.real, c.effective, 0) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so a child that exits early produces an end of
        // file and a failed assertion here, not an endless wait.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.label;
        ::close(ready[0]);
        const auto info = ProcessInspector::info(child);
        ASSERT_TRUE(info) << c.label;
        EXPECT_EQ(info->uid, c.effective) << c.label;
        // Field 22 of the stat file, as Claude Code records it on Linux.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // Skipping the last parenthesis and the space after it lands on field 3, the state. The
        // name may contain spaces, so counting from the start of the line would not work.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        // Reads the 20 fields from 3 to 22, each overwriting the one before, which leaves the
        // start ticks in field.
        for (int i = 3; i <= 22; ++i) fields >> field;
        EXPECT_EQ(info->startTicks, std::stoll(field)) << c.label;
        AgentProcessScanner scanner;
        // Run as root, the scan must keep the process whose effective uid is 0 and leave out the
        // one whose real uid alone is 0.
        EXPECT_EQ(scanner.scan(false).table.processes.contains(child), c.scanned) << c.label;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

TEST(ProcessInspector, LiveSourceListsAnEndedProcessNoMoreOnceItsReadFailed) {
    ScopedProcessSource live(makeLinuxProcessSource());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    auto listed = [](pid_t pid) {
        const auto pids = ProcessInspector::allPids();
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    };
    EXPECT_TRUE(listed(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The failed read is the event under test: it must take the pid out of the listing. No process
    // is started afterwards that would force a new listing anyway.
    EXPECT_FALSE(ProcessInspector::info(child));
    // Listings in between are reused while no pid was handed out: the ended
    // process must not stay in them to be read (and fail) on every scan.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(listed(child)) << "listing " << i;
}

namespace {

// The iterator's own descriptor is counted too. It is there in each count, so it cancels out when
// two counts are subtracted.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

} // namespace

TEST(AgentProcessScanner, LowDescriptorLimitStillSeesEveryAgent) {
    ScopedProcessSource live(makeLinuxProcessSource());
    // Real agents (copies of sleep named claude and codex, the Codex ones
    // holding a file open), more of them than the limit the scan runs under.
    ReaderTest::TempDir dir;
    // The agents and the scan share a simulated Mac of their own, so the
    // applications other tests run beside this one do not count them.
    const char* previous = std::getenv("QUILLMOOR_SIM_DIR");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("QUILLMOOR_SIM_DIR", (dir / "sim").c_str(), 1);
    struct Restore {
        const std::optional<std::string>& saved;
        ~Restore() { saved ? ::setenv("QUILLMOOR_SIM_DIR", saved->c_str(), 1) : ::unsetenv("QUILLMOOR_SIM_DIR"); }
    } restore{saved};
    // The scanner judges by path, so copies under these names pass for agents while doing nothing
    // but sleep.
    std::filesystem::copy_file("/bin/sleep", dir / "claude");
    std::filesystem::copy_file("/bin/sleep", dir / "codex");
    const std::string held = dir / "rollout.jsonl";
    ReaderTest::writeFile(held, "{}\n");
    constexpr int kAgents = 60;  // of each kind
    std::vector<pid_t> agents;
    for (int i = 0; i < 2 * kAgents; ++i) {
        // Alternates the two kinds: 120 processes, 60 of each.
        const bool codex = i % 2 == 1;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Opened without close-on-exec, so the descriptor survives the exec and the running
            // agent holds the file.
            if (codex && ::open(held.c_str(), O_RDONLY) < 0) ::_exit(127);
            const std::string program = dir / (codex ? "codex" : "claude");
            ::execl(program.c_str(), codex ? "codex" : "claude", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        agents.push_back(pid);
    }
    // Until each runs its program.
    for (const pid_t pid : agents)
        for (int i = 0; i < 2000; ++i) {
            // Until its exec, a child still shows the test binary as its program and would not
            // count as an agent. The wait is bounded, so a child that fails to start cannot hang
            // the test.
            auto exe = ProcessInspector::executablePath(pid);
            if (exe && (exe->ends_with("/claude") || exe->ends_with("/codex"))) break;
            ::usleep(1000);
        }

    // Well below the 120 agents, and below the 60 of one kind too, so a scan that kept one
    // descriptor per agent would run out.
    constexpr rlim_t kLimit = 64;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The limit applies to a whole process, so the scan runs in a child and the test keeps its own
    // limit. Expectations failing in the child would not reach the parent's results, hence the
    // report through a pipe.
    const pid_t scanner = ::fork();
    ASSERT_GE(scanner, 0);
    if (scanner == 0) {
        // One line per scan: the agents seen, and the descriptors open beyond those at the start.
        ::close(report[0]);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Lowers the soft limit and leaves the hard one as it was read.
        limit.rlim_cur = kLimit;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        ProcessInspector::newestPid();  // the source opens the /proc folder it reads through once, for good
        const std::size_t before = openDescriptors();
        AgentProcessScanner scan;
        std::string lines;
        // Only this test's agents are counted: other agents of the user may run beside it.
        const std::set<pid_t> mine(agents.begin(), agents.end());
        auto count = [&](const std::vector<AgentProcess>& found) {
            return std::count_if(found.begin(), found.end(), [&](const AgentProcess& p) { return mine.contains(p.pid); });
        };
        // Repeated scans show descriptors that pile up, and cover later rounds in which the
        // scanner works from memory.
        for (int round = 0; round < 4; ++round) {
            const auto result = scan.scan(true);
            for (const auto& codex : result.codex) ProcessInspector::openFilePaths(codex.pid);
            const std::size_t now = openDescriptors();
            // A line such as "60 60 3" means both kinds complete and three descriptors more than
            // at the start. The comparison before the subtraction keeps the unsigned difference
            // from wrapping when fewer are open.
            lines += std::to_string(count(result.claude)) + " " + std::to_string(count(result.codex)) + " " +
                     std::to_string(now > before ? now - before : 0) + "\n";
        }
        const bool sent = ::write(report[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    // Reads to the end of the pipe, which is reached because the parent closed its copy of the
    // write end above and the child has exited.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(scanner, &status, 0);
    // All agents are killed and reaped before the assertion below, which could leave the test
    // early with them still running.
    for (const pid_t pid : agents) ::kill(pid, SIGKILL);
    for (const pid_t pid : agents) ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    int rounds = 0;
    for (auto line : splitBytes(text, '\n')) {
        if (line.empty()) continue;
        ++rounds;
        unsigned claude = 0, codex = 0, extra = 0;
        // Copied into a string because sscanf needs a terminating null.
        ASSERT_EQ(std::sscanf(std::string(line).c_str(), "%u %u %u", &claude, &codex, &extra), 3) << line;
        EXPECT_EQ(claude, static_cast<unsigned>(kAgents)) << "round " << rounds;
        EXPECT_EQ(codex, static_cast<unsigned>(kAgents)) << "round " << rounds;
        // Kept open: a quarter of the limit at most.
        EXPECT_LE(extra, kLimit / 4) << "round " << rounds;
    }
    // An empty report would pass the loop without a single check, so the number of rounds is
    // checked as well.
    EXPECT_EQ(rounds, 4);
}

TEST(ProcessInspector, LiveSourceSeesFilesAProcessOpensAndCloses) {
    ScopedProcessSource live(makeLinuxProcessSource());
    ReaderTest::TempDir dir;
    // The kernel reports open files by their resolved paths, so a symbolic link in the temporary
    // folder's path would defeat the comparison.
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    const std::string first = folder + "/first.jsonl", second = folder + "/second.jsonl";
    // One pipe carries commands to the child and the other its acknowledgements.
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each byte from the parent: open the file and write to it, open and
        // close another one, or close the first; then tell the parent.
        ::close(go[1]);
        ::close(done[0]);
        char byte;
        int a = -1;
        // Ends when the parent closes its write end, which is how the child is told to exit.
        while (::read(go[0], &byte, 1) == 1) {
            if (byte == 'a') a = ::open(first.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (byte == 'b') ::close(::open(second.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
            if (byte == 'c') ::close(a);
            if (byte == 'a' && ::write(a, "{}\n", 3) < 0) ::_exit(1);
            // Sent after the action is done, so a parent that has the echo knows the file is
            // already open or closed.
            if (::write(done[1], &byte, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    // One round of the scan: a listing, then the agent's open files, taken
    // as the Codex scan takes them (refreshed in place, told whether they
    // changed) and as a plain answer; the two must agree.
    std::vector<std::string> held;
    auto round = [&] {
        ProcessInspector::allPids();
        const std::vector<std::string> before = held;
        const bool changed = ProcessInspector::refreshOpenFilePaths(child, held);
        // The returned flag must be exact both ways: no change missed and none reported when the
        // list stayed the same.
        EXPECT_EQ(changed, held != before);
        EXPECT_EQ(held, ProcessInspector::openFilePaths(child));
        return held;
    };
    auto holds = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    auto send = [&](char byte) {
        // An assertion in a lambda leaves just the lambda, so after a failure here the test goes
        // on to its next round.
        char echo = 0;
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        ASSERT_EQ(::read(done[0], &echo, 1), 1);
    };
    // Several rounds without a change come first, so that anything the source remembers about the
    // child is in place before the first file is opened.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(holds(round(), first));
    // Each change is seen by the very next round.
    send('a');
    EXPECT_TRUE(holds(round(), first));
    // A second round with nothing changed must still list the file.
    EXPECT_TRUE(holds(round(), first));
    send('c');
    EXPECT_FALSE(holds(round(), first));
    send('b');
    // The second file was opened and closed between two rounds, so it must not appear.
    EXPECT_FALSE(holds(round(), second));
    send('a');
    EXPECT_TRUE(holds(round(), first));

    ::close(go[1]);
    ::waitpid(child, nullptr, 0);
    ::close(done[0]);
    // Its pid no longer names it: nothing of it is answered from before.
    EXPECT_TRUE(round().empty());
}

TEST(SubagentFolding, ActivityOverSubagents) {
    using A = AgentActivity;
    std::map<std::string, A> acts{{"c1", A::stopped(StopReason::finished)}, {"g1", A::running()},
                                  {"w1", A::waiting(WaitReason::input)},   {"w2", A::waiting(WaitReason::approval)}};
    // Counts the calls to show which activities are settled without looking at any child.
    int lookups = 0;
    ActivityLookup lookup = [&](const std::string& id) -> std::optional<A> {
        ++lookups;
        auto it = acts.find(id);
        if (it == acts.end()) return std::nullopt;
        return it->second;
    };
    const A finished = A::stopped(StopReason::finished);
    // The parent and its child c1 are both finished, but g1 runs below c1, so the walk must go
    // deeper than the direct children.
    EXPECT_EQ(activityOverSubagents(finished, "p", {{"p", {"c1"}}, {"c1", {"g1"}}}, lookup), A::running());
    // A parent stopped because it exited keeps that state even though a subagent is running; a
    // finished one does not.
    EXPECT_EQ(activityOverSubagents(A::stopped(StopReason::exited), "p", {{"p", {"g1"}}}, lookup),
              A::stopped(StopReason::exited));
    lookups = 0;
    EXPECT_EQ(activityOverSubagents(A::waiting(WaitReason::dialog), "p", {{"p", {"g1"}}}, lookup),
              A::waiting(WaitReason::dialog));
    EXPECT_EQ(activityOverSubagents(A::running(), "p", {{"p", {"g1"}}}, lookup), A::running());
    // Covers the waiting and the running parent: each keeps its own activity without a single
    // lookup.
    EXPECT_EQ(lookups, 0);
    // The child listed last is visited first.
    EXPECT_EQ(activityOverSubagents(finished, "p", {{"p", {"w1", "w2"}}}, lookup), A::waiting(WaitReason::approval));
    // An unknown child hides its subtree.
    EXPECT_EQ(activityOverSubagents(finished, "p", {{"p", {"x"}}, {"x", {"g1"}}}, lookup), finished);
    // Counting follows the same rule: x has no activity, so the running g1 below it is not
    // reached.
    EXPECT_EQ(activeSubagentCount("p", {{"p", {"x"}}, {"x", {"g1"}}}, lookup), 0);
    // Cycles end; each thread counts once.
    SubagentChildren cyclic{{"p", {"g1", "w1"}}, {"g1", {"p", "w1"}}, {"w1", {"g1"}}};
    // The running g1 and the waiting w1 both count as active. They refer to each other and back to
    // p, yet the total stays 2.
    EXPECT_EQ(activeSubagentCount("p", cyclic, lookup), 2);
    // The finished c1 is not counted itself but still leads to w1, which gives 1.
    EXPECT_EQ(activeSubagentCount("p", {{"p", {"c1"}}, {"c1", {"w1"}}}, lookup), 1);
    EXPECT_EQ(activeSubagentCount("lonely", {}, lookup), 0);
}

}  // namespace
