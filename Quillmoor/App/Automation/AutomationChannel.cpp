#include "Quillmoor/App/Automation/AutomationChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "Platform/LaunchServices/LaunchServices.h"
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

Server::Server(std::function<void(const std::vector<std::string>&)> onURLs,
               std::function<std::string(const std::string& name)> onShortcut, int stallMs)
    : server_(std::make_unique<QLocalServer>()), onURLs_(std::move(onURLs)), onShortcut_(std::move(onShortcut)) {
    const QString path = QString::fromStdString(socketPath().string());
    // A socket file left by an instance that died is stale: this instance owns the pid file.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = server_->listen(path);
    // From here a second program finds this instance instead of becoming one.
    leaveLaunchGate();
    if (!listening) return;
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, stallMs] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A client that never finishes its request does not hold a
            // connection for ever.
            QPointer<QLocalSocket> stalled(socket);
            QTimer::singleShot(stallMs, socket, [stalled] {
                if (stalled && !stalled->property("complete").toBool()) drop(stalled);
            });
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { receive(socket); });
        }
    });
}

void Server::drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

void Server::receive(QLocalSocket* socket) {
    // A request is complete at its blank line; it is answered on a later
    // turn, so nothing runs while the socket reads.
    if (socket->property("complete").toBool()) {
        socket->readAll();  // nothing more is expected
        return;
    }
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (buffer.size() > requestLimit) {
        drop(socket);
        return;
    }
    QList<QByteArray> lines;
    bool done = false;
    for (qsizetype start = 0;;) {
        const qsizetype lf = buffer.indexOf('\n', start);
        if (lf < 0) break;
        const QByteArray line = buffer.mid(start, lf - start).trimmed();
        start = lf + 1;
        if (line.isEmpty()) {
            done = true;
            break;
        }
        lines.push_back(line);
    }
    if (!done) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("buffer", QVariant());
    socket->setProperty("complete", true);
    QPointer<QLocalSocket> guarded(socket);
    QTimer::singleShot(0, server_.get(), [this, guarded, lines] {
        const std::string answer = perform(lines);
        if (!guarded) return;
        guarded->write(QByteArray::fromStdString(answer) + "\n");
        guarded->flush();
        guarded->disconnectFromServer();
    });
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
    if (server_ && server_->isListening()) server_->close();
}

bool Server::isListening() const { return server_ && server_->isListening(); }

bool isURL(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos && LaunchServices::urlScheme(text).has_value();
}

namespace {

Answer exchange(const QByteArray& payload, int connectTimeoutMs, int answerTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(connectTimeoutMs)) return {Answer::Kind::notRunning, {}};
    socket.write(payload);
    // A request cut short before its blank line is never performed.
    if (!socket.waitForBytesWritten(connectTimeoutMs) && socket.bytesToWrite() > 0) return {Answer::Kind::notRunning, {}};
    // Sent: from here the request may be performed, so it is never sent
    // again. A busy instance answers late; the answer is awaited for as long
    // as it keeps the connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    while (!socket.canReadLine()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) {
            if (socket.canReadLine()) break;
            return {Answer::Kind::noAnswer, {}};
        }
    }
    return {Answer::Kind::answered, socket.readLine().trimmed().toStdString()};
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
