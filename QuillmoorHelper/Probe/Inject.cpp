// Put into a program with LD_PRELOAD: appends the pid of every process it
// is loaded into to the file named by QUILLMOOR_INJECTED_LOG.
//
// As an attacker's library would, it can also hide itself and use the
// program's identity: with QUILLMOOR_INJECTED_REWRITE set, it rewrites the
// loader's variables of the environment in place (so the program and /proc
// see none); with QUILLMOOR_INJECTED_CALL naming the helper daemon's socket,
// it calls the daemon's protocol version from its constructor and again a
// second later from a thread of its own, appending "constructor reply <n>"
// or "constructor refused", and "later ..." to the log.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

void append(const char* text) {
    const char* log = std::getenv("QUILLMOOR_INJECTED_LOG");
    if (!log) return;
    if (std::FILE* f = std::fopen(log, "a")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// The frame of the XPC stand-in: u32 length, kind, id, value, no arguments.
std::vector<std::uint8_t> frame(std::uint8_t kind, std::int64_t id, std::int64_t value) {
    std::vector<std::uint8_t> f(4 + 18, 0);
    f[0] = 18;
    f[4] = kind;
    for (int i = 0; i < 8; ++i) {
        f[5 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(id) >> (8 * i));
        f[13 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    return f;
}

// The next whole frame's kind and value; kind 0 when none came.
std::pair<int, std::int64_t> readFrame(int s) {
    std::uint8_t f[22];
    std::size_t have = 0;
    while (have < sizeof f) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return {0, 0};
        const ssize_t n = ::recv(s, f + have, sizeof f - have, 0);
        if (n <= 0) return {0, 0};
        have += static_cast<std::size_t>(n);
    }
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t(f[13 + i]) << (8 * i);
    return {f[4], static_cast<std::int64_t>(value)};
}

int keptAuxv = -1;  // opened while the program is still dumpable

// One call as the program it is loaded into: greets with the program's own
// map and auxiliary vector, as the program's own client does.
std::string callDaemon(const char* socketPath) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "refused";
    int fds[2] = {::open("/proc/self/maps", O_RDONLY | O_CLOEXEC), ::fcntl(keptAuxv, F_DUPFD_CLOEXEC, 0)};
    auto hello = frame(3, 0, 0);
    iovec io{hello.data(), hello.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (fds[0] >= 0 && fds[1] >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof fds);
        std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    }
    ::sendmsg(s, &message, MSG_NOSIGNAL);
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    std::string outcome = "refused";
    if (readFrame(s).first == 3) {
        const auto call = frame(1, 1, 1);
        ::send(s, call.data(), call.size(), MSG_NOSIGNAL);
        const auto [kind, value] = readFrame(s);
        if (kind == 2) outcome = "reply " + std::to_string(value);
    }
    ::close(s);
    return outcome;
}

__attribute__((constructor)) void injected() {
    if (std::getenv("QUILLMOOR_INJECTED_LOG")) append((std::to_string(::getpid()) + "\n").c_str());
    if (std::getenv("QUILLMOOR_INJECTED_REWRITE")) {
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "LD_", 3) == 0) (*e)[0] = 'X';
    }
    const char* socketPath = std::getenv("QUILLMOOR_INJECTED_CALL");
    if (!socketPath) return;
    keptAuxv = ::open("/proc/self/auxv", O_RDONLY | O_CLOEXEC);
    const std::string path = socketPath;
    append(("constructor " + callDaemon(path.c_str()) + "\n").c_str());
    std::thread([path] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        append(("later " + callDaemon(path.c_str()) + "\n").c_str());
    }).detach();
}

}  // namespace
