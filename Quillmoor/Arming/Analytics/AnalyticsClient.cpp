/*
 * Queues consented analytics events and identity withdrawals in the preferences and sends them
 * through the transport, one request at a time. Queued events, withdrawals and the consent
 * decision live in the preferences and are read afresh at each use, so they outlast the object;
 * only the run flag, the retry delay and the report-once flags are held in memory. Recording an
 * event, granting or withdrawing consent all end in flush(), which starts a run of sendStep() on
 * the main queue unless one is under way. Each successful request removes what it delivered and
 * calls sendStep() again, until nothing is left; a failed one normally ends the run and sets a
 * timer that calls flush().
 */
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"

#include <algorithm>

#include "QuillmoorCore/DiagnosticLog.h"
#include <unordered_set>

namespace {

Preferences::Data bytes(const std::string& text) { return Preferences::Data(text.begin(), text.end()); }
// The view borrows the bytes of `data`, so it may be used only while that object lives; the
// callers here decode it at once.
std::string_view textOf(const Preferences::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

// The client must be owned by a shared_ptr, because flush(), sendStep() and scheduleRetry() use
// weak_from_this() or shared_from_this(). The first flush is therefore queued here: inside the
// constructor weak_from_this() would still be empty.
std::shared_ptr<AnalyticsClient> AnalyticsClient::make(std::shared_ptr<Preferences::Defaults> defaults,
                                                       std::shared_ptr<AnalyticsTransporting> transport,
                                                       std::function<Time::Date()> now,
                                                       std::function<std::string()> appVersion,
                                                       bool collectionAllowed) {
    std::shared_ptr<AnalyticsClient> client(new AnalyticsClient(std::move(defaults), std::move(transport),
                                                                std::move(now), std::move(appVersion),
                                                                collectionAllowed));
    // The first run starts after the current work, and only if the client is still wanted.
    Dispatch::Queue::main().async([weak = std::weak_ptr<AnalyticsClient>(client)] {
        if (auto self = weak.lock()) self->flush();
    });
    return client;
}

AnalyticsClient::AnalyticsClient(std::shared_ptr<Preferences::Defaults> defaults,
                                 std::shared_ptr<AnalyticsTransporting> transport, std::function<Time::Date()> now,
                                 std::function<std::string()> appVersion, bool collectionAllowed)
    : defaults_(std::move(defaults)), transport_(std::move(transport)), now_(std::move(now)),
      appVersion_(std::move(appVersion)), collectionAllowed_(collectionAllowed) {
    loadPendingEvents();  // prunes events past the age limit
}

// No value covers both cases, nothing stored and something unreadable; only the second is logged,
// once per client.
std::optional<AnalyticsConsentDecision> AnalyticsClient::loadConsentDecision() const {
    auto data = defaults_->dataForKey(decisionKey);
    if (!data) return std::nullopt;
    // An unreadable decision counts as none but stays until replaced.
    auto decision = decodeConsentDecision(textOf(*data));
    if (!decision && !reportedUnreadableDecision_) {
        reportedUnreadableDecision_ = true;
        DiagnosticLog::log("analytics: the stored consent decision could not be read; it counts as none");
    }
    return decision;
}

void AnalyticsClient::saveConsentDecision(const std::optional<AnalyticsConsentDecision>& decision) const {
    if (!decision) defaults_->removeObject(decisionKey);
    else defaults_->set(decisionKey, bytes(encodeJSON(*decision)));
}

bool AnalyticsClient::consentGranted() const {
    auto decision = loadConsentDecision();
    return decision && decision->inForce();
}

// Const, yet it can write: expired events are also removed from the store, and a queue that can't
// be decoded is deleted whole, unlike an unreadable decision. An event exactly eventAgeLimit old
// is kept, matching the check in enqueueEvent().
std::vector<AnalyticsWireEvent> AnalyticsClient::loadPendingEvents() const {
    auto data = defaults_->dataForKey(eventsKey);
    if (!data) return {};
    auto events = decodeWireEvents(textOf(*data));
    if (!events) {
        defaults_->removeObject(eventsKey);
        DiagnosticLog::log("analytics: the queued events could not be read; dropped");
        return {};
    }
    const Time::Date oldest = now_() - eventAgeLimit;
    std::vector<AnalyticsWireEvent> kept;
    std::copy_if(events->begin(), events->end(), std::back_inserter(kept),
                 [&](const AnalyticsWireEvent& e) { return e.occurredAt >= oldest; });
    if (kept.size() != events->size()) {
        if (kept.empty()) defaults_->removeObject(eventsKey);
        else defaults_->set(eventsKey, bytes(encodeJSON(kept)));
    }
    return kept;
}

void AnalyticsClient::savePendingEvents(const std::vector<AnalyticsWireEvent>& events) const {
    if (events.empty()) defaults_->removeObject(eventsKey);
    else defaults_->set(eventsKey, bytes(encodeJSON(events)));
}

// Merges the list with the single identity held under the older key, adding that one at the end
// unless it is there already: [A, B] with older B stays [A, B], with older C it becomes [A, B, C].
std::vector<QUuid> AnalyticsClient::loadPendingWithdrawals() const {
    std::vector<QUuid> list;
    if (auto stored = defaults_->arrayForKey(withdrawalsKey)) {
        for (const auto& value : *stored) {
            const auto* s = value.get<std::string>();
            auto id = s ? analyticsUUIDFromString(*s) : std::nullopt;
            if (id) {
                list.push_back(*id);
            } else if (!reportedUnreadableWithdrawal_) {
                // Skipped here and dropped at the next write of the list.
                reportedUnreadableWithdrawal_ = true;
                DiagnosticLog::log("analytics: a queued withdrawal is not an identity; dropped");
            }
        }
    }
    if (auto older = defaults_->stringForKey(olderWithdrawalKey)) {
        if (auto id = analyticsUUIDFromString(*older); id && std::find(list.begin(), list.end(), *id) == list.end())
            list.push_back(*id);
    }
    return list;
}

// Pass a list that came from loadPendingWithdrawals(): it already contains the older key's
// identity, which is erased here. The list is written before that key is removed, so a stop in
// between leaves a duplicate that the next load ignores, not a lost withdrawal.
void AnalyticsClient::savePendingWithdrawals(const std::vector<QUuid>& withdrawals) const {
    Preferences::Array strings;
    for (const auto& id : withdrawals) strings.emplace_back(analyticsUUIDString(id));
    defaults_->set(withdrawalsKey, std::move(strings));
    defaults_->removeObject(olderWithdrawalKey);
}

void AnalyticsClient::grantConsent() {
    auto stored = loadConsentDecision();
    // Granting again keeps the identity in use. A grant stored without one, made while collection
    // was not allowed, falls through and gets a new decision, with an identity if collection is
    // allowed now.
    if (stored && stored->inForce() && stored->analyticsID) {
        flush();
        return;
    }
    AnalyticsConsentDecision decision{analyticsConsentVersion, now_(), true, std::nullopt};
    if (collectionAllowed_) decision.analyticsID = QUuid::createUuid();
    saveConsentDecision(decision);
    if (decision.analyticsID) flush();
}

void AnalyticsClient::withdrawConsent() {
    auto stored = loadConsentDecision();
    // Taken before the declined decision overwrites the stored one below.
    std::optional<QUuid> previous = stored ? stored->analyticsID : std::nullopt;
    savePendingEvents({});
    saveConsentDecision(AnalyticsConsentDecision{analyticsConsentVersion, now_(), false, std::nullopt});
    // Events are queued only under an identity, so without one there is nothing to ask the server
    // to delete.
    if (!previous) return;
    // Queued even while collection is not allowed: the declined decision
    // forgets the identity, so this is the only record of what to delete.
    auto withdrawals = loadPendingWithdrawals();
    if (std::find(withdrawals.begin(), withdrawals.end(), *previous) == withdrawals.end())
        withdrawals.push_back(*previous);
    savePendingWithdrawals(withdrawals);
    flush();
}

void AnalyticsClient::recordSessionProblem(SessionProblemClass problemClass, SessionProblem problem) {
    const std::string day = analyticsDayKey(now_());
    // The problem class is not part of the key: the same problem under two classes on one day
    // counts as one event while the first is still queued.
    const std::string suffix = "session_problem:" + text(problem) + ":" + day;
    enqueueEvent("session_problem", now_(), suffix, problemClass, problem);
}

void AnalyticsClient::enqueueEvent(const std::string& name, Time::Date occurredAt, const std::string& dedupeSuffix,
                                   SessionProblemClass problemClass, SessionProblem problem) {
    const Time::Date t = now_();
    if (!collectionAllowed_) return;
    auto decision = loadConsentDecision();
    if (!decision || !decision->inForce() || !decision->analyticsID) return;
    // Too old or too far ahead of the clock is refused; both limits themselves are accepted.
    if (occurredAt < t - eventAgeLimit || occurredAt > t + eventFutureLimit) return;
    const std::string key = analyticsUUIDString(*decision->analyticsID) + ":" + dedupeSuffix;
    auto queued = loadPendingEvents();
    // Compares with queued events only; one already delivered and removed no longer blocks its
    // key.
    if (std::any_of(queued.begin(), queued.end(), [&](const AnalyticsWireEvent& e) { return e.dedupeKey == key; }))
        return;
    AnalyticsWireEvent event{QUuid::createUuid(), key, *decision->analyticsID, decision->version,
                             decision->selectedAt, name, occurredAt, appVersion_(), text(problemClass),
                             text(problem)};
    auto events = loadPendingEvents();
    events.push_back(std::move(event));
    // Drops the oldest from the front: with a limit of 3, [1, 2, 3, 4] becomes [2, 3, 4]. The size
    // check keeps `end() - queueLimit` inside the vector.
    if (events.size() > queueLimit) events.erase(events.begin(), events.end() - queueLimit);
    savePendingEvents(events);
    flush();
}

// Calls during a run return at once, since the run rereads the queues before it ends. Otherwise a
// waiting retry is cancelled, so an explicit flush replaces the wait.
void AnalyticsClient::flush() {
    if (!collectionAllowed_ || flushing_) return;
    retryTask_.cancel();
    // Set before the step is queued, so several calls in a row start one run.
    flushing_ = true;
    Dispatch::Queue::main().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->sendStep();
    });
}

// One step of a send run. Every step reads the preferences afresh, so
// changes made while a request was out are seen by the same run. The
// completions hold the client: a run in progress keeps it alive.
void AnalyticsClient::sendStep() {
    auto withdrawals = loadPendingWithdrawals();
    // Withdrawals go before the consent check: after consent is withdrawn that check ends the run,
    // and they would never be sent.
    if (!withdrawals.empty()) {
        const QUuid id = withdrawals.front();
        transport_->postWithdrawal(AnalyticsWithdrawal{id}, [self = shared_from_this(), id](bool ok) {
            if (!ok) {
                self->scheduleRetry();
                self->endRun();
                return;
            }
            auto now = self->loadPendingWithdrawals();
            // Removed by value from a fresh list, as others may have been queued while the request
            // was out.
            now.erase(std::remove(now.begin(), now.end(), id), now.end());
            self->savePendingWithdrawals(now);
            self->retryDelay_ = firstRetryDelay;
            self->sendStep();
        });
        return;
    }
    if (!consentGranted()) {
        endRun();
        return;
    }
    auto events = loadPendingEvents();
    if (events.empty()) {
        endRun();
        return;
    }
    AnalyticsBatch batch;
    // With 5 events and 2 per request, the run sends 2, 2 and 1.
    batch.events.assign(events.begin(), events.begin() + std::min(events.size(), eventsPerRequest));
    // Delivered events are found again by id, not position: meanwhile the queue may have been
    // trimmed at the front, or emptied by withdrawConsent().
    std::unordered_set<std::string> sent;
    for (const auto& e : batch.events) sent.insert(analyticsUUIDString(e.eventId));
    transport_->postEvents(batch, [self = shared_from_this(), sent = std::move(sent)](bool ok) {
        if (!ok) {
            // A waiting withdrawal goes out at once rather than after the wait.
            if (!self->loadPendingWithdrawals().empty()) {
                // Continues the same run, with flushing_ still set; if the withdrawal fails too,
                // its own completion schedules the retry.
                self->sendStep();
                return;
            }
            self->scheduleRetry();
            self->endRun();
            return;
        }
        auto now = self->loadPendingEvents();
        now.erase(std::remove_if(now.begin(), now.end(),
                                 [&](const AnalyticsWireEvent& e) { return sent.count(analyticsUUIDString(e.eventId)) > 0; }),
                  now.end());
        self->savePendingEvents(now);
        self->retryDelay_ = firstRetryDelay;
        self->sendStep();
    });
}

// Every path that stops a run must come through here, or flush() would return early from then on.
void AnalyticsClient::endRun() { flushing_ = false; }

// Waits the current delay and doubles the next one up to the limit: d, 2d, 4d and so on, until a
// successful request resets it. The timer holds the client weakly, so a pending retry does not
// keep it alive.
void AnalyticsClient::scheduleRetry() {
    const double delay = retryDelay_;
    retryDelay_ = std::min(2 * delay, retryDelayLimit);
    retryTask_ = Dispatch::Timer::once(Dispatch::Queue::main(), delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flush();
    });
}
