/*
 * Keeps the simulated Mac's remote ssh and screen sharing sessions in one section of the machine
 * state and derives from it what tools would show: login records, status lines and netstat text.
 * `open` starts a holder process for an ssh login, adds the session in a transaction and rewrites
 * the login records; `close`, `closeAll` and the section's registered hook end the holders and
 * rewrite the records again. A holder is known by pid and start time together. Changes to the list
 * must be followed by `writeLoginRecords` in the same transaction, or the records no longer match
 * it.
 */
#include "Platform/Network/RemoteSessions.h"

#include "Platform/Session/LoginAccounting.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Process.h"
#include "Platform/Sim/SimState.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RemoteSessionsSim {

namespace {

using Json = Sim::Json;
using Sim::Control::Result;
constexpr const char* sectionName = "remoteSessions";
constexpr const char* macAddress = "192.168.1.20";
constexpr const char* macAddress6 = "fe80::1c2a:5ff:fe3b:9a10%en0";

// Fills in whatever parts are missing, so callers can index `sessions` and `nextID` without
// checks. The reference points into `state` and must not outlive the transaction that gave it.
Json& remoteSection(Sim::MachineState& state) {
    Json& s = state.section(sectionName);
    if (!s.is_object()) s = Json::object();
    if (!s.contains("sessions") || !s["sessions"].is_array()) s["sessions"] = Json::array();
    if (!s.contains("nextID")) s["nextID"] = 1;
    return s;
}

// The holder's start time is passed separately because `Session` does not carry it. `fromJson`
// drops it, so code that must end a holder works on the Json entry.
Json toJson(const Session& s, std::uint64_t holderStart) {
    return {{"id", s.id}, {"kind", s.kind == Kind::ssh ? "ssh" : "screenSharing"}, {"from", s.from},
            {"fromPort", s.fromPort}, {"socket", s.socket}, {"login", s.login}, {"pid", s.pid},
            {"line", s.line}, {"holderStart", holderStart}};
}

Session fromJson(const Json& j) {
    Session s;
    s.id = j.value("id", 0);
    // Any kind other than "screenSharing", or none at all, reads as ssh.
    s.kind = j.value("kind", std::string("ssh")) == "screenSharing" ? Kind::screenSharing : Kind::ssh;
    s.from = j.value("from", std::string());
    s.fromPort = j.value("fromPort", 0);
    s.socket = j.value("socket", true);
    s.login = j.value("login", false);
    s.pid = j.value("pid", 0);
    s.line = j.value("line", std::string());
    return s;
}

std::string userName() {
    const char* user = std::getenv("USER");
    // An unset and an empty USER both give "user".
    return user && *user ? user : "user";
}

// The login records for the sessions now: a boot record, the console's
// local login and one record per SSH session with a login.
void writeLoginRecords(const Json& s, double wall) {
    // The whole set is built anew from the list at each change, so a closed session's record goes
    // away without being looked for. `wall` is the time of this write.
    std::vector<LoginAccounting::Record> records;
    records.push_back({2, 0, "", "~", "", wall});  // BOOT_TIME
    records.push_back({7, 1, userName(), "console", "", wall});
    for (const auto& j : s["sessions"]) {
        const Session session = fromJson(j);
        if (!session.login) continue;
        records.push_back({7, session.pid, userName(), session.line, session.from, wall});
    }
    LoginAccounting::writeDatabase(records);
}

// A process that stands for the session's login shell. It is a grandchild,
// so nobody needs to reap it, and it ends by itself once the simulated Mac's
// state directory is gone. Only async-signal-safe calls after the fork.
int startHolder(bool stale) {
    // A stale login needs a pid that is a real number but names no process. `open` stores start
    // time 0 for it, so `endHolder` never signals it.
    if (stale) {
        // A process that ran and has been reaped: its pid names nobody now.
        const pid_t gone = ::fork();
        if (gone < 0) return 0;
        if (gone == 0) ::_exit(0);
        int status = 0;
        // A signal can interrupt the wait. Without the retry the child could stay a zombie, and
        // its pid would still name a process.
        while (::waitpid(gone, &status, 0) < 0 && errno == EINTR) {
        }
        return gone;
    }
    // Built before the fork, since making a string allocates memory, which the child may not do
    // safely.
    const std::string dir = Sim::stateDirectory().string();
    // `fork` tells this process only the middle child's pid, so the grandchild's pid comes back
    // through the pipe.
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    if (child == 0) {
        ::close(fds[0]);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::setsid();
            // Drops inherited descriptors 0 to 1023, the pipe among them, so the long-lived holder
            // does not keep the caller's files, pipes or terminal open.
            for (int fd = 0; fd < 1024; ++fd) ::close(fd);
            struct stat st;
            // 500 * 1000 * 1000 nanoseconds is half a second, so a holder notices the missing
            // directory within about that time.
            const timespec pause{0, 500 * 1000 * 1000};
            while (::stat(dir.c_str(), &st) == 0) ::nanosleep(&pause, nullptr);
            ::_exit(0);
        }
        // If the second fork failed this is -1, which `open` treats as a failure like any other
        // pid that is not positive.
        const int pid = holder;
        (void)!::write(fds[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(fds[1]);
    int pid = 0;
    // The write end was closed here first, so a child that died without writing gives end of file
    // instead of a read that waits for ever. A short read counts as no pid.
    if (::read(fds[0], &pid, sizeof pid) != sizeof pid) pid = 0;
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return pid;
}

void endHolder(const Json& j) {
    // The test for a pid above 1 matters because `kill` takes 0 and negative numbers as process
    // groups, and 1 is init. A start time of 0 marks a session without a holder to end: a stale
    // login, or no login at all.
    const int pid = j.value("pid", 0);
    const std::uint64_t start = j.value("holderStart", std::uint64_t{0});
    // Only the very process started for the session, never a reused pid.
    if (pid > 1 && start != 0 && Sim::processStartTime(pid) == start) ::kill(pid, SIGTERM);
}

std::string sessionLine(const Json& j) {
    const Session s = fromJson(j);
    std::string text = "remote session " + std::to_string(s.id) + ": " + kindText(s.kind) + " from " + s.from;
    if (s.socket) text += " port " + std::to_string(s.fromPort);
    else text += ", no connection in netstat";
    if (s.login) {
        const bool alive = s.pid > 0 && Sim::processStartTime(s.pid).has_value();
        text += ", login record on " + s.line + " (pid " + std::to_string(s.pid) + (alive ? ", alive)" : ", ended)");
    }
    return text;
}

std::vector<std::string> describeSection(const Json& s) {
    std::vector<std::string> lines;
    // Gets the section as stored, possibly before `remoteSection` has filled it in. The order of
    // the tests matters: a const Json must not be indexed with a key it lacks.
    if (!s.is_object() || !s.contains("sessions") || s["sessions"].empty()) {
        lines.push_back("remote sessions: none");
        return lines;
    }
    for (const auto& j : s["sessions"]) lines.push_back(sessionLine(j));
    return lines;
}

struct Registration {
    Registration() {
        Sim::registerSection(sectionName, {nullptr,
                                           [](Json& s, Sim::Transaction& t) {
                                               if (!s.is_object() || !s.contains("sessions")) return;
                                               // The holders are ended before the list is emptied,
                                               // because the list is the one place their pids and
                                               // start times are kept. `nextID` is left as it is.
                                               for (const auto& j : s["sessions"]) endHolder(j);
                                               s["sessions"] = Json::array();
                                               writeLoginRecords(s, t.wallSeconds());
                                           },
                                           describeSection});
    }
};

// Shared by all calls of `appendRow`, which copies it into `out` before the next call overwrites
// it. snprintf stops at 159 characters.
char row[160];

void appendRow(std::string& out, const char* proto, const std::string& local, const std::string& foreign, const char* state) {
    // The widths are minimums: a longer IPv6 address pushes the later columns to the right and is
    // not cut to fit.
    std::snprintf(row, sizeof row, "%-5s %6d %6d  %-22s %-22s %s\n", proto, 0, 0, local.c_str(), foreign.c_str(), state);
    out += row;
}

}  // namespace

std::string kindText(Kind kind) { return kind == Kind::ssh ? "ssh" : "screen sharing"; }

void registerWithSimulatedMac() { static Registration registration; }

Opened open(const OpenOptions& options) {
    registerWithSimulatedMac();
    // White space in `from` would split a column of the netstat and status text. At least one of
    // socket and login has to be asked for.
    if (options.from.empty() || options.from.find_first_of(" \t\n") != std::string::npos || (!options.socket && !options.login))
        return {Result::invalid, std::nullopt};
    // Screen sharing never gets a login record, so it needs no holder process either.
    const bool withLogin = options.kind == Kind::ssh && options.login;
    int pid = 0;
    std::uint64_t start = 0;
    if (withLogin) {
        // Done before the transaction, so the fork and the waits do not happen inside it.
        pid = startHolder(options.stale);
        if (pid <= 0) return {Result::failed, std::nullopt};
        if (!options.stale) start = Sim::processStartTime(pid).value_or(0);
    }
    Opened opened;
    const bool ok = Sim::transact([&](Sim::Transaction& t) {
        Json& s = remoteSection(t.state);
        Session session;
        session.id = s["nextID"].get<int>();
        // The counter only goes up and closing does not turn it back, so a closed session's id is
        // not given to a later one.
        s["nextID"] = session.id + 1;
        session.kind = options.kind;
        session.from = options.from;
        session.fromPort = 51000 + session.id;
        session.socket = options.socket;
        session.login = withLogin;
        session.pid = pid;
        // Padded to three digits: id 7 gives "ttys007" and port 51007, id 42 gives "ttys042", id
        // 120 gives "ttys120".
        session.line = withLogin ? "ttys" + std::string(session.id < 10 ? "00" : session.id < 100 ? "0" : "") + std::to_string(session.id) : "";
        // Added before the login records are written, since those are built from this list.
        s["sessions"].push_back(toJson(session, start));
        writeLoginRecords(s, t.wallSeconds());
        t.traceSim("remote open", kindText(session.kind) + " from " + session.from);
        opened = {Result::done, session};
    });
    if (!ok) {
        // No stored session names the holder now, so it is ended here. For a stale login `start`
        // is 0 and nothing is signalled.
        if (start) ::kill(pid, SIGTERM);
        return {Result::failed, std::nullopt};
    }
    return opened;
}

Result close(int id) {
    registerWithSimulatedMac();
    // Stays `failed` if the transaction does not run its body.
    Result result = Result::failed;
    Sim::transact([&](Sim::Transaction& t) {
        Json& s = remoteSection(t.state);
        auto& list = s["sessions"];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it).value("id", 0) != id) continue;
            // The entry is used for the holder and the trace line before `erase`, which
            // invalidates the iterator. The early return then keeps the loop from stepping on with
            // it.
            endHolder(*it);
            t.traceSim("remote close", sessionLine(*it));
            list.erase(it);
            writeLoginRecords(s, t.wallSeconds());
            result = Result::done;
            return;
        }
        result = Result::notFound;
    });
    return result;
}

Result closeAll() {
    registerWithSimulatedMac();
    Result result = Result::failed;
    Sim::transact([&](Sim::Transaction& t) {
        Json& s = remoteSection(t.state);
        if (s["sessions"].empty()) {
            // With no sessions, neither the login records nor the trace are touched.
            result = Result::unchanged;
            return;
        }
        for (const auto& j : s["sessions"]) endHolder(j);
        s["sessions"] = Json::array();
        writeLoginRecords(s, t.wallSeconds());
        t.traceSim("remote close", "all");
        result = Result::done;
    });
    return result;
}

std::vector<Session> sessions() {
    std::vector<Session> out;
    Sim::transact([&](Sim::Transaction& t) {
        for (const auto& j : remoteSection(t.state)["sessions"]) out.push_back(fromJson(j));
    });
    return out;
}

// Works on the state it is given and opens no transaction itself, so it can be used by a caller
// that already has one.
std::string netstatText(Sim::MachineState& state) {
    Json& s = remoteSection(state);
    std::string out = "Active Internet connections (including servers)\n"
                      "Proto Recv-Q Send-Q  Local Address          Foreign Address        (state)    \n";
    for (const auto& j : s["sessions"]) {
        const Session session = fromJson(j);
        // A session opened without a socket is left out here, though its login record still shows
        // it.
        if (!session.socket) continue;
        // A colon is enough to tell the two kinds apart, as IPv4 addresses and plain host names
        // have none.
        const bool v6 = session.from.find(':') != std::string::npos;
        const std::string local = std::string(v6 ? macAddress6 : macAddress) + (session.kind == Kind::ssh ? ".22" : ".5900");
        // The port follows the address after a dot, as netstat on a Mac writes it: session 3 shows
        // its address with ".51003" at the end.
        appendRow(out, v6 ? "tcp6" : "tcp4", local, session.from + "." + std::to_string(session.fromPort), "ESTABLISHED");
    }
    // What a Mac shows besides: its own connection out, loopback traffic and
    // the listening services.
    appendRow(out, "tcp4", std::string(macAddress) + ".50512", "17.253.144.10.443", "ESTABLISHED");
    appendRow(out, "tcp4", "127.0.0.1.49152", "127.0.0.1.631", "ESTABLISHED");
    appendRow(out, "tcp4", std::string(macAddress) + ".50498", "17.57.146.20.5223", "TIME_WAIT");
    appendRow(out, "tcp46", "*.5900", "*.*", "LISTEN");
    appendRow(out, "tcp46", "*.22", "*.*", "LISTEN");
    appendRow(out, "tcp4", "127.0.0.1.631", "*.*", "LISTEN");
    return out;
}

}  // namespace RemoteSessionsSim
