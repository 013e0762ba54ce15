/*
 * Counts who is connected to this Mac from elsewhere: remote logins from the login records, and
 * ssh and screen sharing connections from netstat's table. read does the work on a serial queue
 * and hands the result to the main queue; readNow does it on the calling thread and blocks until
 * netstat ends or is killed. The text is split into lines and fields, and loopback addresses are
 * left out of both sources. A missing result means the state is unknown, which differs from a
 * result of zeros.
 */
#include "Quillmoor/AutoArm/AwakeWhileConnected/RemoteSessionDetector.h"

#include "Platform/Session/LoginAccounting.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmpx.h>

std::string RemoteSessions::text() const {
    return "logins " + std::to_string(loginSessions) + ", ssh " + std::to_string(sshConnections) + ", screen sharing " +
           std::to_string(screenSharingConnections);
}

namespace RemoteSessionDetector {

namespace {

const std::string prefix = "awake while connected: ";

// The byte length of a line break starting at i, 0 when there is none.
size_t lineBreakAt(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;  // NEL
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const unsigned char d = static_cast<unsigned char>(s[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;  // line and paragraph separators
    }
    return 0;
}

// Empty lines are dropped: "a\r\n\nb" gives "a" and "b". The pieces are views into text, which
// must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (const size_t n = lineBreakAt(text, i)) {
            if (i > start) out.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// The byte length of a horizontal space at i (tab, space separators), 0 otherwise.
size_t spaceAt(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) return 2;
    if (c == 0xE1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9A &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    // E2 80 80 to E2 80 8A are U+2000 to U+200A, E2 80 AF is U+202F and E2 81 9F is U+205F.
    if (c == 0xE2 && i + 2 < s.size()) {
        const unsigned char d = static_cast<unsigned char>(s[i + 1]);
        const unsigned char e = static_cast<unsigned char>(s[i + 2]);
        if (d == 0x80 && (e <= 0x8A || e == 0xAF)) return 3;
        if (d == 0x81 && e == 0x9F) return 3;
    }
    if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    return 0;
}

// A run of spaces makes no empty fields, so a column keeps its index however widely the table is
// padded.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    size_t i = 0;
    while (i < line.size()) {
        if (const size_t n = spaceAt(line, i)) {
            if (i > start) out.push_back(line.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < line.size()) out.push_back(line.substr(start));
    return out;
}

std::string_view trimmed(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t n = spaceAt(s, begin);
        if (!n) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back over one space of one to three bytes.
        bool stepped = false;
        for (size_t n = 1; n <= 3 && n <= end - begin; ++n) {
            // The length must match exactly, so that the space ends at end. For a trailing C2 A0,
            // n = 1 sees a lone A0 and fails, and n = 2 finds the whole space.
            if (spaceAt(s, end - n) == n) {
                end -= n;
                stepped = true;
                break;
            }
        }
        if (!stepped) break;
    }
    return s.substr(begin, end - begin);
}

// Changes ASCII letters only; the bytes of other characters pass through untouched.
std::string lowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test comes first because the unsigned subtraction would wrap for a shorter s.
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

struct Count {
    std::int64_t ssh = 0;
    std::int64_t screenSharing = 0;
    bool sawTable = false;  // a header or a tcp row: the text is netstat's table
};

Count count(std::string_view text) {
    Count c;
    for (const auto line : lines(text)) {
        const auto f = fields(line);
        // Noted before the field count is checked, so a table with a header and no rows still
        // counts as a table.
        if (!f.empty() && (f[0] == "Proto" || startsWith(f[0], "tcp"))) c.sawTable = true;
        if (f.size() < 6) continue;
        if (!startsWith(f[0], "tcp")) continue;
        if (f[5] != "ESTABLISHED") continue;
        const auto local = splitAddress(f[3]);
        if (!local) continue;
        const auto foreign = splitAddress(f[4]);
        if (!foreign) continue;
        if (isLoopbackHost(local->first) || isLoopbackHost(foreign->first)) continue;
        // Only the local port is looked at: a connection from here to another machine's port 22 is
        // not a remote session on this one.
        if (local->second == 22) ++c.ssh;
        else if (local->second == 5900) ++c.screenSharing;
    }
    return c;
}

// What was odd about the last netstat text; logged only when it changes, so
// a tool that keeps printing something else is reported once per run of it.
std::atomic<int> lastOddity{0};

void noteOddity(int oddity, const std::string& line) {
    // The oddities 1, 1, 0, 1 give two log lines: the repeat is silent, and the 0 of a normal
    // reading makes the next 1 news again.
    if (lastOddity.exchange(oddity) != oddity && oddity != 0) DiagnosticLog::log(prefix + line);
}

// Shared by the reading thread and the time limit's thread. exited is set under the mutex before
// the child is reaped, so a pid signalled under that mutex while exited is false still belongs to
// the child.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool exited = false;
    pid_t pid = 0;

    // Signals the child only while it has not been waited for.
    void signal(int sig) {
        std::lock_guard lock(mutex);
        if (!exited) ::kill(pid, sig);
    }
};

}  // namespace

// One serial queue for the process, so reads started through it run one after another.
Dispatch::Queue queue() {
    static const Dispatch::Queue detector = Dispatch::Queue::serial("com.orvane.quillmoor.remote-sessions");
    return detector;
}

void read(std::function<void(std::optional<RemoteSessions>)> completion) {
    queue().async([completion = std::move(completion)] {
        auto reading = readNow();
        Dispatch::Queue::main().async([completion, reading] {
            assert(Dispatch::isMainThread());
            completion(reading);
        });
    });
}

std::optional<RemoteSessions> readNow(const NetstatLimits& limits) {
    const std::int64_t logins = remoteLoginCount(loginRecords());
    const auto text = runNetstat(limits);
    if (!text) {
        // With netstat failed, two logins still give {2, 0, 0}, because someone is known to be
        // connected. No logins prove nothing about connections, so the answer is then unknown.
        if (logins >= 1) return RemoteSessions{logins, 0, 0};
        return std::nullopt;
    }
    const Count c = count(*text);
    // These cases only reach the log; the counts found are returned all the same.
    if (!c.sawTable) noteOddity(1, "netstat printed no connection table; counting no connections from it");
    else if (!text->empty() && !lineBreakAt(*text, text->size() - 1) && !endsWith(*text, "\xE2\x80\xA8"))
        noteOddity(2, "netstat output ends in the middle of a line");
    else noteOddity(0, "");
    return RemoteSessions{logins, c.ssh, c.screenSharing};
}

std::vector<UtmpxRecord> loginRecords() {
    std::vector<UtmpxRecord> records;
    LoginAccounting::setutxent();
    while (const struct utmpx* u = LoginAccounting::getutxent()) {
        // ut_host is a fixed array that may be filled without a terminating null, so the length is
        // bounded by its size.
        const size_t length = ::strnlen(u->ut_host, sizeof u->ut_host);
        records.push_back({static_cast<std::int32_t>(u->ut_type),
                           TextRepair::decodingUTF8(std::string_view(u->ut_host, length)),
                           static_cast<std::int32_t>(u->ut_pid)});
    }
    LoginAccounting::endutxent();
    return records;
}

std::int64_t remoteLoginCount(const std::vector<UtmpxRecord>& records) {
    std::int64_t n = 0;
    for (const auto& r : records) {
        if (r.type != 7) continue;
        const auto host = trimmed(r.host);
        if (host.empty()) continue;
        if (startsWith(host, "tmux(")) continue;
        if (isLoopbackHost(host)) continue;
        // kill treats 0 and negative pids as process groups, so they must be gone before the
        // probe. Signal 0 delivers nothing, and EPERM means the process exists but belongs to
        // someone else.
        if (r.pid < 1) continue;
        // Stale records of ended sessions do not count; another user's do.
        if (::kill(r.pid, 0) != 0 && errno != EPERM) continue;
        ++n;
    }
    return n;
}

std::optional<std::string> runNetstat(const NetstatLimits& limits) {
    const auto executable = Tools::executable(Tools::netstatPath);
    if (!executable) {
        DiagnosticLog::log(prefix + "netstat failed to launch: The file \xE2\x80\x9Cnetstat\xE2\x80\x9D doesn\xE2\x80\x99t exist.");
        return std::nullopt;
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the copy made by adddup2 loses
    // the flag, so netstat keeps just its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        DiagnosticLog::log(prefix + "netstat failed to launch: " + std::strerror(errno));
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char arg0[] = "/usr/sbin/netstat";
    char arg1[] = "-an";
    char arg2[] = "-p";
    char arg3[] = "tcp";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable->c_str(), &actions, nullptr, argv, envp);
    // The parent's write end is closed next. While it stayed open, the read loop would never see
    // the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        DiagnosticLog::log(prefix + "netstat failed to launch: " + std::strerror(spawned));
        return std::nullopt;
    }

    auto watch = std::make_shared<Watch>();
    watch->pid = pid;
    // The time limit, on a thread of its own: terminate, then kill what
    // ignores the termination.
    std::thread([watch, limits] {
        // The lock is held again whenever wait_for returns, so exited cannot change between the
        // test and the signal. With a time of 5 and a killGrace of 1, SIGTERM goes out after 5
        // seconds and SIGKILL after 6. The thread may outlive this call, hence the shared Watch
        // and the copied limits.
        std::unique_lock lock(watch->mutex);
        const auto limit = std::chrono::duration<double>(limits.time);
        if (watch->changed.wait_for(lock, limit, [&] { return watch->exited; })) return;
        ::kill(watch->pid, SIGTERM);
        const auto grace = std::chrono::duration<double>(limits.killGrace);
        if (watch->changed.wait_for(lock, grace, [&] { return watch->exited; })) return;
        ::kill(watch->pid, SIGKILL);
    }).detach();

    std::string output;
    bool tooLarge = false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Tested before appending, so output never exceeds the limit: with a limit of 100 and 90
        // bytes held, 10 more fit and 11 end the read.
        if (output.size() + static_cast<size_t>(n) > limits.output) {
            tooLarge = true;
            watch->signal(SIGKILL);
            break;
        }
        output.append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);

    // Waited for without reaping first, so the time limit never signals a
    // pid that was reused meanwhile.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(watch->mutex);
        watch->exited = true;
    }
    watch->changed.notify_all();
    // Reaping frees the pid for reuse, so it waits until exited is set.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Comes before the status check, since the kill also makes the status a failure and the reason
    // would go unlogged.
    if (tooLarge) {
        DiagnosticLog::log(prefix + "netstat printed more than " + std::to_string(limits.output) +
                           " bytes; ignoring its output");
        return std::nullopt;
    }
    // A child ended by a signal, such as the time limit's, has not exited normally, so its partial
    // output is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return TextRepair::decodingUTF8(output);
}

std::pair<std::int64_t, std::int64_t> countConnections(std::string_view text) {
    const Count c = count(text);
    return {c.ssh, c.screenSharing};
}

// Splits at the last dot, because the host may contain dots itself: "localhost.22" gives
// "localhost" and 22. A port that is not a number, as in "*.*", gives no result.
std::optional<std::pair<std::string, std::int64_t>> splitAddress(std::string_view field) {
    const auto dot = field.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view port = field.substr(dot + 1);
    if (port.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (port[0] == '+' || port[0] == '-') {
        negative = port[0] == '-';
        i = 1;
    }
    if (i == port.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < port.size(); ++i) {
        const char c = port[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests whether value * 10 + digit would pass INT64_MAX before computing it, as signed
        // overflow is undefined.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return std::make_pair(std::string(field.substr(0, dot)), negative ? -value : value);
}

// Expects the host without its port. Besides the plain loopback forms it accepts IPv4 loopback
// mapped into IPv6 and any address scoped to lo0.
bool isLoopbackHost(std::string_view host) {
    const std::string h = lowercased(host);
    return startsWith(h, "127.") || h == "::1" || h == "localhost" || startsWith(h, "::ffff:127.") || endsWith(h, "%lo0");
}

}  // namespace RemoteSessionDetector
