/*
 * Takes one reading of remote activity from two sources: login accounting records and the text of
 * a netstat run. read() queues readNow() on a serial queue and hands the result to the main queue.
 * There the records are filtered down to live remote logins, while the netstat text is split into
 * lines, then fields, then host and port, and tallied by local port. The parsing helpers return
 * views into the caller's text, so that text must outlive them. The code of the last oddity is the
 * one piece of state that one reading leaves for the next.
 */
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/RemoteSessionDetector.h"

#include "Platform/Foundation/Process.h"
#include "Platform/Session/LoginAccounting.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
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
    // "\r\n" is one break of 2 bytes; a lone "\r" is 1.
    if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;  // NEL
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const unsigned char d = static_cast<unsigned char>(s[i + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;  // line and paragraph separators
    }
    return 0;
}

// Empty lines are dropped, so "a\r\n\nb" gives "a" and "b". A last line without a break is kept.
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
    // U+2000 to U+200A and U+202F, then U+205F. The zero-width U+200B just past the first range is
    // no space here.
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

// Runs of spaces count as one separator, so padded columns keep their index: "tcp4  0  0" gives
// three fields.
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
        // A space counts only if it reaches exactly to the end. For "a" followed by C2 A0, n = 1
        // sees a bare A0 and fails, then n = 2 matches and both bytes go.
        for (size_t n = 1; n <= 3 && n <= end - begin; ++n) {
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

// ASCII letters only, whatever the locale; the bytes of other characters stay as they are.
std::string lowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size check comes first because the unsigned subtraction would wrap for a string shorter than
// the suffix.
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

struct Count {
    std::int64_t ssh = 0;
    std::int64_t screenSharing = 0;
    bool sawTable = false;  // a header or a tcp row: the text is netstat's table
};

// Reads the columns as protocol, two queue sizes, local address, foreign address and state. "tcp4
// 0 0 192.168.1.5.22 192.168.1.9.50111 ESTABLISHED" adds one to ssh.
Count count(std::string_view text) {
    Count c;
    for (const auto line : lines(text)) {
        const auto f = fields(line);
        // Checked before the field count, so a table with a header and no rows is a true zero and
        // not an oddity.
        if (!f.empty() && (f[0] == "Proto" || startsWith(f[0], "tcp"))) c.sawTable = true;
        if (f.size() < 6) continue;
        if (!startsWith(f[0], "tcp")) continue;
        if (f[5] != "ESTABLISHED") continue;
        const auto local = splitAddress(f[3]);
        if (!local) continue;
        const auto foreign = splitAddress(f[4]);
        if (!foreign) continue;
        // Either end on loopback means the Mac is talking to itself.
        if (isLoopbackHost(local->first) || isLoopbackHost(foreign->first)) continue;
        // Only the local port is tested: an SSH connection going out has 22 on the foreign side
        // and is not counted.
        if (local->second == 22) ++c.ssh;
        else if (local->second == 5900) ++c.screenSharing;
    }
    return c;
}

// What was odd about the last netstat text; logged only when it changes, so
// a tool that keeps printing something else is reported once per run of it.
std::atomic<int> lastOddity{0};

// The code is stored even when nothing is logged, so a normal reading (0) rearms the message: 1,
// 1, 0, 1 logs twice.
void noteOddity(int oddity, const std::string& line) {
    if (lastOddity.exchange(oddity) != oddity && oddity != 0) DiagnosticLog::log(prefix + line);
}

}  // namespace

Dispatch::Queue queue() {
    static const Dispatch::Queue detector = Dispatch::Queue::serial("com.orvane.quillmoor.remote-sessions");
    return detector;
}

// The completion must not be empty, as it is called without a check.
void read(std::function<void(std::optional<RemoteSessions>)> completion) {
    queue().async([completion = std::move(completion)] {
        auto reading = readNow();
        Dispatch::Queue::main().async([completion, reading] {
            assert(Dispatch::isMainThread());
            completion(reading);
        });
    });
}

// None means unknown, which differs from a reading of zeros. When netstat fails, two live logins
// still give {2, 0, 0}, but no logins give none, since a connection could have gone unseen.
std::optional<RemoteSessions> readNow(const NetstatLimits& limits) {
    const std::int64_t logins = remoteLoginCount(loginRecords());
    const auto text = runNetstat(limits);
    if (!text) {
        if (logins >= 1) return RemoteSessions{logins, 0, 0};
        return std::nullopt;
    }
    const Count c = count(*text);
    // Oddities are only logged; the reading is still returned. Without a table both connection
    // counts are zero, because a tcp row would have set sawTable.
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
        // ut_host is a fixed array that may be full with no NUL, so the length is bounded by its
        // size.
        const size_t length = ::strnlen(u->ut_host, sizeof u->ut_host);
        records.push_back({static_cast<std::int32_t>(u->ut_type),
                           TextRepair::decodingUTF8(std::string_view(u->ut_host, length)),
                           static_cast<std::int32_t>(u->ut_pid)});
    }
    LoginAccounting::endutxent();
    return records;
}

// Runs the cheap text checks first and asks the system about the process last. A record without a
// host does not count as remote.
std::int64_t remoteLoginCount(const std::vector<UtmpxRecord>& records) {
    std::int64_t n = 0;
    for (const auto& r : records) {
        if (r.type != 7) continue;
        const auto host = trimmed(r.host);
        if (host.empty()) continue;
        if (startsWith(host, "tmux(")) continue;
        if (isLoopbackHost(host)) continue;
        // kill() takes 0 and negative numbers as process groups, so such a pid would test
        // something other than the login's own process.
        if (r.pid < 1) continue;
        // Stale records of ended sessions do not count; another user's do.
        if (::kill(r.pid, 0) != 0 && errno != EPERM) continue;
        ++n;
    }
    return n;
}

// Launch failures and overflow are logged; a nonzero status or incomplete output gives none
// silently.
std::optional<std::string> runNetstat(const NetstatLimits& limits) {
    // -n keeps ports numeric; a service name such as "ssh" would be refused by splitAddress and
    // the row lost.
    const auto run = Foundation::runTool(Tools::netstatPath, {"-an", "-p", "tcp"},
                                         {.timeout = limits.time, .killGrace = limits.killGrace, .outputLimit = limits.output,
                                          .overflow = Foundation::ToolRunOptions::Overflow::kill});
    if (run.launchError) {
        DiagnosticLog::log(prefix + "netstat failed to launch: " + *run.launchError);
        return std::nullopt;
    }
    // A cut table would give counts that are too low, so none of it is used.
    if (run.overflowed) {
        DiagnosticLog::log(prefix + "netstat printed more than " + std::to_string(limits.output) +
                           " bytes; ignoring its output");
        return std::nullopt;
    }
    if (run.exitStatus != 0 || !run.outputComplete) return std::nullopt;
    return TextRepair::decodingUTF8(run.output);
}

std::pair<std::int64_t, std::int64_t> countConnections(std::string_view text) {
    const Count c = count(text);
    return {c.ssh, c.screenSharing};
}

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
        // Tests before multiplying, so the value never overflows: 9223372036854775807 passes, and
        // a last digit of 8 gives none.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return std::make_pair(std::string(field.substr(0, dot)), negative ? -value : value);
}

// Also matches IPv4 loopback mapped into IPv6 and addresses scoped to lo0, such as "fe80::1%lo0".
// The dot in "127." keeps a host like "1270" out.
bool isLoopbackHost(std::string_view host) {
    const std::string h = lowercased(host);
    return startsWith(h, "127.") || h == "::1" || h == "localhost" || startsWith(h, "::ffff:127.") || endsWith(h, "%lo0");
}

}  // namespace RemoteSessionDetector
