/*
 * Drives an analytics client through consent, recording, sending, retry and withdrawal, with time
 * under the test's control. The fixture's preferences and transport are handed to each client, so
 * a test can store values before a client exists, change them beneath it, or let a second client
 * find what the first one left. Runs that the client schedules wait for the loop. Answers come
 * from the test by a direct call, and the client may post its next request inside that call, so
 * many checks follow an answer with no loop run between.
 */
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

namespace {

// Holds each request until the test answers it.
class FakeTransport : public AnalyticsTransporting {
public:
    // Both kinds of request share one queue, so a test sees the order in which the client posted
    // them.
    struct Request {
        std::variant<AnalyticsBatch, AnalyticsWithdrawal> body;
        Completion completion;
    };
    void postEvents(const AnalyticsBatch& batch, Completion completion) override {
        requests.push_back({batch, std::move(completion)});
    }
    void postWithdrawal(const AnalyticsWithdrawal& withdrawal, Completion completion) override {
        requests.push_back({withdrawal, std::move(completion)});
    }
    bool nextIsWithdrawal() const { return std::holds_alternative<AnalyticsWithdrawal>(requests.front().body); }
    // std::get throws if the front request is of the other kind, so a wrong order fails the test
    // instead of giving a false value.
    QUuid nextWithdrawal() const { return std::get<AnalyticsWithdrawal>(requests.front().body).analyticsId; }
    const AnalyticsBatch& nextBatch() const { return std::get<AnalyticsBatch>(requests.front().body); }
    // Needs a waiting request. The request leaves the queue before its completion runs, because
    // the completion may post the next one at once; popping afterwards could no longer rely on the
    // front being the answered one.
    void answer(bool ok) {
        auto request = std::move(requests.front());
        requests.pop_front();
        request.completion(ok);
    }
    std::deque<Request> requests;
};

const QUuid oldIdentity = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));

class AnalyticsClientTest : public ::testing::Test {
protected:
    // A request left unanswered holds its client, as an in-flight one does:
    // drop them, as a transport going away does, so the client can go too.
    ~AnalyticsClientTest() override { transport->requests.clear(); }

    std::shared_ptr<AnalyticsClient> makeClient(bool collectionAllowed = true) {
        auto client = AnalyticsClient::make(defaults, transport, [] { return Time::now(); }, [] { return "1.4"; },
                                            collectionAllowed);
        // Lets the client's start-up run take place, so on return its first request, if it has
        // one, already waits in the transport.
        loop.runUntilIdle();
        return client;
    }
    // Writes past the client, in the form it reads, as an earlier launch would have left it. The
    // JSON keeps whole seconds only, so a decision with a fraction does not come back equal.
    void storeDecision(const AnalyticsConsentDecision& d) {
        std::string json = encodeJSON(d);
        defaults->set(AnalyticsClient::decisionKey, Preferences::Data(json.begin(), json.end()));
    }
    // Replaces the whole stored queue; nothing is merged, pruned or checked for duplicates until a
    // client reads it.
    void storeEvents(const std::vector<AnalyticsWireEvent>& events) {
        std::string json = encodeJSON(events);
        defaults->set(AnalyticsClient::eventsKey, Preferences::Data(json.begin(), json.end()));
    }
    // `when` serves both as the consent time and as the time of the event, so an event made here
    // has a single age. The key is free text, which lets a test name its events and follow them
    // through the queue.
    AnalyticsWireEvent eventAt(Time::Date when, const std::string& key) {
        return {QUuid::createUuid(), key, oldIdentity, 1, when, "session_problem", when, "1.0", "failure",
                "kernel_arm_failed"};
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is in place
    // before the preferences domain is opened and outlives the loop, the preferences and the
    // transport.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.test");
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
};

}  // namespace

TEST_F(AnalyticsClientTest, WithoutConsentNothingIsRecordedOrSent) {
    auto client = makeClient();
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    loop.runUntilIdle();
    // The key must be absent: even an empty list would be something written without consent.
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));
    EXPECT_TRUE(transport->requests.empty());

    // A decision of another version is no consent either.
    storeDecision({2, Time::now(), true, oldIdentity});
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    loop.runUntilIdle();
    EXPECT_TRUE(client->loadPendingEvents().empty());
    EXPECT_FALSE(client->consentGranted());
}

TEST_F(AnalyticsClientTest, GrantRecordAndSendOneEventPerProblemAndDay) {
    auto client = makeClient();
    client->grantConsent();
    auto decision = client->loadConsentDecision();
    ASSERT_TRUE(decision && decision->analyticsID);
    EXPECT_TRUE(client->consentGranted());
    loop.runUntilIdle();
    EXPECT_TRUE(transport->requests.empty());  // nothing queued yet

    client->recordSessionProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalDisarm);
    // Same identity, problem and day give the same key as the call before, so the queue stays at
    // one event.
    client->recordSessionProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalDisarm);
    // Read before the loop runs: recording stores the event at once, and only the sending waits.
    auto queued = client->loadPendingEvents();
    ASSERT_EQ(queued.size(), 1u);
    // Refers to the local copy, so it stays valid when the stored queue is emptied; the last check
    // of the test still needs its key.
    const auto& e = queued[0];
    // The identity is part of the key, so events of two identities never count as duplicates of
    // each other. The day is the UTC one.
    EXPECT_EQ(e.dedupeKey, analyticsUUIDString(*decision->analyticsID) + ":session_problem:thermal_disarm:" +
                               analyticsDayKey(Time::now()));
    EXPECT_EQ(e.analyticsId, *decision->analyticsID);
    EXPECT_EQ(e.consentedAt, decision->selectedAt);
    EXPECT_EQ(e.eventName, "session_problem");
    EXPECT_EQ(e.appVersion, "1.4");
    EXPECT_EQ(e.problemKind, "safety_intervention");
    EXPECT_EQ(e.problemCategory, "thermal_disarm");

    loop.runUntilIdle();
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextBatch().events, queued);
    // Recorded while the request is out: stays for the same run.
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelRestoreFailed);
    transport->answer(true);
    // The answer took away only the event that was in the request and posted the later one within
    // the same call; an answer that cleared the whole queue would have lost it.
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextBatch().events.size(), 1u);
    EXPECT_EQ(transport->nextBatch().events[0].problemCategory, "kernel_restore_failed");
    transport->answer(true);
    // An emptied event queue removes its key instead of storing an empty list.
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));
    EXPECT_FALSE(client->flushing());

    // Once sent, the same problem on the same day is queued again.
    client->recordSessionProblem(SessionProblemClass::safetyIntervention, SessionProblem::thermalDisarm);
    // Duplicates are judged against the waiting events alone, so a key that has been sent does not
    // block a new event.
    ASSERT_EQ(client->loadPendingEvents().size(), 1u);
    EXPECT_EQ(client->loadPendingEvents()[0].dedupeKey, e.dedupeKey);
}

TEST_F(AnalyticsClientTest, QueueKeepsTheNewestTwoHundredAndSendsTwentyAtATime) {
    auto client = makeClient();
    client->grantConsent();
    loop.runUntilIdle();
    std::vector<AnalyticsWireEvent> events;
    // Distinct keys and an age of 100 seconds keep deduplication and age pruning out of play: only
    // the limit on the count can drop an event.
    for (int i = 0; i < 200; ++i) events.push_back(eventAt(Time::now() - 100, "k" + std::to_string(i)));
    storeEvents(events);
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::powerReapplyFailed);
    auto queued = client->loadPendingEvents();
    // The queue was full with k0 to k199. The new event makes 201, so the oldest, k0, goes and k1
    // becomes the front.
    ASSERT_EQ(queued.size(), 200u);
    EXPECT_EQ(queued.front().dedupeKey, "k1");
    EXPECT_EQ(queued.back().problemCategory, "power_reapply_failed");

    loop.runUntilIdle();
    ASSERT_EQ(transport->requests.size(), 1u);
    // The batch is k1 to k20. These events bear another identity than the one just granted and
    // still go out: the queue is not filtered by identity.
    EXPECT_EQ(transport->nextBatch().events.size(), 20u);
    EXPECT_EQ(transport->nextBatch().events.front().dedupeKey, "k1");
    transport->answer(true);
    // Events leave the queue when their request is accepted, not when it is posted: 200 - 20 =
    // 180.
    EXPECT_EQ(client->loadPendingEvents().size(), 180u);
}

TEST_F(AnalyticsClientTest, OldAndUnreadableQueuesArePrunedOnRead) {
    storeEvents({eventAt(Time::now() - 52 * 86'400.0, "old")});
    auto client = makeClient();
    // The client has only been made and no consent is stored, so pruning depends neither on
    // consent nor on a new event.
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));

    // The age limit lies between these two. A day's distance or so on either side keeps the result
    // independent of the time the test takes.
    storeEvents({eventAt(Time::now() - 52 * 86'400.0, "old"), eventAt(Time::now() - 50 * 86'400.0, "kept")});
    auto kept = client->loadPendingEvents();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].dedupeKey, "kept");
    // Decodes the stored bytes past the client, since pruning must reach the preferences and not
    // just the returned list. A temporary returned by dataForKey lives until the end of this
    // statement, so the view over it is used up here and not kept.
    auto stored = decodeWireEvents(std::string_view(
        reinterpret_cast<const char*>(defaults->dataForKey(AnalyticsClient::eventsKey)->data()),
        defaults->dataForKey(AnalyticsClient::eventsKey)->size()));
    EXPECT_EQ(stored, kept);

    // Valid JSON that does not decode as events. The whole queue is dropped with its key, so later
    // reads do not meet it again.
    const std::string junk = R"([{"eventId":"nope"}])";
    defaults->set(AnalyticsClient::eventsKey, Preferences::Data(junk.begin(), junk.end()));
    EXPECT_TRUE(client->loadPendingEvents().empty());
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));
}

TEST_F(AnalyticsClientTest, WithdrawalOfNoDecisionStoresTheRefusalOnly) {
    auto client = makeClient();
    client->withdrawConsent();
    loop.runUntilIdle();
    auto decision = client->loadConsentDecision();
    ASSERT_TRUE(decision);
    // The refusal is stored although there was nothing to refuse, so from here on a decision
    // exists. With no identity ever made, there is nothing to withdraw at the service and no
    // request goes out.
    EXPECT_FALSE(decision->granted);
    EXPECT_EQ(decision->version, 1);
    EXPECT_FALSE(decision->analyticsID);
    EXPECT_TRUE(client->loadPendingWithdrawals().empty());
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(AnalyticsClientTest, WithdrawTwiceQueuesTheIdentityOnceAndClearsEvents) {
    auto client = makeClient();
    client->grantConsent();
    // Read now, because the decision stored by the withdrawal no longer carries the identity.
    const QUuid id = *client->loadConsentDecision()->analyticsID;
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    client->withdrawConsent();
    // The second call finds the identity already queued and must neither add it again nor lose it.
    client->withdrawConsent();
    // The loop has not run since the event was recorded, so the withdrawal removed it before it
    // could be sent.
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));
    EXPECT_EQ(client->loadPendingWithdrawals(), std::vector<QUuid>{id});
    EXPECT_FALSE(client->consentGranted());

    loop.runUntilIdle();
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextWithdrawal(), id);  // sent although consent is not in force
    transport->answer(true);
    EXPECT_TRUE(transport->requests.empty());  // no consent: no events request
    // Unlike the event queue, an emptied withdrawal list stays stored as an empty array.
    EXPECT_EQ(defaults->arrayForKey(AnalyticsClient::withdrawalsKey), Preferences::Array{});
}

TEST_F(AnalyticsClientTest, RegrantMakesANewIdentityAndSendsTheOldWithdrawalFirst) {
    auto client = makeClient();
    client->grantConsent();
    const QUuid first = *client->loadConsentDecision()->analyticsID;
    client->withdrawConsent();
    client->grantConsent();
    const QUuid second = *client->loadConsentDecision()->analyticsID;
    // Reusing the identity would tie the new events to the one whose withdrawal is still waiting.
    EXPECT_NE(first, second);
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);

    loop.runUntilIdle();
    // Withdrawals go before events, even though both were waiting when the run began. The events
    // follow once the withdrawal is accepted.
    ASSERT_TRUE(transport->nextIsWithdrawal());
    EXPECT_EQ(transport->nextWithdrawal(), first);
    transport->answer(true);
    ASSERT_FALSE(transport->nextIsWithdrawal());
    EXPECT_EQ(transport->nextBatch().events[0].analyticsId, second);
}

TEST_F(AnalyticsClientTest, GrantWhileInForceKeepsTheDecisionAndFlushes) {
    // A whole number of seconds, so the decision survives its JSON form and can be compared for
    // equality below.
    const AnalyticsConsentDecision stored{1, Time::Date::fromUnix(1'600'000'000), true, oldIdentity};
    storeDecision(stored);
    storeEvents({eventAt(Time::now() - 10, "waiting")});
    auto client = makeClient();
    ASSERT_EQ(transport->requests.size(), 1u);  // the start-up run
    transport->answer(false);
    EXPECT_TRUE(client->retryPending());

    // With consent in force the grant must not make a new identity or a new consent time; its only
    // effect is to start a run.
    client->grantConsent();
    EXPECT_EQ(client->loadConsentDecision(), stored);
    EXPECT_FALSE(client->retryPending());  // the grant's run replaced the wait
    loop.runUntilIdle();
    // The clock has not been advanced, so this request comes from the grant's run and not from the
    // retry timer.
    EXPECT_EQ(transport->requests.size(), 1u);
}

TEST_F(AnalyticsClientTest, FailedEventsRequestLetsAWaitingWithdrawalGoAtOnce) {
    auto client = makeClient();
    client->grantConsent();
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    loop.runUntilIdle();
    ASSERT_FALSE(transport->nextIsWithdrawal());
    // A withdrawal from another client over the same preferences arrives meanwhile.
    defaults->set(AnalyticsClient::withdrawalsKey, Preferences::Array{analyticsUUIDString(oldIdentity)});
    // After the failure the client reads the stored withdrawals again and posts the new one within
    // this call. Without that, the withdrawal would have to sit out the retry delay of the events.
    transport->answer(false);
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextWithdrawal(), oldIdentity);
    EXPECT_FALSE(client->retryPending());
    transport->answer(true);
    // The accepted withdrawal leads straight on to the events that failed before, again without a
    // wait.
    ASSERT_FALSE(transport->nextIsWithdrawal());
    // Now no withdrawal is waiting, so the same failure does lead to a timed retry.
    transport->answer(false);
    EXPECT_TRUE(client->retryPending());
    EXPECT_EQ(client->loadPendingEvents().size(), 1u);  // nothing lost on failure
}

TEST_F(AnalyticsClientTest, RetryDelaysDoubleUpToFiveMinutesAndResetOnSuccess) {
    auto client = makeClient();
    client->grantConsent();
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    loop.runUntilIdle();
    // Each failure doubles the wait: 2, 4 and so on up to 256. The next would be 512 and is held
    // at 300, which the repeated last value confirms.
    for (double wait : {2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0, 300.0, 300.0}) {
        ASSERT_EQ(transport->requests.size(), 1u);
        transport->answer(false);
        // Stops half a second short to show that the retry is not early, then covers the rest.
        // Halves are exact in binary, so the two steps add up to the wait without a rounding
        // error.
        loop.advance(wait - 0.5);
        EXPECT_TRUE(transport->requests.empty()) << wait;
        loop.advance(0.5);
        EXPECT_EQ(transport->requests.size(), 1u) << wait;
    }
    // Answers the request left over from the last pass. One success puts the delay back to 2
    // seconds, whatever it had grown to.
    transport->answer(true);
    EXPECT_EQ(client->retryDelay(), 2.0);
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelRestoreFailed);
    loop.runUntilIdle();
    transport->answer(false);
    loop.advance(2.0);
    EXPECT_EQ(transport->requests.size(), 1u);
}

TEST_F(AnalyticsClientTest, OlderSingleWithdrawalKeyIsMergedAndRetired) {
    struct Case {
        std::vector<std::string> list;
        std::string older;
        std::vector<QUuid> expected;
    };
    const QUuid other = QUuid::fromString(QStringLiteral("99999999-8888-4777-8666-555555555555"));
    // The rows in turn: the older key alone; the same identity in both places, queued once; junk
    // in the list, dropped while the older identity goes to the end; junk under the older key,
    // dropped while the list stays.
    const std::vector<Case> cases = {
        {{}, analyticsUUIDString(oldIdentity), {oldIdentity}},
        {{analyticsUUIDString(oldIdentity)}, analyticsUUIDString(oldIdentity), {oldIdentity}},
        {{"junk", analyticsUUIDString(other)}, analyticsUUIDString(oldIdentity), {other, oldIdentity}},
        {{analyticsUUIDString(other)}, "junk", {other}},
    };
    for (const auto& c : cases) {
        Preferences::Array list(c.list.begin(), c.list.end());
        defaults->set(AnalyticsClient::withdrawalsKey, list);
        defaults->set(AnalyticsClient::olderWithdrawalKey, c.older);
        // Clears the shared transport so that the requests counted below come from this pass's
        // client alone.
        transport->requests.clear();
        auto client = makeClient();
        EXPECT_EQ(client->loadPendingWithdrawals(), c.expected);
        for (const auto& id : c.expected) {
            // Withdrawals go out one per request, in list order; the next is posted when the one
            // before is accepted.
            ASSERT_EQ(transport->requests.size(), 1u);
            EXPECT_EQ(transport->nextWithdrawal(), id);
            transport->answer(true);
            EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::olderWithdrawalKey));
        }
        // No decision is stored, so no events request follows the last withdrawal.
        EXPECT_TRUE(transport->requests.empty());
    }
}

TEST_F(AnalyticsClientTest, WithoutCollectionNothingIsSentButWithdrawalsAreStillKept) {
    storeDecision({1, Time::now(), true, oldIdentity});
    auto client = makeClient(false);
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    // Consent is in force here, so it is the missing permission to collect that stops the
    // recording.
    EXPECT_TRUE(client->loadPendingEvents().empty());
    client->withdrawConsent();
    // The stored identity may have been used by a client that was allowed to collect, so its
    // withdrawal is kept even though this client cannot send it.
    EXPECT_EQ(client->loadPendingWithdrawals(), std::vector<QUuid>{oldIdentity});
    client->grantConsent();
    EXPECT_TRUE(client->consentGranted());  // granted, although without an identity
    // The choice itself is stored, but no identity is made for a client that may not collect.
    EXPECT_FALSE(client->loadConsentDecision()->analyticsID);
    loop.runUntilIdle();
    EXPECT_TRUE(transport->requests.empty());

    // A client that may collect sends the kept withdrawal.
    auto collecting = makeClient();
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextWithdrawal(), oldIdentity);
}

TEST_F(AnalyticsClientTest, AReleasedClientStopsItsRetries) {
    auto client = makeClient();
    client->grantConsent();
    client->recordSessionProblem(SessionProblemClass::failure, SessionProblem::kernelArmFailed);
    loop.runUntilIdle();
    // Answering first also lets go of the completion, which would otherwise keep the client alive
    // past the reset.
    transport->answer(false);
    client.reset();
    // Well past the first retry delay of 2 seconds; a timer that held the client, or outlived it,
    // would post here.
    loop.advance(10);
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(AnalyticsClientTest, UnreadableStoredValuesAreReportedAndNeverStopTheClient) {
    AppSupport::resetForTesting();
    // One stored value of each kind is spoiled: a version of the wrong type here, cut-off JSON for
    // the events, and a list holding a string that is no identity, a number and one good identity.
    const std::string badDecision = R"({"version":"one","granted":true})";
    defaults->set(AnalyticsClient::decisionKey, Preferences::Data(badDecision.begin(), badDecision.end()));
    const std::string badEvents = "[{\"eventId\":";
    defaults->set(AnalyticsClient::eventsKey, Preferences::Data(badEvents.begin(), badEvents.end()));
    defaults->set(AnalyticsClient::withdrawalsKey,
                  Preferences::Array{Preferences::Value(std::string("not-an-id")), Preferences::Value(std::int64_t(7)),
                                     Preferences::Value(analyticsUUIDString(oldIdentity))});

    auto client = makeClient();
    // The readable withdrawal still goes out; the unreadable ones go with the next write.
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->nextWithdrawal(), oldIdentity);
    transport->answer(true);
    loop.runUntilIdle();
    // Accepting the good withdrawal rewrote the list, and the two unreadable entries were not
    // carried over.
    EXPECT_TRUE(defaults->arrayForKey(AnalyticsClient::withdrawalsKey)->empty());
    EXPECT_FALSE(defaults->objectForKey(AnalyticsClient::eventsKey));
    // An unreadable decision counts as no decision, never as consent.
    EXPECT_FALSE(client->consentGranted());

    const std::string log = DiagnosticLog::recentTail(1 << 16);
    // Each kind of damage has its own line in the log, so dropped data leaves a trace.
    EXPECT_NE(log.find("analytics: the queued events could not be read; dropped"), std::string::npos);
    EXPECT_NE(log.find("analytics: the stored consent decision could not be read; it counts as none"),
              std::string::npos);
    EXPECT_NE(log.find("analytics: a queued withdrawal is not an identity; dropped"), std::string::npos);

    // A new choice replaces the unreadable decision.
    client->grantConsent();
    EXPECT_TRUE(client->consentGranted());
}
