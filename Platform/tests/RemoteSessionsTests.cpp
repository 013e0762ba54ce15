/*
 * Opens simulated remote sessions and checks that each shows where a program would look: in the
 * output of netstat, in the login records and as a running process. The fixture's helpers gather
 * the first two, and the process is asked for by its start time. The tests compare these views
 * before, during and after a session, which ends by a close or a restart. The later tests drive
 * the same state through the command line and put faults on netstat itself.
 */
#include "Platform/Network/RemoteSessions.h"

#include "Platform/Session/LoginAccounting.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Process.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Tools/Tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <spawn.h>
#include <utmpx.h>

namespace {

using Sim::Control::Result;
using SimTest::runSim;

// Polls every 5 ms for about two seconds at most. The condition is asked once more after it first
// holds, so it must be repeatable and stay true once it is.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 400 && !condition(); ++i) ::usleep(5000);
    return condition();
}

class RemoteSessions : public SimTest::SimMacTest {
protected:
    // The Mac's netstat run as a program would run it: its exit status and output.
    static std::pair<int, std::string> netstat(std::vector<std::string> args = {"-an", "-p", "tcp"}) {
        // The Mac's path is looked up to find the file to spawn, while argv[0] below keeps the
        // Mac's path.
        const auto exe = Tools::executable(Tools::netstatPath);
        if (!exe) return {-1, ""};
        int fds[2];
        if (::pipe(fds) != 0) return {-1, ""};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output goes to the pipe; what the child writes to standard error is not in
        // the result.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> all{Tools::netstatPath};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers reach into the strings of `all`, so `all` must be complete before this
        // and must outlive the spawn.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, exe->c_str(), &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string out;
        char buf[4096];
        // The read meets end of file only because the parent's own write end is closed by now.
        // Reading before waitpid matters too: a child with more output than the pipe holds would
        // block, and the wait would never end.
        for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        if (rc == 0) ::waitpid(pid, &status, 0);
        // An exit status lies between 0 and 255, so -1 can only mean that the program did not
        // start or did not exit normally.
        return {rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }
    // Starts again at the first record on each call, and copies each one, since getutxent may
    // reuse its storage for the next.
    static std::vector<utmpx> records() {
        std::vector<utmpx> out;
        LoginAccounting::setutxent();
        while (const utmpx* u = LoginAccounting::getutxent()) out.push_back(*u);
        LoginAccounting::endutxent();
        return out;
    }
};

TEST_F(RemoteSessions, AnSSHSessionShowsInNetstatAndTheLoginRecordsUntilItCloses) {
    const auto [before, idle] = netstat();
    ASSERT_EQ(before, 0);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(idle.rfind("Active Internet connections (including servers)\nProto Recv-Q Send-Q  Local Address", 0), 0u) << idle;
    EXPECT_EQ(idle.find(".22        10."), std::string::npos);

    const auto opened = RemoteSessionsSim::open({.kind = RemoteSessionsSim::Kind::ssh, .from = "10.0.0.7"});
    ASSERT_EQ(opened.result, Result::done);
    ASSERT_TRUE(opened.session);
    const int pid = opened.session->pid;
    EXPECT_TRUE(Sim::processStartTime(pid)) << "the session's process runs";
    const auto [status, text] = netstat();
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("tcp4       0      0  192.168.1.20.22        10.0.0.7.51001         ESTABLISHED\n"), std::string::npos) << text;

    const auto rows = records();
    ASSERT_EQ(rows.size(), 3u);  // boot, console, the session
    EXPECT_EQ(rows[1].ut_type, USER_PROCESS);
    EXPECT_STREQ(rows[1].ut_line, "console");
    EXPECT_STREQ(rows[1].ut_host, "");
    EXPECT_EQ(rows[2].ut_type, USER_PROCESS);
    EXPECT_EQ(rows[2].ut_pid, pid);
    EXPECT_STREQ(rows[2].ut_host, "10.0.0.7");
    EXPECT_STREQ(rows[2].ut_line, "ttys001");

    ASSERT_EQ(RemoteSessionsSim::close(opened.session->id), Result::done);
    // The process may outlast the close for a moment, so its end is polled for; the record and the
    // connection must be gone by the time it ends.
    EXPECT_TRUE(eventually([&] { return !Sim::processStartTime(pid); }));
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(netstat().second.find("10.0.0.7"), std::string::npos);
    EXPECT_EQ(RemoteSessionsSim::close(opened.session->id), Result::notFound);
    EXPECT_EQ(RemoteSessionsSim::closeAll(), Result::unchanged);
}

TEST_F(RemoteSessions, ScreenSharingAndIPv6SessionsAndBadOptions) {
    ASSERT_TRUE(RemoteSessionsSim::open({.kind = RemoteSessionsSim::Kind::screenSharing, .from = "192.168.1.44"}).session);
    // Without a login the session still has its connection, so it appears in netstat but not in
    // the records.
    ASSERT_TRUE(RemoteSessionsSim::open({.kind = RemoteSessionsSim::Kind::ssh, .from = "fe80::9%en0", .login = false}).session);
    const std::string text = netstat().second;
    EXPECT_NE(text.find("192.168.1.20.5900      192.168.1.44.51001     ESTABLISHED"), std::string::npos) << text;
    // The local address is wider than its column, so a single space follows it instead of padding.
    // The port is 51002 because the first session took 51001.
    EXPECT_NE(text.find("tcp6       0      0  fe80::1c2a:5ff:fe3b:9a10%en0.22 fe80::9%en0.51002      ESTABLISHED"), std::string::npos) << text;
    EXPECT_EQ(records().size(), 2u) << "no login record for either";
    EXPECT_EQ(RemoteSessionsSim::open({.from = "a host"}).result, Result::invalid);
    EXPECT_EQ(RemoteSessionsSim::open({.from = ""}).result, Result::invalid);
    // A session with neither a connection nor a login record is refused.
    EXPECT_EQ(RemoteSessionsSim::open({.socket = false, .login = false}).result, Result::invalid);
    EXPECT_EQ(netstat({"-rn"}).first, 64);
}

TEST_F(RemoteSessions, ARestartEndsEverySession) {
    const auto opened = RemoteSessionsSim::open({.kind = RemoteSessionsSim::Kind::ssh});
    ASSERT_TRUE(opened.session);
    ASSERT_EQ(Sim::Control::reboot(), Result::done);
    EXPECT_TRUE(RemoteSessionsSim::sessions().empty());
    EXPECT_TRUE(eventually([&] { return !Sim::processStartTime(opened.session->pid); }));
    // The boot and console records are there after the restart, as on a machine with no session.
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(RemoteSessions, TheCommandLineOpensClosesAndBreaksThingsAndStatusShowsThem) {
    struct Step {
        std::string args;
        int status;
        std::string says;
    };
    // The rows run in order on one machine, so each depends on those before it: sessions get ids
    // 1, 2 and 3, and closing 2 succeeds once, then fails. Status 1 is for an id that is not open
    // and 2 for bad arguments; a request that finds nothing to change still gives 0.
    const std::vector<Step> steps = {
        {"remote open ssh --from 10.0.0.8", 0, "ssh session 1 open from 10.0.0.8 (login record, pid "},
        {"remote open screen-sharing", 0, "screen sharing session 2 open from 10.0.0.5"},
        {"remote open ssh --stale", 0, "ssh session 3 open from 10.0.0.5 (login record, pid "},
        {"status", 0, "remote session 1: ssh from 10.0.0.8 port 51001, login record on ttys001 (pid "},
        {"status", 0, "remote session 2: screen sharing from 10.0.0.5 port 51002"},
        {"status", 0, ", ended)"},
        {"remote netstat hang --times 2", 0, "netstat hang for 2 run(s)"},
        {"status", 0, "tool fault netstat: hangs, next 2 run(s)"},
        {"remote netstat missing", 0, "netstat missing"},
        {"status", 0, "tool fault netstat: not installed"},
        {"remote netstat exit 3", 0, "netstat exit"},
        {"remote netstat exit 0", 2, "status from 1 to 255"},
        {"remote netstat text /nonexistent/file", 2, "cannot read"},
        {"remote netstat works", 0, "netstat works"},
        {"remote netstat works", 0, "netstat already works"},
        {"remote close 2", 0, "remote session 2 closed"},
        {"remote close 2", 1, "no remote session 2"},
        {"remote close x", 2, "remote close needs a session id or all"},
        {"remote open telnet", 2, "remote open needs ssh or screen-sharing"},
        {"remote close all", 0, "every remote session closed"},
        {"status", 0, "remote sessions: none"},
        {"remote close all", 0, "no remote session was open"},
    };
    for (const auto& s : steps) {
        const auto [status, out] = runSim(s.args);
        EXPECT_EQ(status, s.status) << s.args << "\n" << out;
        // Matched anywhere in the output, so a row can stop short of a pid, which differs from run
        // to run.
        EXPECT_NE(out.find(s.says), std::string::npos) << s.args << "\n" << out;
    }
}

TEST_F(RemoteSessions, AMissingNetstatIsNoProgramAtItsPath) {
    ASSERT_TRUE(Tools::executable(Tools::netstatPath));
    ASSERT_EQ(Tools::setFault("netstat", {.missing = true}), Result::done);
    EXPECT_FALSE(Tools::executable(Tools::netstatPath));
    // The file itself must be gone, not just the lookup's answer.
    EXPECT_FALSE(std::filesystem::exists(Sim::stateDirectory() / "root/usr/sbin/netstat"));
    ASSERT_EQ(Tools::clearFault("netstat"), Result::done);
    EXPECT_TRUE(Tools::executable(Tools::netstatPath)) << "back once the fault is cleared";
    ASSERT_EQ(Tools::setFault("netstat", {.stdoutText = "garbage\n"}), Result::done);
    // The fault replaces the output but leaves the exit status at 0.
    EXPECT_EQ(netstat(), std::make_pair(0, std::string("garbage\n")));
}

}  // namespace
