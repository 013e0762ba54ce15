// The analytics transport against a local HTTPS server: the request form,
// the status codes it accepts, what it refuses, and the client delivering
// its queue through it (retrying without losing an event).

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Platform/Network/Network.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Machine.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Analytics/AnalyticsTransport.h"
#include "Quillmoor/Arming/Analytics/ServiceAddress.h"
#include "Quillmoor/Arming/Analytics/tests/HttpsTestServer.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

QJsonObject objectOf(const std::string& body) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

const QUuid someIdentity = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));

class AnalyticsTransportTest : public HttpsTest::ClientTest {
protected:
    // The requests are served through Qt's event processing, which needs an application object
    // before the first server or transport is made.
    void SetUp() override {
        ensureQtApplication();
        AppSupport::resetForTesting();
    }

    // Posts through `transport` and waits for the answer.
    std::optional<bool> post(URLSessionAnalyticsTransport& transport, bool events) {
        // Stays empty if no answer comes before the pumping ends, so a comparison with either true
        // or false fails on silence too.
        std::optional<bool> result;
        auto done = [&](bool ok) { result = ok; };
        // An empty batch will do, because these tests look at the request and its outcome, not at
        // the events in it.
        if (events) transport.postEvents(AnalyticsBatch{}, done);
        else transport.postWithdrawal(AnalyticsWithdrawal{someIdentity}, done);
        // The answer needs both the test loop and real socket traffic, so running the loop alone
        // would not bring it.
        HttpsTest::pumpUntil(loop, [&] { return result.has_value(); });
        return result;
    }
    std::string log() const { return DiagnosticLog::recentTail(1 << 20); }
};

TEST_F(AnalyticsTransportTest, PostsJsonToTheServicePathsWithOrWithoutATrailingSlash) {
    HttpsTest::Server server;
    // Both spellings of the base must lead to the same paths, with neither a doubled nor a missing
    // slash.
    for (const std::string& base : {server.base("/api"), server.base("/api/")}) {
        SCOPED_TRACE(base);
        // The server is shared by both passes; without this the indexes below would still point at
        // the first pass's requests.
        server.received.clear();
        URLSessionAnalyticsTransport transport(base);
        ASSERT_EQ(post(transport, true), true);
        ASSERT_EQ(post(transport, false), true);
        ASSERT_EQ(server.received.size(), 2u);
        const auto& events = server.received[0];
        EXPECT_EQ(events.method, "POST");
        EXPECT_EQ(events.path, "/api/analytics/events");
        EXPECT_EQ(events.headers.at("content-type"), "application/json");
        // The request carries no credentials; the body is all that names a sender.
        EXPECT_EQ(events.headers.count("authorization"), 0u);
        // Even an empty batch has its "events" member, so the service gets the same form whatever
        // the number of events.
        EXPECT_EQ(objectOf(events.body).keys(), QStringList{"events"});
        const auto& withdrawal = server.received[1];
        EXPECT_EQ(withdrawal.path, "/api/analytics/withdraw");
        EXPECT_EQ(withdrawal.body, R"({"analyticsId":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})");
    }
}

TEST_F(AnalyticsTransportTest, OnlyA2xxStatusIsAccepted) {
    const struct {
        // The rows lie on both sides of the upper bound: 204, which has no body, is accepted,
        // while 300 already fails.
        int status;
        bool accepted;
    } table[] = {{200, true}, {204, true}, {300, false}, {400, false}, {500, false}};
    HttpsTest::Server server;
    URLSessionAnalyticsTransport transport(server.base());
    for (const auto& row : table) {
        SCOPED_TRACE(row.status);
        // Set before each post, so this row's status answers this row's request.
        server.statuses = {row.status};
        EXPECT_EQ(post(transport, true), row.accepted);
    }
}

TEST_F(AnalyticsTransportTest, AWrongCertificateSilenceAndRedirectsElsewhereFail) {
    HttpsTest::Server untrusted("other");
    URLSessionAnalyticsTransport toUntrusted(untrusted.base());
    EXPECT_EQ(post(toUntrusted, true), false);
    // The connection fails at the certificate, before any HTTP is sent, so the server has not seen
    // the request or its body.
    EXPECT_TRUE(untrusted.received.empty());

    // No answer: the request ends when the awake clock passes its 8 s.
    HttpsTest::Server silent;
    silent.mode = HttpsTest::Server::Mode::silent;
    URLSessionAnalyticsTransport toSilent(silent.base());
    std::optional<bool> result;
    toSilent.postEvents(AnalyticsBatch{}, [&](bool ok) { result = ok; });
    // Waits for the request to arrive before moving the clock, so what runs out below is the wait
    // for an answer and not the connecting.
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return !silent.received.empty(); }));
    // 7.9 s is just under the limit, and 0.2 s more makes 8.1, just over it. Handling Qt's events
    // in between gives a request that ended too early the chance to show it.
    loop.advance(7.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());
    loop.advance(0.2);
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return result.has_value(); }));
    EXPECT_EQ(result, false);

    HttpsTest::Server elsewhere;
    elsewhere.mode = HttpsTest::Server::Mode::redirect;
    // Takes the port from behind the last colon of the base, so the redirect points back at this
    // same server. If it were followed, the server would count a second request.
    elsewhere.redirectTo = "https://localhost:" + elsewhere.base().substr(elsewhere.base().rfind(':') + 1) + "/x";
    URLSessionAnalyticsTransport redirected(elsewhere.base());
    EXPECT_EQ(post(redirected, false), false);
    // One request only: the redirect was refused, not followed and then failed.
    EXPECT_EQ(elsewhere.received.size(), 1u);
    EXPECT_NE(log().find("analytics: analytics/withdraw refused: a redirect to https://localhost:"), std::string::npos);

    // The simulated Mac shows the requests, never their bodies.
    const auto recorded = Network::recordedRequests();
    // The failed requests are recorded too, in order: the untrusted server, the silent one, the
    // redirect.
    ASSERT_EQ(recorded.size(), 3u);
    // rfind with position 0 matches at the start only, so this tests a prefix. The reason in the
    // brackets is left open.
    EXPECT_EQ(recorded.back().rfind("POST " + elsewhere.base("/analytics/withdraw") + ": refused (", 0), 0u)
        << recorded.back();
    const auto snapshot = Sim::snapshot();
    ASSERT_TRUE(snapshot);
    // Goes through the registered section, so it checks the text that the simulated Mac itself
    // would give for its recorded requests.
    const auto lines = Sim::registeredSections().at("network").describe(snapshot->sections.at("network"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("network: 3 request(s) recorded, last: POST", 0), 0u) << lines[0];
}

TEST_F(AnalyticsTransportTest, TheServiceAddressIsASettingThatMustBeHttps) {
    auto prefs = Preferences::Defaults::standard();
    EXPECT_FALSE(configuredServiceBaseURL("analytics"));
    // An address that was never set is the normal case and must not write a log line.
    EXPECT_EQ(log().find("service address"), std::string::npos);

    // In turn: the wrong scheme, text that is no URL, https without a host, and another scheme.
    // The first also supplies the address that must not turn up in the log.
    for (const char* bad : {"http://127.0.0.1/api", "not an address", "https://", "ftp://example.com"}) {
        SCOPED_TRACE(bad);
        prefs->set(serviceBaseURLKey, std::string(bad));
        EXPECT_FALSE(configuredServiceBaseURL("analytics"));
    }
    EXPECT_NE(log().find("analytics: the service address is not a valid https address; sending is off"),
              std::string::npos);
    // The log names the problem but not the address, which could contain a password.
    EXPECT_EQ(log().find("127.0.0.1"), std::string::npos);

    prefs->set(serviceBaseURLKey, std::string("https://service.example/v1"));
    EXPECT_EQ(configuredServiceBaseURL("analytics"), "https://service.example/v1");

    // Without an address nothing is asked of the network at all.
    prefs->removeObject(serviceBaseURLKey);
    // Made after the address is removed, so the default transport finds none.
    auto transport = URLSessionAnalyticsTransport::makeDefault();
    std::optional<bool> result;
    transport->postEvents(AnalyticsBatch{}, [&](bool ok) { result = ok; });
    loop.runUntilIdle();
    // The completion is still called, with false. If it were dropped, a client waiting for it
    // would never finish its run.
    EXPECT_EQ(result, false);
    EXPECT_TRUE(Network::recordedRequests().empty());
}

// The client over the real transport: what reaches the service and what
// stays queued when it does not answer.
class AnalyticsDeliveryTest : public AnalyticsTransportTest {
protected:
    std::shared_ptr<AnalyticsClient> makeClient() {
        // The client gets its own transport to the fixture's server, so a test sees the requests
        // exactly as they arrive.
        auto transport = std::make_shared<URLSessionAnalyticsTransport>(server.base());
        auto client = AnalyticsClient::make(Preferences::Defaults::standard(), transport, [] { return Time::now(); },
                                            [] { return std::string("1.4"); }, true);
        loop.runUntilIdle();
        return client;
    }
    // Waits for the end of the current run only. A client waiting for a retry counts as settled,
    // so this does not mean that the queue is empty.
    bool settled(const AnalyticsClient& client) {
        return HttpsTest::pumpUntil(loop, [&] { return !client.flushing(); });
    }
    // Belongs to the fixture, so it outlives the clients made inside a test.
    HttpsTest::Server server;
};

TEST_F(AnalyticsDeliveryTest, ARecordedProblemReachesTheServiceInTheWireForm) {
    auto client = makeClient();
    client->grantConsent();
    // Lets the grant's own run end first. It had nothing to send, which is why exactly one request
    // is expected below.
    ASSERT_TRUE(settled(*client));
    client->recordSessionProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalDisarm);
    ASSERT_TRUE(settled(*client));
    ASSERT_EQ(server.received.size(), 1u);
    const auto decision = client->loadConsentDecision();
    ASSERT_TRUE(decision && decision->analyticsID);
    const std::string id = analyticsUUIDString(*decision->analyticsID);

    const QJsonArray events = objectOf(server.received[0].body).value("events").toArray();
    ASSERT_EQ(events.size(), 1);
    const QJsonObject e = events[0].toObject();
    // Ten members and no more, so an added one fails here as well.
    EXPECT_EQ(e.size(), 10);
    EXPECT_EQ(e.value("dedupeKey").toString().toStdString(),
              id + ":session_problem:thermal_disarm:" + analyticsDayKey(Time::now()));
    EXPECT_EQ(e.value("analyticsId").toString().toStdString(), id);
    EXPECT_EQ(e.value("consentVersion").toInt(), 1);
    // Compared as text, because the wire form has dropped the fraction of a second that the
    // decision in memory may still have.
    EXPECT_EQ(e.value("consentedAt").toString().toStdString(), analyticsDateString(decision->selectedAt));
    EXPECT_EQ(e.value("eventName").toString(), "session_problem");
    EXPECT_EQ(e.value("appVersion").toString(), "1.4");
    EXPECT_EQ(e.value("problemKind").toString(), "safety_intervention");
    EXPECT_EQ(e.value("problemCategory").toString(), "thermal_disarm");
    const auto eventId = analyticsUUIDFromString(e.value("eventId").toString().toStdString());
    ASSERT_TRUE(eventId);
    // Parsing the id and writing it again must give the same text, which shows that it was sent in
    // capitals and with hyphens.
    EXPECT_EQ(e.value("eventId").toString().toStdString(), analyticsUUIDString(*eventId));
    EXPECT_TRUE(client->loadPendingEvents().empty());
}

TEST_F(AnalyticsDeliveryTest, WithoutConsentNothingIsSentAndAWithdrawalGoesOut) {
    auto client = makeClient();
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    ASSERT_TRUE(settled(*client));
    client->withdrawConsent();
    ASSERT_TRUE(settled(*client));
    // The problem was not recorded without consent, and the withdrawal had no identity to report,
    // so neither causes a request.
    EXPECT_TRUE(server.received.empty());

    client->grantConsent();
    const QUuid id = *client->loadConsentDecision()->analyticsID;
    // Follows the grant without a loop run between, so the withdrawal is the first and only thing
    // to reach the server.
    client->withdrawConsent();
    ASSERT_TRUE(settled(*client));
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(server.received[0].path, "/analytics/withdraw");
    EXPECT_EQ(objectOf(server.received[0].body).value("analyticsId").toString().toStdString(),
              analyticsUUIDString(id));
    EXPECT_TRUE(client->loadPendingWithdrawals().empty());
}

TEST_F(AnalyticsDeliveryTest, AServerErrorOrSilenceIsRetriedAndLosesNothing) {
    auto client = makeClient();
    client->grantConsent();
    ASSERT_TRUE(settled(*client));
    // Used up one per request: the first attempt and the first retry fail, the second retry
    // succeeds.
    server.statuses = {500, 503, 200};
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelRestoreFailed);
    ASSERT_TRUE(settled(*client));
    ASSERT_EQ(server.received.size(), 1u);
    EXPECT_EQ(client->loadPendingEvents().size(), 1u);

    // The retries wait 2 s, then 4 s.
    loop.advance(1.9);
    ASSERT_TRUE(settled(*client));
    EXPECT_EQ(server.received.size(), 1u);
    // Completes the 2 s begun by the 1.9 s above, so the retry becomes due now and not earlier.
    loop.advance(0.1);
    // Both conditions are needed: the client may be idle before the retry has started, and the
    // server has the request before the client has handled the answer.
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return server.received.size() == 2 && !client->flushing(); }));
    EXPECT_EQ(client->loadPendingEvents().size(), 1u);
    loop.advance(4);
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return server.received.size() == 3 && !client->flushing(); }));
    EXPECT_TRUE(client->loadPendingEvents().empty());
    // A retry sends the same event with the same id and time; a new id on each attempt would make
    // one problem look like several.
    EXPECT_EQ(server.received[0].body, server.received[2].body);
    EXPECT_EQ(client->retryDelay(), 2.0);

    // A service that does not answer: the request times out, the event stays.
    server.mode = HttpsTest::Server::Mode::silent;
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    // The request must have arrived before the clock moves, so that the 8 s below run out on a
    // request already under way.
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return server.received.size() == 4; }));
    loop.advance(8);
    ASSERT_TRUE(settled(*client));
    EXPECT_EQ(client->loadPendingEvents().size(), 1u);
    // A timeout counts like an error status: the event stays queued and another attempt is
    // scheduled.
    EXPECT_TRUE(client->retryPending());
}

}  // namespace
