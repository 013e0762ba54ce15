// The software-update stand-in: no feed means no network and "no update source";
// a feed answers over HTTPS from a local test server; garbage, a certificate
// the Mac does not trust, or silence is "could not check", never a hang.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <chrono>
#include <memory>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Machine.h"
#include "Platform/SoftwareUpdate/SoftwareUpdate.h"
#include "Platform/tests/TempHome.h"

namespace {

using SoftwareUpdate::Outcome;

// Makes the one application object that Qt's event loop needs, unless the process already has one.
// The arguments are static because QCoreApplication refers to them for as long as it lives, and
// the object is deliberately left alive until the process ends.
void ensureCoreApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "Platform_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
}

QByteArray fixture(const char* name) {
    QFile f(QString(QUILLMOOR_SOURCE_DIR "/Platform/SoftwareUpdate/tests/fixtures/") + name);
    // A missing file fails the test but does not stop it: the caller goes on with empty data.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// A one-page HTTPS server on the loopback address.
class FeedServer {
public:
    // A silent server takes the connection and the request but sends nothing back, which keeps a
    // check open until its time-out or its abort.
    enum class Mode { answer, silent };
    // `identity` picks the fixture pair "<identity>-cert.pem" and "<identity>-key.pem", so a test
    // chooses between the certificate the Mac trusts and another one. The server lives on the
    // test's own thread and answers only while that thread runs the event loop.
    FeedServer(const char* identity, Mode mode, QByteArray body) : mode_(mode), body_(std::move(body)) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(fixture((std::string(identity) + "-cert.pem").c_str())));
        config.setPrivateKey(QSslKey(fixture((std::string(identity) + "-key.pem").c_str()), QSsl::Rsa));
        // The server asks its clients for no certificate; the client's check of the server is not
        // affected.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(config);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (auto* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces. They are gathered until the blank line that
                    // ends the headers, and `request()` shows them even when the server stays
                    // silent.
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n") || mode_ == Mode::silent) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    // Closes only after the pending bytes are written, so the answer is not cut
                    // short.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, which `url()` reads back; test runs side by
        // side do not collide.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + "/feed.json"; }
    const QByteArray& request() const { return request_; }

private:
    QSslServer server_;
    Mode mode_;
    QByteArray body_;
    QByteArray request_;
};

// Gives each test a controller for version 1.2.0 that collects its results, with the trusted
// fixture certificate added to Qt's default TLS configuration. That configuration belongs to the
// whole process, so it is put back afterwards.
class SoftwareUpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        ensureCoreApp();
        // The Mac trusts the "trusted" certificate, as it would a real CA's.
        saved_ = QSslConfiguration::defaultConfiguration();
        QSslConfiguration config = saved_;
        config.addCaCertificate(QSslCertificate(fixture("trusted-cert.pem")));
        QSslConfiguration::setDefaultConfiguration(config);
        updater = std::make_unique<SoftwareUpdate::StandardUpdaterController>("1.2.0");
        updater->onResult = [this](const SoftwareUpdate::Result& r) { results.push_back(r); };
    }
    void TearDown() override {
        // The controller goes first, so a check still under way is aborted while `results` and the
        // test's configuration still exist.
        updater.reset();
        QSslConfiguration::setDefaultConfiguration(saved_);
    }
    void setFeed(const std::string& url) { Preferences::Defaults::standard()->set(SoftwareUpdate::feedURLKey, url); }
    // Runs the event loop until the check ends (real time: the server is real).
    bool waitForResult(int limitMs = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (updater->sessionInProgress() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // False means the limit ran out with the check still open. With no check under way this
        // returns true at once, which suits checks that end inside the call.
        return !updater->sessionInProgress();
    }

    // Declared first, so it is built before the controller registers its preferences and destroyed
    // after the controller.
    TempHome home;
    QSslConfiguration saved_;
    std::unique_ptr<SoftwareUpdate::StandardUpdaterController> updater;
    std::vector<SoftwareUpdate::Result> results;
};

TEST_F(SoftwareUpdateTest, WithNoFeedAddressEveryCheckSaysNoSourceIsSetAndNothingIsAsked) {
    updater->checkForUpdatesInBackground();
    // No event loop has run yet: without a feed address the check ends inside the call.
    EXPECT_FALSE(updater->sessionInProgress());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::noSource);
    updater->checkForUpdates();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].userInitiated);
    const auto checks = SoftwareUpdate::recordedChecks();
    ASSERT_EQ(checks.size(), 2u);
    // The oldest check comes first, so this is the background one.
    EXPECT_EQ(checks[0], "background check of no feed: no update source; no feed address is set");
}

TEST_F(SoftwareUpdateTest, AFeedOverHttpsNamesANewerVersionOrTheSame) {
    // The running version is 1.2.0. "1.2" counts as equal, because its missing part is taken as 0,
    // and the older 1.1.9 is no update either.
    const struct {
        const char* body;
        Outcome outcome;
    } table[] = {
        {R"({"version": "1.3.0", "notes": "faster"})", Outcome::updateAvailable},
        {R"({"version": "1.2"})", Outcome::noUpdate},
        {R"({"version": "1.1.9"})", Outcome::noUpdate},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.body);
        FeedServer server("trusted", FeedServer::Mode::answer, row.body);
        setFeed(server.url());
        // The controller is shared by all rows, so the results of the row before have to go.
        results.clear();
        updater->checkForUpdatesInBackground();
        // The caller is not held up: the answer comes later.
        EXPECT_TRUE(updater->sessionInProgress());
        EXPECT_TRUE(results.empty());
        ASSERT_TRUE(waitForResult());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, row.outcome) << results[0].detail;
        // Shows that the outcome came from a request that really reached the server.
        EXPECT_TRUE(server.request().startsWith("GET /feed.json HTTP/1.1"));
    }
}

TEST_F(SoftwareUpdateTest, GarbageAWrongCertificateSilenceOrAPlainAddressCannotBeChecked) {
    // Ends the silent row after 0.3 s, well within the 5 s that `waitForResult` allows.
    updater->timeoutSeconds = 0.3;
    const struct {
        const char* name;
        const char* identity;
        FeedServer::Mode mode;
        const char* body;
        bool plainHttp;
    } table[] = {
        {"garbage", "trusted", FeedServer::Mode::answer, "<html>not a feed</html>", false},
        {"a version that is no version", "trusted", FeedServer::Mode::answer, R"({"version": "1.3; rm -rf"})", false},
        {"a certificate the Mac does not trust", "other", FeedServer::Mode::answer, R"({"version": "9.0"})", false},
        {"no answer", "trusted", FeedServer::Mode::silent, "", false},
        {"a plain http address", "trusted", FeedServer::Mode::answer, R"({"version": "9.0"})", true},
    };
    // Where a refused row names version 9.0, a check that let it through would report an update,
    // so "could not check" proves the refusal.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        FeedServer server(row.identity, row.mode, row.body);
        std::string url = server.url();
        // Replaces the five characters of "https" and keeps host and port. The scheme test then
        // ends the check before any connection is made.
        if (row.plainHttp) url.replace(0, 5, "http");
        setFeed(url);
        results.clear();
        updater->checkForUpdatesInBackground();
        ASSERT_TRUE(waitForResult());
        // Exactly one: a failed check must not report twice.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, Outcome::couldNotCheck);
        EXPECT_FALSE(results[0].detail.empty());
    }
}

// A controller that goes while its check waits for an answer reports
// nothing, then or later.
TEST_F(SoftwareUpdateTest, AControllerGoneDuringACheckReportsNothing) {
    // With a silent server the check is certain to be open still when the controller is destroyed.
    FeedServer server("trusted", FeedServer::Mode::silent, "");
    setFeed(server.url());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(updater->sessionInProgress());
    // The destructor marks the controller as gone and aborts the transfer; the handler sees the
    // mark and returns without calling `onResult`.
    updater.reset();
    QElapsedTimer timer;
    // The loop runs on for 300 ms, so that an answer delivered late would still show up in
    // `results`.
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(results.empty());
}

TEST_F(SoftwareUpdateTest, TheFailurePointMakesChecksFailWithoutTheNetwork) {
    FeedServer server("trusted", FeedServer::Mode::answer, R"({"version": "9.0"})");
    setFeed(server.url());
    // Arms the failure point that `check` takes before it starts a transfer. The feed itself is
    // good and newer, so only the failure can explain the outcome.
    ASSERT_TRUE(Sim::transact([](Sim::Transaction& t) { t.state.failures["updates.check"] = {1, 1}; }));
    updater->checkForUpdates();
    // The result is there without running the event loop, since this failure also ends the check
    // inside the call.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::couldNotCheck);
    EXPECT_TRUE(server.request().isEmpty());
}

// Compared as text, "1.10" would sort before "1.9". In the last case the first parts, 0 and 1,
// already decide, and the nines after them do not count.
TEST(SoftwareUpdateVersions, DottedNumbersCompareByPart) {
    EXPECT_EQ(SoftwareUpdate::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(SoftwareUpdate::compareVersions("1.2", "1.2.0"), 0);
    EXPECT_EQ(SoftwareUpdate::compareVersions("0.9.9", "1"), -1);
}

}  // namespace
