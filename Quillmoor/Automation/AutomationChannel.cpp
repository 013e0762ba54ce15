/*
 * Carries requests from another program to the running instance over a local socket, one request
 * and one answer line per connection. At start-up enterLaunchGate comes first, then Server, whose
 * constructor releases the gate once it has tried to listen. On the sending side deliver and
 * runShortcut build lines ended by a blank one and share exchange, which blocks until the answer
 * comes. Server gathers the lines per socket up to that blank line, runs the callbacks on a later
 * event-loop turn, then answers and disconnects.
 */
#include "Quillmoor/Automation/AutomationChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "QuillmoorCore/AppSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace AutomationChannel {

std::filesystem::path socketPath() { return AppSupport::directory() / "automation.sock"; }

namespace {
// The descriptor that holds the launch lock, or -1 when this program does not hold it.
int launchGateFd = -1;
}

bool enterLaunchGate(int timeoutMs) {
    if (launchGateFd >= 0) return true;
    const auto path = AppSupport::directory() / "launch.lock";
    // Close-on-exec matters: a program started from here would otherwise inherit the descriptor
    // and keep the lock after leaveLaunchGate closes it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        // The lock is tried without blocking and polled every 10 ms, so that the deadline can end
        // the wait.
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

Server::Server(std::function<void(const std::vector<std::string>&)> onURLs,
               std::function<std::string(const std::string& name)> onShortcut)
    : server_(std::make_unique<QLocalServer>()), onURLs_(std::move(onURLs)), onShortcut_(std::move(onShortcut)) {
    const QString path = QString::fromStdString(socketPath().string());
    // A socket file left by an instance that died is stale: this instance owns the pid file.
    QLocalServer::removeServer(path);
    // Must come before listen, which applies it to the socket it creates: only the same user may
    // connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = server_->listen(path);
    // From here a second program finds this instance instead of becoming one.
    leaveLaunchGate();
    // The gate is released in either case; a failed listen shows only through isListening.
    if (!listening) return;
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A request is complete at its blank line; it is answered
                // on a later turn, so nothing runs while the socket reads.
                if (socket->property("complete").toBool()) return;
                // A request may arrive in pieces, so the lines read so far are kept on the socket
                // between readyRead signals. A half line stays in the socket's buffer until its
                // end arrives.
                QStringList lines = socket->property("lines").toStringList();
                bool done = false;
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    if (line.isEmpty()) {
                        done = true;
                        break;
                    }
                    lines.push_back(QString::fromUtf8(line));
                }
                socket->setProperty("lines", lines);
                if (!done) return;
                socket->setProperty("complete", true);
                QPointer<QLocalSocket> guarded(socket);
                // The server is the timer's context, so destroying it cancels this call, which
                // uses this. A client that has gone does not stop the callbacks; it only leaves
                // nobody to answer.
                QTimer::singleShot(0, server_.get(), [this, guarded, lines] {
                    std::vector<std::string> urls;
                    std::string answer = "ok";
                    for (const QString& line : lines) {
                        if (line.startsWith("shortcut ")) {
                            if (onShortcut_) answer = onShortcut_(line.mid(9).toStdString());
                        } else {
                            urls.push_back(line.toStdString());
                        }
                    }
                    if (!urls.empty() && onURLs_) onURLs_(urls);
                    if (!guarded) return;
                    guarded->write(QByteArray::fromStdString(answer) + "\n");
                    guarded->flush();
                    guarded->disconnectFromServer();
                });
            });
        }
    });
}

Server::~Server() {
    if (server_ && server_->isListening()) server_->close();
}

bool Server::isListening() const { return server_ && server_->isListening(); }

namespace {

// The time-out applies to each wait, not to the sum: with 2000, connecting may take almost 2
// seconds and the answer as long again.
std::optional<std::string> exchange(const QByteArray& payload, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return std::nullopt;
    }
    return socket.readLine().trimmed().toStdString();
}

}  // namespace

std::optional<std::string> runShortcut(const std::string& name, int timeoutMs) {
    // A line break in the name would split the request into more lines, so such a name is refused
    // before connecting.
    if (name.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return exchange("shortcut " + QByteArray::fromStdString(name) + "\n\n", timeoutMs);
}

bool deliver(const std::vector<std::string>& urls, int timeoutMs) {
    QByteArray payload;
    for (const auto& url : urls) {
        // One URL a line; a URL never holds a raw line break.
        if (url.find_first_of("\r\n") != std::string::npos) continue;
        payload += QByteArray::fromStdString(url) + "\n";
    }
    // The blank line ends the request. An empty URL list still sends it, so the result then tells
    // only whether an instance answered "ok".
    payload += "\n";
    return exchange(payload, timeoutMs) == std::optional<std::string>("ok");
}

}  // namespace AutomationChannel
