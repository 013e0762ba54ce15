#pragma once

// A small HTTPS server on the loopback address for the service's clients:
// it keeps every request it is sent and answers each with the next status
// of its script (the last one repeats), stays silent, or redirects. The
// Mac trusts the "trusted" certificate (TrustedCertificate), not "other".

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

namespace HttpsTest {

inline QByteArray fixture(const std::string& name) {
    QFile f(QString(QUILLMOOR_SOURCE_DIR "/Platform/SoftwareUpdate/tests/fixtures/") + QString::fromStdString(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// While it lives, the Mac trusts the "trusted" fixture certificate as it
// would a real authority's.
class TrustedCertificate {
public:
    TrustedCertificate() : saved_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration config = saved_;
        config.addCaCertificate(QSslCertificate(fixture("trusted-cert.pem")));
        QSslConfiguration::setDefaultConfiguration(config);
    }
    ~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(saved_); }

private:
    QSslConfiguration saved_;
};

// The fixture of a client test: the application, a fresh home, a loop for
// the replies and the trusted certificate.
class ClientTest : public ::testing::Test {
protected:
    // Before the certificates: the TLS back end needs the application.
    struct AppFirst {
        AppFirst() { ensureQtApplication(); }
    } appFirst;
    TempHome home;
    Dispatch::TestLoop loop;
    TrustedCertificate trust;
};

struct Received {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class Server {
public:
    enum class Mode { answer, silent, redirect };

    explicit Server(const std::string& identity = "trusted") {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(fixture(identity + "-cert.pem")));
        config.setPrivateKey(QSslKey(fixture(identity + "-key.pem"), QSsl::Rsa));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = static_cast<QSslSocket*>(server_.nextPendingConnection())) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    serve(socket, *buffer);
                });
            }
        });
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    }

    std::string base(const std::string& path = "") const {
        return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    Mode mode = Mode::answer;
    std::deque<int> statuses{200};
    std::string redirectTo;
    std::vector<Received> received;

private:
    void serve(QSslSocket* socket, QByteArray& buffer) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        Received r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0).toStdString();
        r.path = first.value(1).toStdString();
        std::size_t length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const std::string name = lines[i].left(colon).trimmed().toLower().toStdString();
            const std::string value = lines[i].mid(colon + 1).trimmed().toStdString();
            r.headers[name] = value;
            if (name == "content-length") length = std::stoul(value);
        }
        if (static_cast<std::size_t>(buffer.size() - end - 4) < length) return;
        r.body = buffer.mid(end + 4, static_cast<qsizetype>(length)).toStdString();
        buffer.remove(0, end + 4 + static_cast<qsizetype>(length));
        received.push_back(r);
        if (mode == Mode::silent) return;
        QByteArray answer;
        if (mode == Mode::redirect) {
            answer = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + QByteArray::fromStdString(redirectTo) +
                     "\r\nContent-Length: 0\r\n\r\n";
        } else {
            const int status = statuses.front();
            if (statuses.size() > 1) statuses.pop_front();
            answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n" +
                     "Connection: close\r\nContent-Length: 2\r\n\r\n{}";
        }
        socket->write(answer);
        if (mode == Mode::answer) socket->disconnectFromHost();
    }

    QSslServer server_;
};

// Drives Qt's events (the sockets) and the test's main queue until
// `condition` holds or `realSeconds` passed.
inline bool pumpUntil(Dispatch::TestLoop& loop, const std::function<bool()>& condition, double realSeconds = 5) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > realSeconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        loop.runUntilIdle();
    }
    return true;
}

}  // namespace HttpsTest
