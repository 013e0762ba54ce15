#include "Quillmoor/App/Automation/AutomationChannel.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include "Platform/LaunchServices/LaunchServices.h"
#include "QuillmoorCore/AppSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace AutomationChannel {

std::filesystem::path socketPath() { return AppSupport::directory() / "automation.sock"; }

namespace {
int launchGateFd = -1;
}

bool enterLaunchGate(int timeoutMs) {
    if (launchGateFd >= 0) return true;
    const auto path = AppSupport::directory() / "launch.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    launchGateFd = fd;
    return true;
}

void leaveLaunchGate() {
    if (launchGateFd < 0) return;
    ::close(launchGateFd);  // closing drops the lock
    launchGateFd = -1;
}

namespace {

// The socket's address; nothing when the path does not fit in one.
std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// Sends all of it within the time, without SIGPIPE: the peer may have gone.
bool sendAll(int fd, const char* data, std::size_t size, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    }
    return true;
}

}  // namespace

struct Server::Connection {
    int fd;
    QSocketNotifier readable;
    QByteArray buffer;
    bool complete = false;
    bool ended = false;
    explicit Connection(int socket) : fd(socket), readable(socket, QSocketNotifier::Read) {}
    ~Connection() { ::close(fd); }
};

Server::Server(std::function<void(const std::vector<std::string>&)> onURLs,
               std::function<std::string(const std::string& name)> onShortcut, int stallMs)
    : stallMs_(stallMs), onURLs_(std::move(onURLs)), onShortcut_(std::move(onShortcut)) {
    const auto path = socketPath();
    const auto address = addressOf(path);
    // A socket file left by an instance that died is stale: this instance owns the pid file.
    ::unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool listening = address && listener_ >= 0 &&
                     ::bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    // Only this user may connect; the folder is this user's alone already.
    listening = listening && ::chmod(path.c_str(), 0600) == 0 && ::listen(listener_, SOMAXCONN) == 0;
    // From here a second program finds this instance instead of becoming one.
    leaveLaunchGate();
    if (!listening) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        return;
    }
    accepting_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(accepting_.get(), &QSocketNotifier::activated, &context_, [this] { accept(); });
}

void Server::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waiting (or out of descriptors: the rest wait for the next turn)
        }
        auto connection = std::make_unique<Connection>(fd);
        Connection* c = connection.get();
        connections_.push_back(std::move(connection));
        QObject::connect(&c->readable, &QSocketNotifier::activated, &context_, [this, c] { receive(c); });
        // A client that never finishes its request does not hold a
        // connection for ever.
        QTimer::singleShot(stallMs_, &c->readable, [this, c] {
            if (!c->complete) end(c);
        });
    }
}

void Server::end(Connection* c) {
    if (c->ended) return;
    c->ended = true;
    c->readable.setEnabled(false);
    QTimer::singleShot(0, &context_, [this, c] {
        std::erase_if(connections_, [c](const std::unique_ptr<Connection>& held) { return held.get() == c; });
    });
}

void Server::receive(Connection* c) {
    char chunk[16 * 1024];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(c->fd, chunk, sizeof chunk);
        if (n > 0) {
            // Once complete, nothing more is expected: what comes is dropped.
            if (!c->complete) c->buffer.append(chunk, n);
            if (c->buffer.size() > requestLimit) {
                end(c);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (c->complete) {
        // Its answer comes on a later turn; a client gone meanwhile gets none.
        if (closed) c->readable.setEnabled(false);
        return;
    }
    // A request is complete at its blank line; it is answered on a later
    // turn, so nothing runs while the socket reads.
    QList<QByteArray> lines;
    bool done = false;
    for (qsizetype start = 0;;) {
        const qsizetype lf = c->buffer.indexOf('\n', start);
        if (lf < 0) break;
        const QByteArray line = c->buffer.mid(start, lf - start).trimmed();
        start = lf + 1;
        if (line.isEmpty()) {
            done = true;
            break;
        }
        lines.push_back(line);
    }
    if (!done) {
        // A request cut short is never performed.
        if (closed) end(c);
        return;
    }
    c->buffer.clear();
    c->complete = true;
    if (closed) c->readable.setEnabled(false);
    QTimer::singleShot(0, &context_, [this, c, lines] { answer(c, lines); });
}

void Server::answer(Connection* c, const QList<QByteArray>& lines) {
    const std::string text = perform(lines) + "\n";
    // The answer is one short line; a client that does not take it within a
    // second has it cut.
    (void)sendAll(c->fd, text.data(), text.size(), 1000);
    end(c);
}

std::string Server::perform(const QList<QByteArray>& lines) {
    // Every line is checked before anything runs: a request with a line that
    // is neither a URL nor an action name performs nothing.
    std::vector<std::string> urls;
    std::vector<std::string> shortcuts;
    for (const QByteArray& line : lines) {
        const std::string text = QString::fromUtf8(line).toStdString();
        if (line.startsWith("url ") && isURL(text.substr(4))) {
            urls.push_back(text.substr(4));
        } else if (line.startsWith("shortcut ")) {
            shortcuts.push_back(text.substr(9));
        } else {
            return "error not a request Quillmoor understands: " + text;
        }
    }
    std::string answer = "ok";
    for (const auto& name : shortcuts)
        if (onShortcut_) answer = onShortcut_(name);
    if (!urls.empty() && onURLs_) onURLs_(urls);
    return answer;
}

Server::~Server() {
    accepting_.reset();
    connections_.clear();
    if (listener_ >= 0) ::close(listener_);
}

bool Server::isListening() const { return listener_ >= 0; }

bool isURL(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos && LaunchServices::urlScheme(text).has_value();
}

namespace {

Answer exchange(const QByteArray& payload, int connectTimeoutMs, int answerTimeoutMs) {
    const auto address = addressOf(socketPath());
    if (!address) return {Answer::Kind::notRunning, {}};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return {Answer::Kind::notRunning, {}};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A full backlog (an instance busy with many clients) is waited out.
    const auto connectBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= connectBy) return {Answer::Kind::notRunning, {}};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A request cut short before its blank line is never performed.
    if (!sendAll(fd, payload.constData(), static_cast<std::size_t>(payload.size()), connectTimeoutMs))
        return {Answer::Kind::notRunning, {}};
    // Sent: from here the request may be performed, so it is never sent
    // again. A busy instance answers late; the answer is awaited for as long
    // as it keeps the connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    std::string received;
    for (;;) {
        if (const auto lf = received.find('\n'); lf != std::string::npos)
            return {Answer::Kind::answered, QByteArray::fromStdString(received.substr(0, lf)).trimmed().toStdString()};
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            received.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return {Answer::Kind::noAnswer, {}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0) return {Answer::Kind::noAnswer, {}};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return {Answer::Kind::noAnswer, {}};
    }
}

}  // namespace

Answer runShortcut(const std::string& name, int connectTimeoutMs, int answerTimeoutMs) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) return {Answer::Kind::notRunning, {}};
    return exchange("shortcut " + QByteArray::fromStdString(name) + "\n\n", connectTimeoutMs, answerTimeoutMs);
}

Answer deliver(const std::vector<std::string>& urls, int connectTimeoutMs, int answerTimeoutMs) {
    QByteArray payload;
    for (const auto& url : urls) {
        if (!isURL(url)) return {Answer::Kind::notRunning, {}};  // callers check first
        payload += "url " + QByteArray::fromStdString(url) + "\n";
    }
    payload += "\n";
    return exchange(payload, connectTimeoutMs, answerTimeoutMs);
}

}  // namespace AutomationChannel
