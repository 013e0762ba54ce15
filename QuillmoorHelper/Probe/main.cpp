// A client of the helper daemon for end-to-end tests, signed like the
// application: "probe [hardened] [hold] <method> [arguments...]" makes the
// calls (methods by number, ";" between calls) and prints "reply <n>" or
// "error <kind>" per call; with "hold" it then keeps the connection open
// until killed. With "hardened" it starts as the signed programs do
// (CodeSigning::enforceHardenedRuntime). A call "wait" prints "waiting" and
// waits for a line on its standard input. "probe serve" stands in for the
// daemon instead: it answers every call with 1 (engaged) to anyone, and
// prints "serving" once it listens.
//
// Built unsigned, it also plays the two sides of the fork-and-exec race:
// "probe race-client <signed program> <ahead>" opens <ahead> connections,
// then one more, forks a child that keeps that socket, and execs the signed
// program ("hold 1"); the child, once the exec is done, makes a call over
// the inherited socket and prints "child reply <n>" or "child refused".
// "probe race-server <daemon>" binds the daemon's socket, forks a child that
// answers every call with 1, prints "serving <its pid>" and execs the real
// daemon.
//
// And inside a user and pid namespace of its own, as an ordinary user may
// make one, where the kernel lets a sender name any pid of it in its
// credentials: "probe ns-client <signed program>" connects, forks a child,
// and execs the signed program ("hold"); the child greets and calls over the
// socket naming the signed program as its sender, and prints "child reply
// <n>" or "child refused". "probe ns-server <daemon> <other sim dir>" binds
// the daemon's socket, forks a child that greets and answers every call
// with 1 naming the daemon as its sender, prints "serving", and execs the
// real daemon, which serves in the other simulated Mac and so stays.

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Sim/SimulatedClock.h"
#include "Platform/Time/Clock.h"
#include "Platform/XPC/XPC.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Stands for "wait" among the calls.
constexpr std::int64_t waitMarker = -1000;

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A socket that survives exec, as an attacker's would.
int rawConnect(const std::filesystem::path& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = addressOf(path);
    if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    return s;
}

void sendFrame(int s, const XPC::Wire::Message& m) {
    const auto frame = XPC::Wire::encode(m);
    [[maybe_unused]] auto n = ::send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
}

// A frame whose credentials name `pid` (of this process's pid namespace) as
// its sender.
void sendFrameAs(int s, const XPC::Wire::Message& m, pid_t pid) {
    auto frame = XPC::Wire::encode(m);
    iovec io{frame.data(), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred cred{pid, ::getuid(), ::getgid()};
    std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
    [[maybe_unused]] auto n = ::sendmsg(s, &message, MSG_NOSIGNAL);
}

// The next frame, or nothing when the peer closed or stayed silent.
std::optional<XPC::Wire::Message> readFrame(int s, std::vector<std::uint8_t>& buffer) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (buffer.size() >= 4) {
            std::uint32_t len = 0;
            for (int i = 0; i < 4; ++i) len |= std::uint32_t(buffer[i]) << (8 * i);
            if (buffer.size() >= 4 + len) {
                auto m = XPC::Wire::decode(buffer.data() + 4, len);
                buffer.erase(buffer.begin(), buffer.begin() + 4 + len);
                return m;
            }
        }
        pollfd p{s, POLLIN, 0};
        if (std::chrono::steady_clock::now() > end || ::poll(&p, 1, 100) < 0) return std::nullopt;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        std::uint8_t chunk[256];
        const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
}

std::string exeOf(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

int raceClient(const std::filesystem::path& service, char* program, int ahead) {
    std::vector<int> held;
    for (int i = 0; i < ahead; ++i) held.push_back(rawConnect(service));
    const int s = rawConnect(service);
    if (s < 0) return 1;
    sendFrame(s, {XPC::Wire::Kind::hello, 0, 0, {}});
    const pid_t parent = ::getpid();
    const std::string before = exeOf(parent);
    if (::fork() == 0) {
        for (int i = 0; i < 1000 && exeOf(parent) == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sendFrame(s, {XPC::Wire::Kind::call, 1, 1, {}});
        std::vector<std::uint8_t> buffer;
        std::optional<XPC::Wire::Message> m;
        do m = readFrame(s, buffer);
        while (m && m->kind != XPC::Wire::Kind::reply);
        std::printf(m ? "child reply %lld\n" : "child refused\n", m ? static_cast<long long>(m->value) : 0LL);
        std::fflush(stdout);
        std::_Exit(0);
    }
    char hold[] = "hold";
    char one[] = "1";
    char* args[] = {program, hold, one, nullptr};
    ::execv(program, args);
    return 1;
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

// Enters a new user namespace, mapping this user to its root, a new mount
// namespace and a new pid namespace for the children, as "unshare -Urpm
// --mount-proc" does; forks its first process, which mounts a /proc of its
// own and dies with this one. Returns in that child (true) and in this
// process once it ended (false).
bool enterNamespaces(bool& failed) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    failed = ::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
             !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
             !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (failed) {
        std::printf("no namespaces: %s\n", std::strerror(errno));
        return false;
    }
    const pid_t first = ::fork();
    if (first == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            std::_Exit(3);
        return true;
    }
    int status = 0;
    ::waitpid(first, &status, 0);
    return false;
}

int namespaceClient(const std::filesystem::path& service, char* program) {
    bool failed = false;
    if (!enterNamespaces(failed)) return failed ? 2 : 0;
    // Pid 1 of the new namespace: the process that becomes the signed one.
    const int s = rawConnect(service);
    if (s < 0) return 1;
    const std::string before = exeOf(1);
    if (::fork() == 0) {
        for (int i = 0; i < 1000 && exeOf(1) == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sendFrameAs(s, {XPC::Wire::Kind::hello, 0, 0, {}}, 1);
        std::vector<std::uint8_t> buffer;
        auto m = readFrame(s, buffer);
        if (m && m->kind == XPC::Wire::Kind::hello) {
            sendFrameAs(s, {XPC::Wire::Kind::call, 1, 1, {}}, 1);
            do m = readFrame(s, buffer);
            while (m && m->kind != XPC::Wire::Kind::reply);
        }
        std::printf(m ? "child reply %lld\n" : "child refused\n", m ? static_cast<long long>(m->value) : 0LL);
        std::fflush(stdout);
        ::kill(1, SIGKILL);  // the namespace ends with its first process
        std::_Exit(0);
    }
    char hold[] = "hold";
    char* args[] = {program, hold, nullptr};
    ::execv(program, args);
    return 1;
}

// A listening socket at the service's path, in place of whatever was there.
int listenAt(const std::filesystem::path& service) {
    std::error_code ec;
    std::filesystem::create_directories(service.parent_path(), ec);
    ::unlink(service.c_str());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = addressOf(service);
    if (s < 0) return -1;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 64) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int namespaceServer(const std::filesystem::path& service, char* daemon, const char* otherSimulatedMac) {
    bool failed = false;
    if (!enterNamespaces(failed)) return failed ? 2 : 0;
    const int s = listenAt(service);
    if (s < 0) return 1;
    const std::string before = exeOf(1);
    if (::fork() == 0) {
        // Once the daemon runs (and has started), the socket is its.
        for (int i = 0; i < 1000 && exeOf(1) == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::printf("serving\n");
        std::fflush(stdout);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0) continue;
            std::vector<std::uint8_t> buffer;
            if (auto first = readFrame(c, buffer); first && first->kind == XPC::Wire::Kind::hello) {
                sendFrameAs(c, {XPC::Wire::Kind::hello, 0, 0, {}}, 1);
                while (auto m = readFrame(c, buffer))
                    if (m->kind == XPC::Wire::Kind::call) sendFrameAs(c, {XPC::Wire::Kind::reply, m->id, 1, {}}, 1);
            }
            ::close(c);
        }
    }
    ::close(s);
    ::setenv("QUILLMOOR_SIM_DIR", otherSimulatedMac, 1);
    char* args[] = {daemon, nullptr};
    ::execv(daemon, args);
    return 1;
}

int raceServer(const std::filesystem::path& service, char* daemon) {
    const int s = listenAt(service);
    if (s < 0) return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0) continue;
            sendFrame(c, {XPC::Wire::Kind::hello, 0, 0, {}});
            std::vector<std::uint8_t> buffer;
            while (auto m = readFrame(c, buffer))
                if (m->kind == XPC::Wire::Kind::call) sendFrame(c, {XPC::Wire::Kind::reply, m->id, 1, {}});
            ::close(c);
        }
    }
    std::printf("serving %d\n", static_cast<int>(server));
    std::fflush(stdout);
    char* args[] = {daemon, nullptr};
    ::execv(daemon, args);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "hardened") == 0) CodeSigning::enforceHardenedRuntime(argv);
    std::vector<std::string> a(argv + 1, argv + argc);
    if (!a.empty() && a[0] == "hardened") a.erase(a.begin());
    bool hold = !a.empty() && a[0] == "hold";
    if (hold) a.erase(a.begin());
    const std::string label = PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID);
    const auto service = XPC::servicePath(label, XPC::Options::privileged);
    // Before any thread starts: a process with threads may not enter a user namespace.
    if (a.size() == 2 && a[0] == "ns-client") return namespaceClient(service, argv[2]);
    if (a.size() == 3 && a[0] == "ns-server") return namespaceServer(service, argv[2], argv[3]);
    Sim::installSimulatedClock();
    if (a.size() == 3 && a[0] == "race-client") return raceClient(service, argv[2], std::atoi(argv[3]));
    if (a.size() == 2 && a[0] == "race-server") return raceServer(service, argv[2]);
    if (!a.empty() && a[0] == "serve") {
        XPC::Listener listener(label, XPC::Options::privileged);
        listener.setDelegate([](const std::shared_ptr<XPC::Connection>& connection) {
            connection->setExportedObject([](std::int64_t, std::vector<std::int64_t>, XPC::Reply reply) { reply(1); });
            connection->resume();
            return true;
        });
        if (!listener.resume()) return 1;
        std::printf("serving\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    const auto own = PrivilegedHelper::ownSigningIdentity();
    auto connection = XPC::Connection::machService(label, XPC::Options::privileged);
    connection->setCodeSigningRequirement(PrivilegedHelper::requirement(label, own ? own->teamID : ""));
    connection->resume();

    std::vector<std::vector<std::int64_t>> calls(1);
    for (const auto& word : a) {
        if (word == ";") calls.emplace_back();
        // "wait" is a call of its own.
        else if (word == "wait") calls.push_back({waitMarker}), calls.emplace_back();
        // "now" stands for the send time of a fresh call.
        else if (word == "now") calls.back().push_back(static_cast<std::int64_t>(Time::now().unixSeconds()));
        else calls.back().push_back(std::strtoll(word.c_str(), nullptr, 10));
    }
    for (auto& call : calls) {
        if (call.empty()) continue;
        const std::int64_t method = call.front();
        call.erase(call.begin());
        if (method == waitMarker) {
            std::printf("waiting\n");
            std::fflush(stdout);
            char line[64];
            if (!std::fgets(line, sizeof line, stdin)) return 1;
            continue;
        }
        std::promise<std::string> result;
        connection->send(method, call, [&](std::int64_t v) { result.set_value("reply " + std::to_string(v)); },
                         [&](XPC::Error e) { result.set_value(e == XPC::Error::invalid ? "error invalid" : "error interrupted"); });
        std::printf("%s\n", result.get_future().get().c_str());
        std::fflush(stdout);
    }
    if (hold) {
        for (;;) ::pause();
    }
    return 0;
}
