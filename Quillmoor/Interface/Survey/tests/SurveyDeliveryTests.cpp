// The survey sender against a local HTTPS server, and the coordinator that
// offers the survey once, keeps an answer that failed and resends it once.

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <deque>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Analytics/tests/HttpsTestServer.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"
#include "Quillmoor/Interface/Survey/SurveySender.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

class SurveySenderTest : public HttpsTest::ClientTest {
protected:
    void SetUp() override { ensureQtApplication(); }
    // Makes the asynchronous call look synchronous by running the loop until the completion has
    // stored its result. An empty return means that no completion came, which the comparisons in
    // the tests report as a failure.
    std::optional<SurveyDelivery> send(WorkerSurveyClient& client, const SurveySubmission& s) {
        std::optional<SurveyDelivery> result;
        client.send(s, [&](SurveyDelivery d) { result = d; });
        HttpsTest::pumpUntil(loop, [&] { return result.has_value(); });
        return result;
    }
};

// The base ends in a slash, yet the path must come out as "/v1/survey" with a single one. Exact
// body texts pin the key order and the absence of white space and of an empty detail.
TEST_F(SurveySenderTest, PostsSortedStringKeysAndClassifiesTheStatus) {
    HttpsTest::Server server;
    WorkerSurveyClient client(server.base("/v1/"));
    ASSERT_EQ(send(client, {"other", "a podcast"}), SurveyDelivery::sent);
    ASSERT_EQ(send(client, {"reddit", std::nullopt}), SurveyDelivery::sent);
    ASSERT_EQ(server.received.size(), 2u);
    EXPECT_EQ(server.received[0].method, "POST");
    EXPECT_EQ(server.received[0].path, "/v1/survey");
    EXPECT_EQ(server.received[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(server.received[0].body, R"({"answer":"other","detail":"a podcast"})");
    EXPECT_EQ(server.received[1].body, R"({"answer":"reddit"})");

    const struct {
        int status;
        SurveyDelivery delivery;
    } table[] = {{204, SurveyDelivery::sent},     {404, SurveyDelivery::rejected}, {429, SurveyDelivery::rejected},
                 {301, SurveyDelivery::failed},   {500, SurveyDelivery::failed},   {503, SurveyDelivery::failed}};
    // Covers each class, with 429 as the case easily taken for a temporary failure: it counts as
    // rejected.
    for (const auto& row : table) {
        SCOPED_TRACE(row.status);
        server.statuses = {row.status};
        EXPECT_EQ(send(client, {"x", std::nullopt}), row.delivery);
    }
}

// Three ways to get no HTTP status, all reported as failed: no address, a server whose certificate
// is not accepted, and a server that never answers.
TEST_F(SurveySenderTest, NoAddressAWrongCertificateOrSilenceFail) {
    WorkerSurveyClient nowhere(std::nullopt);
    EXPECT_EQ(send(nowhere, {"x", std::nullopt}), SurveyDelivery::failed);

    HttpsTest::Server untrusted("other");
    WorkerSurveyClient toUntrusted(untrusted.base());
    EXPECT_EQ(send(toUntrusted, {"x", std::nullopt}), SurveyDelivery::failed);
    // The connection must break before the request is handed over, so the answer never reaches
    // this server.
    EXPECT_TRUE(untrusted.received.empty());

    HttpsTest::Server silent;
    silent.mode = HttpsTest::Server::Mode::silent;
    WorkerSurveyClient toSilent(silent.base());
    std::optional<SurveyDelivery> result;
    toSilent.send({"x", std::nullopt}, [&](SurveyDelivery d) { result = d; });
    // Waits for the request to arrive first, so that the time advanced below is spent waiting for
    // the reply.
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return !silent.received.empty(); }));
    // Brackets the client's limit of 15 s: nothing at 14.9 s, failed by 14.9 + 0.2 = 15.1 s.
    loop.advance(14.9);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    loop.advance(0.2);
    ASSERT_TRUE(HttpsTest::pumpUntil(loop, [&] { return result.has_value(); }));
    EXPECT_EQ(result, SurveyDelivery::failed);
}

// A sender that answers from a script, at once.
class ScriptedSender final : public SurveySending {
public:
    // Notes the submission, then completes before returning, so a test can check the store right
    // after a send without running the loop. Once the script is used up, every send succeeds.
    void send(const SurveySubmission& s, Completion completion) override {
        sent.push_back(s);
        const SurveyDelivery d = outcomes.empty() ? SurveyDelivery::sent : outcomes.front();
        if (!outcomes.empty()) outcomes.pop_front();
        completion(d);
    }
    std::deque<SurveyDelivery> outcomes;
    std::vector<SurveySubmission> sent;
};

class SurveyCoordinatorTest : public ::testing::Test {
protected:
    // Puts the test in the place of the app: readiness is the flag, delays become timers on the
    // test loop, and presenting just counts and keeps the send function for the test to call.
    std::shared_ptr<AcquisitionSurveyCoordinator> makeCoordinator() {
        return AcquisitionSurveyCoordinator::make(
            store, sender, [this] { return ready; },
            [this](double seconds, std::function<void()> work) {
                timers.push_back(Dispatch::Timer::once(Dispatch::Queue::main(), seconds, std::move(work)));
            },
            [this](AcquisitionSurveyCoordinator::Send send) {
                ++presented;
                this->send = std::move(send);
            });
    }
    // Timers stay in the list after firing, so only those still valid are counted.
    std::size_t pendingTimers() const {
        return std::count_if(timers.begin(), timers.end(), [](const Dispatch::Timer& t) { return t.isValid(); });
    }

    // Members are built in this order, so the temporary home is in place before the store takes
    // the standard preferences, and it goes last.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<SurveyStore> store = std::make_shared<SurveyStore>(Preferences::Defaults::standard());
    std::shared_ptr<ScriptedSender> sender = std::make_shared<ScriptedSender>();
    std::vector<Dispatch::Timer> timers;
    bool ready = true;
    int presented = 0;
    AcquisitionSurveyCoordinator::Send send;
};

TEST_F(SurveyCoordinatorTest, OffersOnceAndOnlyWhenReady) {
    auto coordinator = makeCoordinator();
    ready = false;
    coordinator->offerIfNeeded();
    coordinator->offerIfNeeded();
    EXPECT_EQ(pendingTimers(), 1u);

    // Another window is up for 10 s: the first check after it goes shows the survey.
    loop.advance(1.5);
    // Checks come at 1.5 s and then every 2 s. These four steps end at 9.5 s, all refused; 1.9 s
    // more makes 11.4 s, still before the next check, and the last 0.1 s reaches it at 11.5 s.
    loop.advance(2 * 4);
    EXPECT_EQ(presented, 0);
    ready = true;
    loop.advance(1.9);
    EXPECT_EQ(presented, 0);
    loop.advance(0.1);
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(store->offered());
    EXPECT_TRUE(coordinator->isPresenting);
    EXPECT_FALSE(coordinator->isWaiting());

    // Cleared by hand, so what blocks the new offer is the stored mark and not a survey still on
    // screen.
    coordinator->isPresenting = false;
    coordinator->offerIfNeeded();
    EXPECT_EQ(pendingTimers(), 0u);
    loop.advance(10);
    EXPECT_EQ(presented, 1);
}

// One check at 1.5 s and 450 more at 2 s intervals end at 901.5 s, about a quarter of an hour; the
// 1200 s advanced go well past it. A lapsed offer leaves the stored mark unset, so a later call
// starts waiting again.
TEST_F(SurveyCoordinatorTest, AnOfferLapsesAfter451ChecksWithoutUsingItUp) {
    int checks = 0;
    auto counting = AcquisitionSurveyCoordinator::make(
        store, sender, [&] { ++checks; return false; },
        [this](double seconds, std::function<void()> work) {
            timers.push_back(Dispatch::Timer::once(Dispatch::Queue::main(), seconds, std::move(work)));
        },
        [](AcquisitionSurveyCoordinator::Send) {});
    counting->offerIfNeeded();
    loop.advance(20 * 60);
    EXPECT_EQ(checks, 451);
    EXPECT_FALSE(counting->isWaiting());
    EXPECT_FALSE(store->offered());
    counting->offerIfNeeded();
    EXPECT_TRUE(counting->isWaiting());
}

// Two coordinators over the same store stand for two launches. The kept answer has to leave the
// store whether or not the second try succeeds.
TEST_F(SurveyCoordinatorTest, AFailedAnswerIsKeptAndResentOnceAfterTheNextLaunch) {
    auto coordinator = makeCoordinator();
    coordinator->offerIfNeeded();
    loop.advance(1.5);
    ASSERT_TRUE(send);

    sender->outcomes = {SurveyDelivery::failed};
    send(SurveySubmission("other", "a podcast"));
    EXPECT_EQ(store->pending(), SurveySubmission("other", "a podcast"));

    // The next launch tries it once; a second failure loses it.
    auto next = makeCoordinator();
    sender->outcomes = {SurveyDelivery::failed};
    next->resendPending();
    EXPECT_EQ(sender->sent.size(), 2u);
    EXPECT_FALSE(store->pending());
    // Nothing is kept any more, so the count of sends stays at two.
    next->resendPending();
    EXPECT_EQ(sender->sent.size(), 2u);

    // A rejected answer is not kept.
    sender->outcomes = {SurveyDelivery::rejected};
    send(SurveySubmission("reddit", std::nullopt));
    EXPECT_FALSE(store->pending());
}

TEST_F(SurveyCoordinatorTest, AnUnreadableKeptAnswerIsDroppedWithALogLine) {
    AppSupport::resetForTesting();
    const std::string garbage = "{\"detail\": 1";
    // Written straight under the store's key, past the store, because a SurveySubmission could not
    // produce this broken JSON.
    Preferences::Defaults::standard()->set(SurveyStore::pendingKey, Preferences::Data(garbage.begin(), garbage.end()));
    EXPECT_FALSE(store->pending());
    auto coordinator = makeCoordinator();
    coordinator->resendPending();
    EXPECT_TRUE(sender->sent.empty());
    // The key itself must be gone, or the same unreadable data would turn up at every launch.
    EXPECT_FALSE(Preferences::Defaults::standard()->objectForKey(SurveyStore::pendingKey));
    EXPECT_NE(DiagnosticLog::recentTail(1 << 16).find("survey: a kept answer could not be read; dropped"),
              std::string::npos);
}

// The fixture holds the timer and the scheduling callback returns nothing, so the coordinator has
// no handle to cancel it. The check still comes due at 1.5 s, within the 5 s advanced, and must
// then find its coordinator gone and do nothing.
TEST_F(SurveyCoordinatorTest, AReleasedCoordinatorEndsItsPollsQuietly) {
    auto coordinator = makeCoordinator();
    coordinator->offerIfNeeded();
    coordinator.reset();
    loop.advance(5);
    EXPECT_EQ(presented, 0);
    EXPECT_FALSE(store->offered());
}

}  // namespace
