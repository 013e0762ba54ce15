#pragma once

// Records the user's analytics consent and the session problems, keeps them
// in the preferences (they survive restarts) and delivers them in the
// background: withdrawals first, then events in batches, retrying with a
// doubling delay. Nothing is recorded or sent without consent in force.
//
// Main thread only. Made through `make` so that runs and retries can hold
// the client weakly.

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Sends the two request bodies. `completion` runs once, on the main queue,
// with true when the service accepted the request.
class AnalyticsTransporting {
public:
    using Completion = std::function<void(bool ok)>;
    virtual ~AnalyticsTransporting() = default;
    virtual void postEvents(const AnalyticsBatch& batch, Completion completion) = 0;
    virtual void postWithdrawal(const AnalyticsWithdrawal& withdrawal, Completion completion) = 0;
};

class AnalyticsClient : public std::enable_shared_from_this<AnalyticsClient> {
public:
    static constexpr double eventAgeLimit = 4'406'400;  // 51 days
    static constexpr double eventFutureLimit = 86'400;
    static constexpr std::size_t queueLimit = 200;
    static constexpr std::size_t eventsPerRequest = 20;
    static constexpr double firstRetryDelay = 2.0;
    static constexpr double retryDelayLimit = 300.0;

    static constexpr const char* decisionKey = "analyticsConsentDecision";
    static constexpr const char* eventsKey = "analyticsPendingEvents";
    static constexpr const char* withdrawalsKey = "analyticsPendingWithdrawals";
    static constexpr const char* olderWithdrawalKey = "analyticsPendingWithdrawal";

    static std::shared_ptr<AnalyticsClient> make(std::shared_ptr<Preferences::Defaults> defaults,
                                                 std::shared_ptr<AnalyticsTransporting> transport,
                                                 std::function<Time::Date()> now,
                                                 std::function<std::string()> appVersion,
                                                 bool collectionAllowed);

    void grantConsent();
    void withdrawConsent();
    void recordSessionProblem(SessionProblemClass problemClass, SessionProblem problem);
    void flush();

    // Granted under the current version, with or without an identity and
    // whatever `collectionAllowed` is (what the settings switch shows).
    bool consentGranted() const;

    std::optional<AnalyticsConsentDecision> loadConsentDecision() const;
    std::vector<AnalyticsWireEvent> loadPendingEvents() const;
    std::vector<QUuid> loadPendingWithdrawals() const;

    bool flushing() const { return flushing_; }
    double retryDelay() const { return retryDelay_; }
    bool retryPending() const { return retryTask_.isValid(); }

private:
    AnalyticsClient(std::shared_ptr<Preferences::Defaults> defaults, std::shared_ptr<AnalyticsTransporting> transport,
                    std::function<Time::Date()> now, std::function<std::string()> appVersion,
                    bool collectionAllowed);

    void saveConsentDecision(const std::optional<AnalyticsConsentDecision>& decision) const;
    void savePendingEvents(const std::vector<AnalyticsWireEvent>& events) const;
    void savePendingWithdrawals(const std::vector<QUuid>& withdrawals) const;
    void enqueueEvent(const std::string& name, Time::Date occurredAt, const std::string& dedupeSuffix,
                      SessionProblemClass problemClass, SessionProblem problem);
    void sendStep();
    void endRun();
    void scheduleRetry();

    std::shared_ptr<Preferences::Defaults> defaults_;
    std::shared_ptr<AnalyticsTransporting> transport_;
    std::function<Time::Date()> now_;
    std::function<std::string()> appVersion_;
    bool collectionAllowed_;
    bool flushing_ = false;
    Dispatch::Timer retryTask_;
    double retryDelay_ = firstRetryDelay;
    // Unreadable stored values are reported once per client.
    mutable bool reportedUnreadableDecision_ = false;
    mutable bool reportedUnreadableWithdrawal_ = false;
};
