/*
 * Tests how remote sessions are counted from two sources: the connection table printed by netstat
 * and the login records on disk. The first tests feed text straight to the parsers for addresses,
 * loopback hosts and table rows. The next ones write a simulated login database and check which
 * records are read and which are counted. The last group opens simulated sessions, makes netstat
 * fail or print odd text, and checks the combined reading, its log lines and its delivery on the
 * main queue. An empty reading means that nothing could be learned, which differs from three
 * zeros.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/RemoteSessionDetector.h"

#include "Platform/Network/RemoteSessions.h"
#include "Platform/Session/LoginAccounting.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

using namespace RemoteSessionDetector;

// Three rows count: two inbound on port 22, one of them over IPv6, and one on 5900. The others
// differ in one respect each, such as port 22 on the foreign side, a loopback address or a state
// other than ESTABLISHED. A later test cuts this text at a fixed length, so changing the first
// rows changes that test too.
const char* const macNetstat =
    "Active Internet connections (including servers)\n"
    "Proto Recv-Q Send-Q  Local Address          Foreign Address        (state)    \n"
    "tcp4       0      0  192.168.1.20.22        10.0.0.5.51234         ESTABLISHED\n"
    "tcp4       0     36  192.168.1.20.5900      10.0.0.9.60001         ESTABLISHED\n"
    "tcp6       0      0  fe80::1c2a:5ff:fe3b.22 fe80::9%en0.50001      ESTABLISHED\n"
    "tcp4       0      0  192.168.1.20.50512     17.253.144.10.443      ESTABLISHED\n"
    "tcp4       0      0  192.168.1.20.50600     10.0.0.5.22            ESTABLISHED\n"
    "tcp4       0      0  127.0.0.1.22           127.0.0.1.51000        ESTABLISHED\n"
    "tcp4       0      0  192.168.1.20.22        10.0.0.5.51200         CLOSE_WAIT \n"
    "tcp4       0      0  192.168.1.20.22        10.0.0.5.51201         TIME_WAIT  \n"
    "tcp46      0      0  *.22                   *.*                    LISTEN     \n"
    "tcp46      0      0  *.5900                 *.*                    LISTEN     \n";

TEST(RemoteSessionDetector, SplitsAddressesAtTheLastPoint) {
    struct Case {
        const char* field;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
    // The last point separates host and port, so the points inside an IPv4 address stay with the
    // host. The split checks only that the port is a whole number that fits: an empty host and a
    // negative port pass, while a bare sign, trailing letters and an overflowing number do not.
    const std::vector<Case> cases = {
        {"192.168.1.20.22", std::make_pair("192.168.1.20", 22)},
        {"fe80::1%lo0.5900", std::make_pair("fe80::1%lo0", 5900)},
        {"::ffff:127.0.0.1.22", std::make_pair("::ffff:127.0.0.1", 22)},
        {"*.22", std::make_pair("*", 22)},
        {".22", std::make_pair("", 22)},
        {"host.+22", std::make_pair("host", 22)},
        {"host.-22", std::make_pair("host", -22)},
        {"*.*", std::nullopt},
        {"host.", std::nullopt},
        {"host.+", std::nullopt},
        {"192.168.1.20:22", std::nullopt},  // another system's way of writing it
        {"10.0.0.5.22x", std::nullopt},
        {"noport", std::nullopt},
        {"h.99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(splitAddress(c.field), c.expected) << c.field;
}

TEST(RemoteSessionDetector, TellsLoopbackHostsInAnyLetterCase) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LocalHost", "::ffff:127.0.0.1",
                             "::FFFF:127.0.0.1", "fe80::1%lo0", "FE80::1%LO0"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    // fe80::1 is loopback only on lo0, so the interface after the percent sign decides. The name
    // localhost must match as a whole, which leaves localhost.example out.
    for (const char* host : {"", "*", "10.0.0.5", "128.0.0.1", "::2", "fe80::1%en0", "localhost.example"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(RemoteSessionDetector, CountsOnlyEstablishedInboundConnectionsFromOtherMachines) {
    // The pair is ssh first, then screen sharing.
    EXPECT_EQ(countConnections(macNetstat), std::make_pair(std::int64_t{2}, std::int64_t{1}));

    struct Case {
        const char* what;
        std::string text;
        std::pair<std::int64_t, std::int64_t> expected;
    };
    // A complete row that counts once, so in the separator cases below the expected number is
    // simply how many rows were recognised.
    const std::string ssh = "tcp4 0 0 192.168.1.20.22 10.0.0.5.51234 ESTABLISHED";
    // A loopback address on either side rules a row out, even when the other side is a remote
    // host. A row also needs a foreign address that splits into host and port, the exact state
    // word and all six fields. Carriage returns, form feeds and the Unicode line separators end a
    // row just as a newline does: ssh, CR, ssh, CR LF, ssh gives 3.
    const std::vector<Case> cases = {
        {"a listening socket", "tcp46 0 0 *.22 *.* LISTEN", {0, 0}},
        {"screen sharing", "tcp4 0 0 192.168.1.20.5900 10.0.0.9.6000 ESTABLISHED", {0, 1}},
        {"to the Mac itself over ::1", "tcp6 0 0 ::1.22 ::1.50000 ESTABLISHED", {0, 0}},
        {"from localhost", "tcp4 0 0 192.168.1.20.22 LOCALHOST.5000 ESTABLISHED", {0, 0}},
        {"an IPv4-mapped loopback", "tcp6 0 0 ::ffff:127.0.0.1.22 ::ffff:10.0.0.5.5000 ESTABLISHED", {0, 0}},
        {"the loopback interface", "tcp6 0 0 fe80::1%lo0.22 fe80::2%en0.5000 ESTABLISHED", {0, 0}},
        {"a foreign address without a point", "tcp4 0 0 192.168.1.20.22 nowhere ESTABLISHED", {0, 0}},
        {"a non-numeric foreign port", "tcp4 0 0 192.168.1.20.22 10.0.0.5.http ESTABLISHED", {0, 0}},
        {"a state in other letters", "tcp4 0 0 192.168.1.20.22 10.0.0.5.5000 established", {0, 0}},
        {"five fields", "tcp4 0 192.168.1.20.22 10.0.0.5.5000 ESTABLISHED", {0, 0}},
        {"udp", "udp4 0 0 192.168.1.20.22 10.0.0.5.5000 ESTABLISHED", {0, 0}},
        {"carriage returns", ssh + "\r" + ssh + "\r\n" + ssh, {3, 0}},
        {"line separators", ssh + "\xE2\x80\xA8" + ssh + "\xE2\x80\xA9" + ssh + "\xC2\x85" + ssh, {4, 0}},
        {"form feeds and tabs", ssh + "\f\t" + ssh + "\v", {2, 0}},
        {"fields split by tabs", "tcp4\t0\t0\t192.168.1.20.22\t10.0.0.5.1\tESTABLISHED", {1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(countConnections(c.text), c.expected) << c.what;
}

class LoginRecords : public ::testing::Test {
protected:
    TempHome home;
};

TEST_F(LoginRecords, CountsLiveRemoteUserProcessesOnly) {
    // The test's own process is certain to be running, so it serves as the living owner of a
    // login.
    const std::int32_t live = static_cast<std::int32_t>(::getpid());
    // A process that has certainly ended: a child already reaped.
    const pid_t child = ::fork();
    // _exit leaves the child at once, without running the exit handlers and buffer flushes it
    // inherited from the test program.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The number is used only after waitpid, because an ended child that has not been waited for
    // still occupies its process ID.
    const std::int32_t dead = static_cast<std::int32_t>(child);
    struct Case {
        const char* what;
        UtmpxRecord record;
        std::int64_t counted;
    };
    // To count, a record needs type 7, a host that is not blank after trimming, and a process that
    // still runs. Trimming takes line breaks as well as spaces and tabs. Loopback hosts and the
    // tmux form are left out, since neither names another machine.
    const std::vector<Case> cases = {
        {"a remote login", {7, "10.0.0.5", live}, 1},
        {"spaces around the host", {7, " \t10.0.0.5  ", live}, 1},
        {"another type", {8, "10.0.0.5", live}, 0},
        {"a local login", {7, "", live}, 0},
        {"a blank host", {7, " \t ", live}, 0},
        {"a terminal multiplexer", {7, "tmux(4242).%0", live}, 0},
        {"a loopback host", {7, "LOCALHOST", live}, 0},
        {"no process", {7, "10.0.0.5", 0}, 0},
        {"a process that ended", {7, "10.0.0.5", dead}, 0},
        {"a host with a line break", {7, "10.0.0.5\n", live}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(remoteLoginCount({c.record}), c.counted) << c.what;
}

TEST_F(LoginRecords, ReadsTheSimulatedMacsDatabaseWithTheSystemCalls) {
    using LoginAccounting::Record;
    // Longer than the host field of a record, so the stored name fills the field to its last byte.
    const std::string longHost(300, 'h');
    ASSERT_TRUE(LoginAccounting::writeDatabase({
        {2, 0, "", "~", "", 0},
        {7, 4242, "me", "ttys001", "10.0.0.5", 0},
        {7, 4243, "me", "ttys002", std::string("caf\xC3\xA9\xFF"), 0},
        {7, 4244, "me", "ttys003", longHost, 0},
    }));
    const auto records = loginRecords();
    // Reading does not filter: the type 2 record comes back too, and choosing what counts is left
    // to remoteLoginCount.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (UtmpxRecord{2, "", 0}));
    EXPECT_EQ(records[1], (UtmpxRecord{7, "10.0.0.5", 4242}));
    EXPECT_EQ(records[2].host, "caf\xC3\xA9\xEF\xBF\xBD");  // invalid bytes replaced
    // With no NUL to stop at, the reader has to end at the size of the field, or it would run on
    // into the next one.
    EXPECT_EQ(records[3].host, std::string(sizeof(utmpx{}.ut_host), 'h'));  // the whole field, no NUL

    // A file cut inside a record: the whole records before the cut are read.
    ASSERT_TRUE(LoginAccounting::writeDatabase({{7, 4242, "me", "ttys001", "10.0.0.5", 0}}));
    std::string whole;
    {
        std::ifstream in(LoginAccounting::databasePath(), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // One whole record followed by the first 100 bytes of a second. The fragment must not appear
    // as a record.
    ASSERT_TRUE(LoginAccounting::writeDatabaseBytes(whole + whole.substr(0, 100)));
    EXPECT_EQ(loginRecords().size(), 1u);

    ASSERT_TRUE(LoginAccounting::writeDatabaseBytes(""));
    EXPECT_TRUE(loginRecords().empty());
    // A missing file gives the same result as an empty one: no records and no error.
    std::filesystem::remove(LoginAccounting::databasePath());
    EXPECT_TRUE(loginRecords().empty());

    ASSERT_TRUE(LoginAccounting::writeDatabase({{7, 4242, "me", "ttys001", "10.0.0.5", 0}}));
    // The failure is set for one read only, so the first call finds nothing and the second finds
    // the record again.
    ASSERT_EQ(Sim::Control::injectFailure("loginAccounting.read", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_TRUE(loginRecords().empty());
    EXPECT_EQ(loginRecords().size(), 1u);
}

TEST_F(LoginRecords, OnlyARegularFileOfBoundedSizeIsReadAndNothingWaits) {
    ASSERT_TRUE(LoginAccounting::writeDatabase({{7, 4242, "me", "ttys001", "10.0.0.5", 0}}));
    std::string one;
    {
        std::ifstream in(LoginAccounting::databasePath(), std::ios::binary);
        one.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(one.empty());
    std::string large;
    while (large.size() <= LoginAccounting::databaseLimit) large += one;
    // Built from whole, valid records until it passes the limit, so its size is the only reason to
    // refuse it.
    ASSERT_TRUE(LoginAccounting::writeDatabaseBytes(large));
    EXPECT_TRUE(loginRecords().empty());  // not read whole into memory

    // A FIFO in the database's place: a reader that opened it would wait for a writer for good.
    const auto path = LoginAccounting::databasePath();
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The read runs on a thread of its own, so the test can give up on it after a time limit.
    auto reading = std::async(std::launch::async, [] { return loginRecords().size(); });
    // A future from std::async waits for its task when destroyed, so leaving the test with the
    // reader still blocked would hang as well. Opening the FIFO for writing releases it.
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(path.c_str(), O_WRONLY));  // lets the stuck reader go before failing
        FAIL() << "reading the login records waited on a FIFO";
    }
    EXPECT_EQ(reading.get(), 0u);
    std::filesystem::remove(path);

    ASSERT_TRUE(LoginAccounting::writeDatabase({{7, 4242, "me", "ttys001", "10.0.0.5", 0}}));
    EXPECT_EQ(loginRecords().size(), 1u);  // and a plain file reads again
}

class Detector : public ::testing::Test {
protected:
    // The home member is built before SetUp and destroyed after TearDown, so both resets happen
    // while the temporary home exists.
    void SetUp() override { AppSupport::resetForTesting(); }
    void TearDown() override { AppSupport::resetForTesting(); }
    TempHome home;
    static std::string log() { return DiagnosticLog::recentTail(1 << 20); }
    static void fault(Tools::Fault f) { ASSERT_EQ(Tools::setFault("netstat", f), Sim::Control::Result::done); }
    static RemoteSessionsSim::Session open(RemoteSessionsSim::OpenOptions o) {
        // ASSERT macros need a function that returns void, so a failed open is recorded with
        // EXPECT and the test goes on with an empty session.
        auto opened = RemoteSessionsSim::open(o);
        EXPECT_TRUE(opened.session);
        return opened.session.value_or(RemoteSessionsSim::Session{});
    }
};

TEST_F(Detector, ReadsSessionsOfTheSimulatedMacFromLoginsAndNetstat) {
    EXPECT_EQ(readNow(), (RemoteSessions{0, 0, 0}));
    const auto ssh = open({.kind = RemoteSessionsSim::Kind::ssh});
    open({.kind = RemoteSessionsSim::Kind::screenSharing, .from = "192.168.1.44"});
    // An SSH session adds a login and a connection, while screen sharing adds only a connection.
    EXPECT_EQ(readNow(), (RemoteSessions{1, 1, 1}));
    EXPECT_EQ(readNow()->text(), "logins 1, ssh 1, screen sharing 1");
    // Without a socket this session adds only a login, and the stale one below adds only a
    // connection. From 1, 1, 1 that makes 2 logins and 2 ssh.
    open({.kind = RemoteSessionsSim::Kind::ssh, .from = "fe80::9%en0", .socket = false});
    open({.kind = RemoteSessionsSim::Kind::ssh, .stale = true});
    EXPECT_EQ(readNow(), (RemoteSessions{2, 2, 1}));  // the stale record's process has ended
    ASSERT_EQ(RemoteSessionsSim::close(ssh.id), Sim::Control::Result::done);
    EXPECT_EQ(readNow(), (RemoteSessions{1, 1, 1}));
    ASSERT_EQ(RemoteSessionsSim::closeAll(), Sim::Control::Result::done);
    EXPECT_EQ(readNow(), (RemoteSessions{0, 0, 0}));
}

TEST_F(Detector, FallsBackToLoginsWhenNetstatFails) {
    struct Case {
        const char* what;
        Tools::Fault fault;
        bool launchLine;
    };
    // Keep the missing program last. The log is searched as a whole and is not cleared between
    // cases, so its launch line would also be found by any case placed after it.
    const std::vector<Case> cases = {
        {"exits non-zero", {.exitStatus = 1}, false},
        {"hangs", {.hang = true}, false},
        {"hangs ignoring termination", {.hang = true, .ignoreTerminate = true}, false},
        {"is missing", {.missing = true}, true},
    };
    // A twentieth of a second each for the run and for the wait before killing, so even a netstat
    // that ignores termination ends well inside the two seconds allowed below.
    const NetstatLimits quick{.time = 0.05, .killGrace = 0.05};
    for (const auto& c : cases) {
        fault(c.fault);
        // With no logins and no netstat there is nothing to report, so the reading is empty, not
        // zero. One login is enough to turn it into a real reading of 1, 0, 0.
        EXPECT_EQ(readNow(quick), std::nullopt) << c.what;
        const auto session = open({.kind = RemoteSessionsSim::Kind::ssh});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readNow(quick), (RemoteSessions{1, 0, 0})) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        RemoteSessionsSim::close(session.id);
        Tools::clearFault("netstat");
        const bool logged = log().find("awake while connected: netstat failed to launch: The file \xE2\x80\x9Cnetstat\xE2\x80\x9D "
                                       "doesn\xE2\x80\x99t exist.") != std::string::npos;
        EXPECT_EQ(logged, c.launchLine) << c.what;
    }
    // With the faults cleared, netstat is used again and its zeros are a real answer.
    EXPECT_EQ(readNow(), (RemoteSessions{0, 0, 0}));
    EXPECT_EQ(NetstatLimits{}.time, 3.0);
}

TEST_F(Detector, TermsOutputInUnexpectedFormatsNoConnectionAndLogsItOnce) {
    // The header is recognised as a connection table, so nothing is logged, but a port after a
    // colon does not split and the row is not counted.
    const std::string linuxStyle =
        "Active Internet connections (servers and established)\n"
        "Proto Recv-Q Send-Q Local Address           Foreign Address         State\n"
        "tcp        0      0 192.168.1.20:22         10.0.0.5:51234          ESTABLISHED\n";
    const char raw[] = "\x00\x01\xFF\xFE tcp4 0 0 192.168.1.20.22\x00 10.0.0.5.1 ESTABLISHED\n";
    // The length is given because the text contains NUL bytes and would otherwise stop at the
    // first. Subtracting 1 drops the terminator of the literal.
    const std::string binary(raw, sizeof raw - 1);
    std::string huge;
    while (huge.size() < 100 * 1024) huge += "tcp4 0 0 192.168.1.20.22 10.0.0.5.51234 ESTABLISHED\n";
    struct Case {
        const char* what;
        std::string text;
        std::optional<RemoteSessions> reading;
        const char* logLine;  // none: nothing logged
    };
    // The cut at 250 characters falls in the second row, just after its local address, so the
    // complete first row still counts as one ssh. Output over the limit is different: it is
    // dropped as a whole and gives an empty reading, although its rows are valid.
    const std::vector<Case> cases = {
        {"another system's format", linuxStyle, RemoteSessions{0, 0, 0}, nullptr},
        {"nothing at all", "", RemoteSessions{0, 0, 0}, "netstat printed no connection table"},
        {"prose", "netstat: sysctl: net.inet.tcp.pcblist: Operation not permitted\n", RemoteSessions{0, 0, 0},
         "netstat printed no connection table"},
        {"binary bytes", binary, RemoteSessions{0, 0, 0}, "netstat printed no connection table"},
        {"cut inside a row", std::string(macNetstat).substr(0, 250), RemoteSessions{0, 1, 0},
         "netstat output ends in the middle of a line"},
        {"more than the limit", huge, std::nullopt, "netstat printed more than 65536 bytes; ignoring its output"},
    };
    const NetstatLimits small{.output = 64 * 1024};
    for (const auto& c : cases) {
        fault({.stdoutText = c.text});
        const auto before = log().size();
        EXPECT_EQ(readNow(small), c.reading) << c.what;
        // substr throws when the start lies beyond the end, so the start is held to the current
        // size in case the tail has become shorter.
        const std::string added = log().substr(std::min(before, log().size()));
        if (c.logLine) {
            EXPECT_NE(added.find(std::string("awake while connected: ") + c.logLine), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(added, "") << c.what;
        }
        // The same oddity again is not logged again.
        const auto again = log().size();
        readNow(small);
        // The line about output over the limit is left out of this check.
        if (c.logLine && std::string(c.logLine).find("ignoring") == std::string::npos) {
            EXPECT_EQ(log().size(), again) << c.what;
        }
        // An ordinary reading between cases ends the run of equal oddities. Three cases in a row
        // expect the same line about a missing table, and without this the later ones would be
        // taken as repeats.
        Tools::clearFault("netstat");
        readNow(small);
    }
}

TEST_F(Detector, ReadingsCompleteInRequestOrderOnTheMainQueue) {
    Dispatch::TestLoop loop;
    open({.kind = RemoteSessionsSim::Kind::ssh});
    std::vector<int> order;
    std::vector<std::optional<RemoteSessions>> readings;
    for (int n = 1; n <= 2; ++n) {
        // n is captured by value, so each callback keeps its own number. The rest is captured by
        // reference, which holds because the loop below runs the callbacks before these variables
        // go away.
        read([&, n](std::optional<RemoteSessions> r) {
            EXPECT_TRUE(Dispatch::isMainThread());
            order.push_back(n);
            readings.push_back(r);
        });
    }
    EXPECT_TRUE(order.empty());  // nothing before the main queue runs
    // The callbacks are delivered only while this loop runs the main queue, so the test has to
    // drive it until both have arrived.
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(readings[0], (RemoteSessions{1, 1, 0}));
    EXPECT_EQ(readings[1], (RemoteSessions{1, 1, 0}));
}

}  // namespace
