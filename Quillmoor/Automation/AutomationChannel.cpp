#include "Quillmoor/Automation/AutomationChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "QuillmoorCore/AppSupport.h"

namespace AutomationChannel {

std::filesystem::path socketPath() { return AppSupport::directory() / "automation.sock"; }

Server::Server(std::function<void(const std::vector<std::string>&)> onURLs)
    : server_(std::make_unique<QLocalServer>()), onURLs_(std::move(onURLs)) {
    const QString path = QString::fromStdString(socketPath().string());
    // A socket file left by an instance that died is stale: this instance owns the pid file.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) return;
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                std::vector<std::string> urls;
                bool done = false;
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed();
                    if (line.isEmpty()) {
                        done = true;
                        break;
                    }
                    urls.push_back(line.toStdString());
                }
                if (!urls.empty() && onURLs_) onURLs_(urls);
                if (done) {
                    socket->write("ok\n");
                    socket->flush();
                    socket->disconnectFromServer();
                }
            });
        }
    });
}

Server::~Server() {
    if (server_ && server_->isListening()) server_->close();
}

bool Server::isListening() const { return server_ && server_->isListening(); }

bool deliver(const std::vector<std::string>& urls, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath().string()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray payload;
    for (const auto& url : urls) {
        // One URL a line; a URL never holds a raw line break.
        if (url.find_first_of("\r\n") != std::string::npos) continue;
        payload += QByteArray::fromStdString(url) + "\n";
    }
    payload += "\n";
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine().trimmed() == "ok";
}

}  // namespace AutomationChannel
