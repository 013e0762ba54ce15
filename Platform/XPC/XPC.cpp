/*
 * Carries numbered calls and replies between processes over Unix stream sockets, and checks the
 * code signature of the peer when a requirement is set. A Listener accepts sockets and hands each
 * to its delegate as a Connection; a client Connection connects when its first call is queued.
 * Both ends run Connection::State::run() on a private thread: greetings are exchanged, the peer is
 * checked, and only then do calls flow. State is shared with that thread under two mutexes, and
 * where both are held, writeMutex is taken before mutex.
 */
#include "Platform/XPC/XPC.h"

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Log/UnifiedLog.h"
#include "Platform/Sim/Process.h"
#include "Platform/Sim/SimState.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace XPC {

// ---------------------------------------------------------------- wire

namespace Wire {

namespace {
// Goes through an unsigned value so that the shifts are well defined for negative numbers. The
// lowest byte goes first: 258 (0x102) is written as 02 01 and six zero bytes, and -1 as eight FF
// bytes.
void put64(std::vector<std::uint8_t>& out, std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
std::int64_t get64(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= std::uint64_t(p[i]) << (8 * i);
    return static_cast<std::int64_t>(u);
}
}  // namespace

// Frame: u32 body length, then kind (1 byte), id, value, argument count
// (1 byte) and the arguments, all little-endian.
std::vector<std::uint8_t> encode(const Message& message) {
    // The body is built first because its length leads the frame. A call with two arguments has 1
    // + 8 + 8 + 1 + 16 = 34 bytes of body and so 38 on the wire. The count takes one byte, so the
    // caller must keep the number of arguments within maxArguments, as Connection::send() does.
    std::vector<std::uint8_t> body;
    body.push_back(static_cast<std::uint8_t>(message.kind));
    put64(body, message.id);
    put64(body, message.value);
    body.push_back(static_cast<std::uint8_t>(message.arguments.size()));
    for (auto a : message.arguments) put64(body, a);
    std::vector<std::uint8_t> frame;
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::optional<Message> decode(const std::uint8_t* data, std::size_t size) {
    // 18 is the body without arguments: the kind at offset 0, the id at 1, the value at 9 and the
    // count at 17.
    if (size < 18) return std::nullopt;
    Message m;
    if (data[0] != std::uint8_t(Kind::call) && data[0] != std::uint8_t(Kind::reply) && data[0] != std::uint8_t(Kind::hello))
        return std::nullopt;
    m.kind = static_cast<Kind>(data[0]);
    m.id = get64(data + 1);
    m.value = get64(data + 9);
    const std::size_t count = data[17];
    // The size must match the count exactly: two arguments need 34 bytes, and 33 or 35 are both
    // refused. This also keeps the reads below inside the body.
    if (count > maxArguments || size != 18 + 8 * count) return std::nullopt;
    // Only calls carry arguments; a reply has its result in the value field.
    if (m.kind != Kind::call && count != 0) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) m.arguments.push_back(get64(data + 18 + 8 * i));
    return m;
}

}  // namespace Wire

// ---------------------------------------------------------------- helpers

namespace {

std::mutex starterMutex;
OnDemandStarter starter;

// Returns a copy, so that the starter runs without the lock and may take its time or replace
// itself.
OnDemandStarter currentStarter() {
    std::lock_guard lock(starterMutex);
    return starter;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string s = path.string();
    // An equal size is refused too, because the terminating null must fit: with the 108 bytes
    // Linux gives sun_path, a path of 107 characters is the longest accepted.
    if (s.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// A connected socket, or -1 with errno set.
int connectTo(const std::filesystem::path& path) {
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before anything can arrive, so that every message carries who sent it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, and connectClient() decides by it whether to ask for an
        // on-demand start.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

void closeAttestation(CodeSigning::Attestation& a) {
    // A negative number marks a descriptor that was not opened or not passed, here and in the
    // greeting code.
    for (int fd : {a.maps, a.environment, a.auxv})
        if (fd >= 0) ::close(fd);
    a = {};
}

const Log::Logger& logger() {
    static const Log::Logger l("com.orvane.quillmoor", "xpc");
    return l;
}

// Who the kernel says the peer of a socket is: the process that connected,
// or, for a client, the one that listens.
ucred peerCredentials(int fd) {
    // Stays all zero when the kernel gives no answer; checkPeer() refuses a pid of 0.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return {};
    return cred;
}

// How long a check of a peer is taken for its later messages before the
// whole check is done again: code put into it after a check is seen by the
// next one.
constexpr auto recheckAfter = std::chrono::seconds(1);

const std::vector<std::uint8_t>& greeting() {
    // Encoded once and compared byte for byte by the receiver, so both ends must build the same 22
    // bytes: the 4 of the length and a body of 18.
    static const auto frame = Wire::encode({Wire::Kind::hello, 0, 0, {}});
    return frame;
}

// The greeting, with this process's attestation for a peer that cannot read
// its /proc files (each descriptor says by its name which file it is).
bool sendGreeting(int fd) {
    auto own = CodeSigning::openOwnAttestation();
    int fds[3];
    std::size_t count = 0;
    // Packs the open descriptors at the front, since passing a negative number would make the
    // whole sendmsg() fail.
    for (int f : {own.maps, own.environment, own.auxv})
        if (f >= 0) fds[count++] = f;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    iovec io{const_cast<std::uint8_t*>(greeting().data()), greeting().size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        // The space includes padding and the length below does not. On a 64-bit system three
        // descriptors give a length of 16 + 12 = 28 and a space of 32.
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, count * sizeof(int));
    }
    ssize_t n;
    // A signal before anything was sent is no failure, so the call is repeated.
    do n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    // The kernel holds its own references to descriptors in flight, so these copies can be closed
    // whether or not the send worked.
    for (std::size_t i = 0; i < count; ++i) ::close(fds[i]);
    return n == static_cast<ssize_t>(greeting().size());
}

// The attestation holds open descriptors. Whoever receives a Greeting must hand them to
// checkPeer(), which takes them over, or to closeAttestation().
struct Greeting {
    ucred sender{};
    CodeSigning::Attestation attestation;
};

void drain(int fd);

// The peer's greeting, the first thing it sends; nothing when something else
// comes, nothing comes within the time limit, or `stopped` says so when
// `wake` is written.
std::optional<Greeting> receiveGreeting(int fd, int wake, const std::function<bool()>& stopped) {
    // One deadline for the whole wait: a signal or a wake shortens the next poll instead of
    // starting the ten seconds again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            // The wake may have been meant for a queued call rather than a stop. Draining it loses
            // nothing, because run() takes the whole outgoing queue once the greeting is done.
            drain(wake);
            if (stopped()) return std::nullopt;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) break;
    }
    std::uint8_t bytes[64];
    // Room for the sender's credentials and four descriptors, one more than the three that are
    // kept.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    // Asks for the length of the greeting and no more, so that anything sent after it stays in the
    // socket, where checkPeer() can count it.
    iovec io{bytes, greeting().size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    Greeting g;
    bool haveSender = false;
    // Control data is looked at only after a successful read; otherwise the buffer was never
    // filled.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); n > 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            std::memcpy(&g.sender, CMSG_DATA(c), sizeof g.sender);
            haveSender = true;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // The length less its header gives the payload: 28 - 16 = 12 bytes on a 64-bit system
            // are three descriptors.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                // Sorted by what they are when the peer is checked.
                if (g.attestation.maps < 0) g.attestation.maps = passed;
                else if (g.attestation.environment < 0) g.attestation.environment = passed;
                else if (g.attestation.auxv < 0) g.attestation.auxv = passed;
                else ::close(passed);
            }
        }
    }
    // A short read, missing credentials or other bytes all count as no greeting. The descriptors
    // that came along are already open in this process, so they are closed before giving up.
    if (n != static_cast<ssize_t>(greeting().size()) || !haveSender ||
        !std::equal(bytes, bytes + n, greeting().begin())) {
        closeAttestation(g.attestation);
        return std::nullopt;
    }
    return g;
}

std::size_t queuedBytes(int fd) {
    // FIONREAD tells how many bytes wait without taking any of them.
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
}

// A service's folder must belong to its user (or root) and be writable by
// nobody else, or another user could put a socket of their own there.
bool folderIsGuarded(const std::filesystem::path& folder) {
    // lstat does not follow a link, so a link standing in for the folder fails the directory test.
    // Mode 0755 passes; 0775 fails for its group write bit.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool socketIsGuarded(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    // The folder counts as much as the socket, since whoever can write to the folder can replace
    // the socket in it.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && folderIsGuarded(path.parent_path());
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL
        // makes a closed peer an error here instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void wake(int fd) {
    const char c = 1;
    // The result is ignored because the pipe does not block: when it is full, bytes are already
    // waiting and the poll wakes anyway.
    [[maybe_unused]] auto n = ::write(fd, &c, 1);
}

void drain(int fd) {
    char buffer[64];
    // Ends only because the pipe was made with O_NONBLOCK; on a blocking pipe the read after the
    // last byte would hang the thread.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void setOnDemandStarter(OnDemandStarter s) {
    std::lock_guard lock(starterMutex);
    starter = std::move(s);
}

// Client and listener both derive the path here, so they meet only if name and options agree. User
// services get a folder for each user id, for example xpc-user-1000.
std::filesystem::path servicePath(const std::string& serviceName, Options options) {
    if (options == Options::privileged) return FileManager::systemPath("/var/run/xpc") / serviceName;
    return Sim::stateDirectory() / ("xpc-user-" + std::to_string(::getuid())) / serviceName;
}

// ---------------------------------------------------------------- connection

struct Connection::State : std::enable_shared_from_this<Connection::State> {
    // At most one of the two runs. The entry leaves the map under the mutex before either is
    // called, in handleMessage() for a reply and in failPending() for an error.
    struct Pending {
        Reply reply;
        ErrorHandler onError;
    };

    // True for states made by the listener. It decides the direction: a server takes calls and
    // sends replies, a client the reverse, and only a client connects again.
    bool server = false;
    std::string serviceName;
    Options options = Options::none;

    mutable std::mutex mutex;
    std::optional<std::string> requirement;
    // Parsed once; none when the text cannot be parsed (nobody passes).
    std::shared_ptr<const CodeSigning::Requirement> parsedRequirement;
    std::function<void()> interruptionHandler;
    std::function<void()> invalidationHandler;
    CallHandler exported;
    bool resumed = false;
    bool invalidated = false;
    bool threadStarted = false;
    std::map<std::int64_t, Pending> pending;
    // Encoded calls not yet written, in the order they were made. They wait here until the
    // connection is resumed and the peer has been checked.
    std::deque<std::pair<std::int64_t, std::vector<std::uint8_t>>> outgoing;
    std::int64_t nextID = 0;
    // The checked peer: every message must come from this process.
    pid_t pid = 0;
    uid_t uid = 0;
    std::optional<std::uint64_t> startTime;
    // The checked peer process and when its whole check last passed; used on
    // the private thread only.
    std::unique_ptr<CodeSigning::CheckedProcess> checked;
    std::chrono::steady_clock::time_point checkedAt;
    // Client: the service said it checked us; calls wait for that.
    bool greeted = false;

    // The socket: written by the private thread (client) or under
    // writeMutex by any replying thread (listener side); closed only when
    // the state goes away, so a late reply never reaches a reused number.
    int fd = -1;
    // Keeps frames whole when several threads write, and keeps the client's socket from being
    // closed during a write. Take it before mutex, never while holding mutex, or send() and
    // dropClientSocket() can deadlock with the new code.
    std::mutex writeMutex;
    // Gets the private thread out of poll(): a byte is written here after a call is queued or the
    // connection is invalidated.
    int wakePipe[2] = {-1, -1};

    State() {
        if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    }
    ~State() {
        if (fd >= 0) ::close(fd);
        if (wakePipe[0] >= 0) ::close(wakePipe[0]);
        if (wakePipe[1] >= 0) ::close(wakePipe[1]);
    }

    bool isStopped() {
        std::lock_guard lock(mutex);
        return invalidated;
    }

    void startThread() {
        // called with mutex held
        if (threadStarted) return;
        threadStarted = true;
        // The thread owns a reference to the state, so the state outlives the Connection until
        // run() returns. This is what makes detaching possible.
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // Takes every waiting call out under the lock and runs the handlers without it, so a handler
    // may call send() again. A call made that way lands in the new map and is not failed by this
    // round. Frames still queued are dropped too, because their entries are gone and no reply
    // could be matched.
    void failPending(Error error) {
        std::map<std::int64_t, Pending> failed;
        {
            std::lock_guard lock(mutex);
            failed.swap(pending);
            outgoing.clear();
        }
        for (auto& [id, p] : failed)
            if (p.onError) p.onError(error);
    }

    // The last step of a connection, run off the caller's thread. The flag is set before the calls
    // are failed, so that a call made from an error handler is refused at once instead of being
    // queued with no thread left to send it.
    void finishInvalidation() {
        {
            std::lock_guard lock(mutex);
            invalidated = true;
            // Shut down, not closed: the peer sees the end, while a reply still being written
            // elsewhere keeps a valid number. The destructor closes it.
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        failPending(Error::invalid);
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            // Moved out and called after the lock is released. The other handlers are dropped here
            // so that whatever they captured, perhaps the connection itself, can be freed.
            handler = std::move(invalidationHandler);
            interruptionHandler = nullptr;
            exported = nullptr;
        }
        if (handler) handler();
    }

    void sendReply(std::int64_t id, std::int64_t value) {
        const auto frame = Wire::encode({Wire::Kind::reply, id, value, {}});
        std::lock_guard lock(writeMutex);
        // May run on any thread, long after the call arrived. Once the socket is shut down the
        // write simply fails, and nobody waits for the result.
        if (fd >= 0) writeAll(fd, frame.data(), frame.size());
    }

    // Client: connects, asking for an on-demand start when nobody listens.
    bool connectClient() {
        const auto path = servicePath(serviceName, options);
        int s = connectTo(path);
        // A missing socket file, or one with no listener behind it, is what a start can cure.
        // Other errors, such as a refused permission, fail at once. After a successful start the
        // connection is tried once more.
        if (s < 0 && (errno == ENOENT || errno == ECONNREFUSED)) {
            if (auto start = currentStarter(); start && start(serviceName, options)) s = connectTo(path);
        }
        if (s < 0) return false;
        std::optional<std::string> req;
        {
            std::lock_guard lock(mutex);
            req = requirement;
        }
        // Done only when a requirement is set; without one any service at that path is accepted.
        if (req && !socketIsGuarded(path)) {
            logger().logf(Log::Type::error, "refusing %{public}s: its socket or folder can be changed by others",
                          serviceName);
            ::close(s);
            return false;
        }
        // The pid alone can be reused by a later process, so it is paired with the start time,
        // read before the greetings take their time.
        const ucred peer = peerCredentials(s);
        const auto started = Sim::processStartTime(peer.pid);
        // Greetings both ways: ours first, then the service's once it has
        // checked us; ours carries what it needs to check us, its what we
        // need to check it.
        std::optional<Greeting> theirs;
        // Ours must go first. The service answers only after it has received and checked our
        // greeting, so if both sides waited first, both would run into the time limit.
        if (sendGreeting(s)) theirs = receiveGreeting(s, wakePipe[0], [this] { return isStopped(); });
        // The greeting must come from the very process the kernel names as the peer, not from
        // another one that holds the same socket.
        if (!theirs || theirs->sender.pid != peer.pid) {
            if (theirs) closeAttestation(theirs->attestation);
            ::close(s);
            return false;
        }
        // Takes over the passed descriptors on success and failure alike, so none are closed here.
        if (!checkPeer(s, peer, started, theirs->attestation)) {
            ::close(s);
            return false;
        }
        // Published together under the lock, because send() reads greeted and fd on other threads
        // and may write as soon as it sees them.
        std::lock_guard lock(mutex);
        fd = s;
        pid = peer.pid;
        uid = peer.uid;
        startTime = started;
        greeted = true;
        return true;
    }

    // The peer the kernel reports, checked before anything it sent after its
    // greeting is read. Whatever it sent before this check may come from
    // code it ran before it became what was checked (a program that
    // connected and then started a signed one), so nothing else may wait.
    // The passed descriptors are taken over.
    bool checkPeer(int s, const ucred& peer, std::optional<std::uint64_t> started, CodeSigning::Attestation passed) {
        std::shared_ptr<const CodeSigning::Requirement> req;
        bool required;
        {
            // Copied out so that the check, which can be slow, does not hold up callers that need
            // the mutex.
            std::lock_guard lock(mutex);
            required = requirement.has_value();
            req = parsedRequirement;
        }
        checked.reset();
        if (!required) {
            closeAttestation(passed);
        } else {
            // The start time falls back to 0 when it could not be read.
            checked = std::make_unique<CodeSigning::CheckedProcess>(peer.pid, started.value_or(0), passed);
            if (!passesCheck(peer.pid, req)) {
                checked.reset();
                return false;
            }
        }
        if (peer.pid <= 0) return false;
        // Comes after the signature check on purpose: bytes that arrived while the check ran are
        // counted as well.
        if (queuedBytes(s) != 0) {
            logger().logf(Log::Type::error, "%{public}s: peer %{public}d sent before it was checked", serviceName,
                          static_cast<int>(peer.pid));
            return false;
        }
        return true;
    }

    // The whole check of the peer, logged when it fails.
    bool passesCheck(pid_t peerPid, const std::shared_ptr<const CodeSigning::Requirement>& req) {
        std::string detail;
        // A requirement is set but could not be parsed when req is null. That counts as a refusal,
        // so a mistyped requirement shuts everyone out instead of letting everyone in.
        const auto refusal = req ? checked->check(*req, &detail) : std::optional(CodeSigning::Refusal::notSigned);
        if (!refusal) {
            // Starts a new period during which fromCheckedPeer() does without the whole check.
            checkedAt = std::chrono::steady_clock::now();
            return true;
        }
        logger().logf(Log::Type::error, "%{public}s: refusing peer %{public}d: %{public}s%{public}s%{public}s", serviceName,
                      static_cast<int>(peerPid), CodeSigning::describe(*refusal), detail.empty() ? "" : ": ",
                      detail);
        return false;
    }

    // Whether a message the kernel says `sender` sent may be taken: it must
    // be the checked process, still running what was checked, and checked
    // as a whole within the last `recheckAfter`.
    bool fromCheckedPeer(const std::optional<ucred>& sender) {
        pid_t expected;
        uid_t expectedUser;
        std::shared_ptr<const CodeSigning::Requirement> req;
        bool required;
        {
            std::lock_guard lock(mutex);
            expected = pid;
            expectedUser = uid;
            required = requirement.has_value();
            req = parsedRequirement;
        }
        // The tests go from cheap to costly, and the first that fails gives the reason. With a
        // requirement set, unchanged() is asked for each read, the whole check only when the last
        // is a second old: after a check at 0 s, a read at 0.4 s skips it, and one at 1.2 s
        // repeats it and counts again from there.
        const char* why = nullptr;
        if (!sender || sender->pid <= 0) why = "a message without credentials";
        else if (sender->pid != expected || sender->uid != expectedUser) why = "a message from another process";
        else if (required && (!checked || !checked->unchanged()))
            why = "a message from a process that no longer runs the checked program";
        else if (required && std::chrono::steady_clock::now() - checkedAt >= recheckAfter && !passesCheck(expected, req))
            why = "a message from a process that no longer satisfies the requirement";
        if (!why) return true;
        logger().logf(Log::Type::error, "%{public}s: closing the connection: %{public}s (pid %{public}d, checked %{public}d)",
                      serviceName, why, sender ? static_cast<int>(sender->pid) : 0, static_cast<int>(expected));
        return false;
    }

    // Runs on the private thread, so a slow handler delays the messages behind it. Kinds that make
    // no sense for this side are ignored.
    void handleMessage(const Wire::Message& m) {
        if (server) {
            if (m.kind != Wire::Kind::call) return;
            CallHandler handler;
            {
                std::lock_guard lock(mutex);
                // Copied so that the handler runs without the mutex and may use the connection
                // freely.
                handler = exported;
            }
            if (!handler) return;
            auto self = shared_from_this();
            // The reply function holds the state, so the handler may keep it and answer later from
            // another thread, even after the Connection object is gone.
            handler(m.value, m.arguments, [self, id = m.id](std::int64_t value) { self->sendReply(id, value); });
            return;
        }
        if (m.kind != Wire::Kind::reply) return;
        Pending p;
        {
            std::lock_guard lock(mutex);
            auto it = pending.find(m.id);
            if (it == pending.end()) return;  // a late or unknown reply
            p = std::move(it->second);
            pending.erase(it);
        }
        if (p.reply) p.reply(m.value);
    }

    // After "gone" a client may connect again for its next call, while a server ends. After
    // "refused" both end for good, since the peer itself was not acceptable.
    enum class Read { more, gone, refused };

    // Reads what is there. The kernel never joins what two processes sent
    // into one read, and tells who sent each one.
    Read readAvailable(std::vector<std::uint8_t>& buffer) {
        // One read for each poll is enough: poll() reports the socket again while data remains.
        std::uint8_t chunk[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec io{chunk, sizeof chunk};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::more;
        // Zero is the peer's orderly close; a negative result here is a real error.
        if (n <= 0) return Read::gone;
        std::optional<ucred> sender;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sender = cred;
            } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // Nobody passes descriptors here; do not keep any.
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int passed;
                    std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                    ::close(passed);
                }
            }
        }
        // Decided before the bytes join the buffer, so nothing from a refused sender is ever
        // decoded.
        if (!fromCheckedPeer(sender)) return Read::refused;
        buffer.insert(buffer.end(), chunk, chunk + n);
        std::size_t at = 0;
        // Takes out each complete frame and leaves a partial one for the next read. With 50 bytes
        // and calls of one argument (30 bytes each), the first is handled, the remaining 20 are
        // too few for the second, and those 20 stay in the buffer.
        while (buffer.size() - at >= 4) {
            std::uint32_t len = 0;
            for (int i = 0; i < 4; ++i) len |= std::uint32_t(buffer[at + i]) << (8 * i);
            // The largest valid body is known, so a larger length is treated as a broken stream at
            // once instead of collecting bytes for a frame that could never be decoded.
            if (len > 18 + 8 * Wire::maxArguments) return Read::gone;
            if (buffer.size() - at - 4 < len) break;
            auto m = Wire::decode(buffer.data() + at + 4, len);
            if (!m) return Read::gone;
            at += 4 + len;
            handleMessage(*m);
        }
        // Removed in one go after the loop, since erasing after each frame would shift the rest
        // every time.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        return Read::more;
    }

    // Returns a client to its unconnected state after the service went away; the connection stays
    // usable, and the next call makes run() connect again. Pending calls fail with
    // Error::interrupted before the interruption handler runs. That handler is copied, not moved,
    // because this can happen more than once.
    void dropClientSocket() {
        std::function<void()> handler;
        {
            std::lock_guard writing(writeMutex);  // no direct send holds the number now
            std::lock_guard lock(mutex);
            if (fd >= 0) ::close(fd);
            fd = -1;
            pid = 0;
            greeted = false;
            handler = interruptionHandler;
            checked.reset();
        }
        failPending(Error::interrupted);
        if (handler) handler();
    }

    // The body of the private thread. A server first receives the client's greeting, checks it and
    // answers; a client starts in the loop and does its greeting in connectClient(). Leaving the
    // loop leads to finishInvalidation(), so the waiting calls and the invalidation handler hear
    // of it whatever the cause.
    void run() {
        if (server) {
            ucred peer{};
            int socket;
            {
                std::lock_guard lock(mutex);
                // The listener recorded these when it accepted the socket.
                peer = {pid, uid, 0};
                socket = fd;
            }
            const auto started = Sim::processStartTime(peer.pid);
            auto theirs = receiveGreeting(socket, wakePipe[0], [this] { return isStopped(); });
            if (!theirs || theirs->sender.pid != peer.pid) {
                if (theirs) closeAttestation(theirs->attestation);
                // One that only looked whether the service listens closed
                // at once; that is no fault.
                char next;
                // MSG_PEEK looks without taking. A result of 0 means the peer closed without
                // sending more, as the probe in Listener::resume() does, and is not logged.
                if (theirs || ::recv(socket, &next, 1, MSG_PEEK | MSG_DONTWAIT) != 0)
                    logger().logf(Log::Type::error, "%{public}s: peer %{public}d did not greet first", serviceName,
                                  static_cast<int>(peer.pid));
                return finishInvalidation();
            }
            if (!checkPeer(socket, peer, started, theirs->attestation)) return finishInvalidation();
            {
                std::lock_guard lock(mutex);
                startTime = started;
            }
            // Only now may the client send its calls.
            std::lock_guard lock(writeMutex);
            sendGreeting(socket);
        }
        std::vector<std::uint8_t> buffer;
        for (;;) {
            // Each round works on a snapshot taken under the mutex, so the slow steps below run
            // without it.
            int socket = -1;
            bool haveOutgoing = false;
            bool mayCall = false;
            {
                std::lock_guard lock(mutex);
                if (invalidated) break;
                socket = fd;
                haveOutgoing = !outgoing.empty();
                mayCall = greeted;
            }
            // Connecting waits for a call: a resumed client with nothing to send only sleeps on
            // its pipe. A failed connection attempt ends the connection for good, unlike the loss
            // of one that had worked.
            if (!server && haveOutgoing && socket < 0) {
                if (!connectClient()) break;
                // Half a frame left from the old socket must not be joined to the first bytes of
                // the new one.
                buffer.clear();
                std::lock_guard lock(mutex);
                socket = fd;
                mayCall = greeted;
            }
            if (!server && haveOutgoing && mayCall) {
                bool ok = true;
                {
                    // Held while the queued calls go out, so that none sent
                    // directly overtakes them.
                    std::lock_guard writing(writeMutex);
                    std::deque<std::pair<std::int64_t, std::vector<std::uint8_t>>> frames;
                    {
                        std::lock_guard lock(mutex);
                        frames.swap(outgoing);
                    }
                    // After a failed write the rest are skipped. Their calls are still in pending,
                    // so dropClientSocket() reports them as interrupted.
                    for (auto& f : frames) ok = ok && writeAll(socket, f.second.data(), f.second.size());
                }
                if (!ok) {
                    dropClientSocket();
                    continue;
                }
            }
            // With no socket only the pipe is polled, and the timeout of -1 lets the thread sleep
            // until something happens.
            pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {socket, POLLIN, 0}};
            int n = ::poll(fds, socket >= 0 ? 2 : 1, -1);
            if (n < 0 && errno != EINTR) break;
            // Drained before the shared state is looked at again. A wake that comes later leaves
            // its byte in the pipe, so the next poll returns at once and no queued call or stop is
            // missed.
            if (fds[0].revents & POLLIN) drain(wakePipe[0]);
            if (socket >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const Read read = readAvailable(buffer);
                if (read == Read::refused || (read == Read::gone && server)) break;
                if (read == Read::gone) dropClientSocket();
            }
        }
        finishInvalidation();
    }
};

Connection::Connection(std::shared_ptr<State> state) : state_(std::move(state)) {}

// A server connection is left running, kept alive by its private thread until the peer goes away,
// so a delegate need not store the object after resuming it.
Connection::~Connection() {
    if (!state_->server) invalidate();
}

// Only records the name and options. The socket is first touched after resume(), once a call is
// queued.
std::shared_ptr<Connection> Connection::machService(const std::string& serviceName, Options options) {
    auto state = std::make_shared<State>();
    state->serviceName = serviceName;
    state->options = options;
    return std::shared_ptr<Connection>(new Connection(state));
}

// The text is kept even when it cannot be parsed, and then no peer passes. Best set before
// resume(): if a peer was accepted without a requirement, setting one later makes its next message
// end the connection, because there is no checked process to compare with.
void Connection::setCodeSigningRequirement(std::string requirement) {
    auto parsed = CodeSigning::Requirement::parse(requirement);
    std::lock_guard lock(state_->mutex);
    state_->requirement = std::move(requirement);
    state_->parsedRequirement = parsed ? std::make_shared<const CodeSigning::Requirement>(*parsed) : nullptr;
}
void Connection::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->interruptionHandler = std::move(handler);
}
// Runs at most once, on a thread of the connection and not on the caller's. One set after
// finishInvalidation() has taken the handler is not called.
void Connection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->invalidationHandler = std::move(handler);
}
// Used on the server side. While none is set, an incoming call is dropped without a reply.
void Connection::setExportedObject(CallHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->exported = std::move(handler);
}

// Has an effect once; later calls, and calls after invalidate(), do nothing. A delegate that
// accepts a connection must resume it, because the greeting the client waits for is sent by the
// thread started here.
void Connection::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->resumed || state_->invalidated) return;
    state_->resumed = true;
    state_->startThread();
}

// Only marks the connection and returns; failing the calls and running the handler happen on
// another thread. New calls are refused from this point on.
void Connection::invalidate() {
    std::lock_guard lock(state_->mutex);
    if (state_->invalidated) return;
    state_->invalidated = true;
    if (state_->threadStarted) {
        // Ends a sleeping poll in run() and also the wait in receiveGreeting(), which asks
        // isStopped() after a wake.
        wake(state_->wakePipe[1]);
    } else {
        // Never resumed: the handlers still run once, off the caller's thread.
        state_->threadStarted = true;
        std::thread([self = state_] { self->finishInvalidation(); }).detach();
    }
}

void Connection::send(std::int64_t method, std::vector<std::int64_t> arguments, Reply reply, ErrorHandler onError) {
    {
        // A call on a connection whose peer is checked and that has nothing
        // queued goes out from the caller's thread; any other waits for the
        // private thread (which connects, checks and writes in order). A
        // write that fails is seen there as the socket going away.
        std::lock_guard writing(state_->writeMutex);
        std::unique_lock lock(state_->mutex);
        // Too many arguments are refused here, before an id is used up, because the receiver would
        // treat such a frame as a broken stream.
        if (!state_->invalidated && !state_->server && arguments.size() <= Wire::maxArguments) {
            const std::int64_t id = ++state_->nextID;
            // Registered before the frame is written, since the reply can reach the private thread
            // before writeAll() returns here.
            state_->pending[id] = {std::move(reply), std::move(onError)};
            auto frame = Wire::encode({Wire::Kind::call, id, method, std::move(arguments)});
            if (state_->resumed && state_->greeted && state_->fd >= 0 && state_->outgoing.empty()) {
                const int socket = state_->fd;
                // A write can block, so the mutex is released for it. writeMutex is still held,
                // which keeps dropClientSocket() from closing the number in the meantime.
                lock.unlock();
                writeAll(socket, frame.data(), frame.size());
                return;
            }
            state_->outgoing.emplace_back(id, std::move(frame));
            // Before resume() there is no thread to wake; the call stays queued and goes out once
            // the connection is resumed.
            if (state_->resumed) wake(state_->wakePipe[1]);
            return;
        }
    }
    // Called on the caller's own thread, with both locks released so that the handler may use the
    // connection.
    if (onError) onError(Error::invalid);
}

// For a client this is 0 until the service has been checked and again after the connection is
// lost; a server has the pid from the moment of acceptance.
pid_t Connection::processIdentifier() const {
    std::lock_guard lock(state_->mutex);
    return state_->pid;
}

const std::string& Connection::serviceName() const { return state_->serviceName; }

bool Connection::isInvalidated() const {
    std::lock_guard lock(state_->mutex);
    return state_->invalidated;
}

// ---------------------------------------------------------------- listener

struct Listener::State {
    std::string serviceName;
    Options options;
    std::mutex mutex;
    // Decides on each new connection from the listener's thread. It must set up and resume those
    // it accepts.
    Delegate delegate;
    int fd = -1;
    int wakePipe[2] = {-1, -1};
    bool stopped = false;
    std::thread thread;

    ~State() {
        if (fd >= 0) ::close(fd);
        if (wakePipe[0] >= 0) ::close(wakePipe[0]);
        if (wakePipe[1] >= 0) ::close(wakePipe[1]);
    }

    // Accepts until stopped. The flag is read after each poll and before the socket is used, so a
    // wake from invalidate() ends the loop without another accept.
    void run() {
        for (;;) {
            pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno != EINTR) return;
            {
                std::lock_guard lock(mutex);
                if (stopped) return;
            }
            if (fds[0].revents & POLLIN) drain(wakePipe[0]);
            if (!(fds[1].revents & POLLIN)) continue;
            int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Filled in without its mutex, because no other thread can see the state until the
            // delegate receives the connection.
            auto state = std::make_shared<Connection::State>();
            state->server = true;
            state->serviceName = serviceName;
            state->options = options;
            const int on = 1;
            ::setsockopt(client, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
            const ucred peer = peerCredentials(client);
            state->fd = client;
            state->pid = peer.pid;
            state->uid = peer.uid;
            auto connection = std::shared_ptr<Connection>(new Connection(state));
            Delegate d;
            {
                std::lock_guard lock(mutex);
                // Copied so that the delegate runs unlocked and may itself call setDelegate() or
                // invalidate().
                d = delegate;
            }
            // A refused peer sees the connection end at once. Marking the state keeps a delegate
            // that stored the object from resuming it later; the descriptor is closed when the
            // last reference goes.
            if (!d || !d(connection)) {
                ::shutdown(client, SHUT_RDWR);
                std::lock_guard lock(state->mutex);
                state->invalidated = true;
            }
        }
    }
};

Listener::Listener(std::string serviceName, Options options) : state_(std::make_shared<State>()) {
    state_->serviceName = std::move(serviceName);
    state_->options = options;
}

Listener::~Listener() { invalidate(); }

void Listener::setDelegate(Delegate delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

bool Listener::resume() {
    // Already serving, so a second call changes nothing.
    if (state_->fd >= 0) return true;
    const auto path = servicePath(state_->serviceName, state_->options);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // The folder is ours and only ours to write; one that others can write
    // (or that another user owns) is not served from.
    struct stat folder {};
    // Takes away write permission for group and others from a folder of ours: 0775 and 0777 both
    // become 0755. A link or another user's folder is left alone and judged by the next test.
    if (::lstat(path.parent_path().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid())
        ::chmod(path.parent_path().c_str(), folder.st_mode & 07755);
    if (!folderIsGuarded(path.parent_path())) {
        logger().logf(Log::Type::error, "not serving %{public}s: its folder can be changed by others", state_->serviceName);
        return false;
    }
    sockaddr_un address;
    if (!fillAddress(path, address)) return false;
    // A successful connection means a live service, whose socket must not be removed. Otherwise a
    // leftover file is unlinked, because bind() fails on a path that exists.
    if (int probe = connectTo(path); probe >= 0) {
        ::close(probe);  // somebody serves it already
        return false;
    }
    ::unlink(path.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    // The order matters: bind() creates the file, chmod() narrows it to its owner, and only
    // listen() lets connections through, so nobody connects under the wider mode.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(s, 64) != 0) {
        ::close(s);
        return false;
    }
    if (::pipe2(state_->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(s);
        return false;
    }
    // Set before the thread starts, since run() polls it without a lock.
    state_->fd = s;
    state_->thread = std::thread([state = state_] { state->run(); });
    return true;
}

// Stops the thread before the socket is closed, so run() never polls a number that has been
// reused. The socket file stays; the next resume() for that name removes it.
void Listener::invalidate() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return;
        state_->stopped = true;
    }
    if (state_->wakePipe[1] >= 0) wake(state_->wakePipe[1]);
    if (state_->thread.joinable()) {
        // The delegate may call this on the listener's own thread, where join() would wait for
        // itself. The thread is detached instead, and the state's destructor closes the socket
        // when run() has let go of it.
        if (state_->thread.get_id() == std::this_thread::get_id()) state_->thread.detach();
        else {
            state_->thread.join();
            if (state_->fd >= 0) ::close(state_->fd);
            state_->fd = -1;
        }
    }
}

}  // namespace XPC
