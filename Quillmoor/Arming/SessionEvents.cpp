/*
 * Runs each input through the tracker under one lock, then fans the resulting kinds out.
 * Subscribers get them asynchronously on their own serial queues, while the report observer is
 * called on the publishing thread before publish returns. The lock guards the tracker, the
 * subscriber map, the observer and each subscriber's active flag. Handlers and the observer run
 * without it, so they may call back into the hub.
 */
#include "Quillmoor/Arming/SessionEvents.h"

#include <QUuid>

#include "Platform/Time/Clock.h"

std::shared_ptr<SessionEvents> SessionEvents::shared() {
    static std::shared_ptr<SessionEvents> hub = make([] { return Time::now().sinceReferenceDate; });
    return hub;
}

// The constructor is private, which rules out make_shared. A shared_ptr must own the hub, or
// weak_from_this would yield an empty pointer.
std::shared_ptr<SessionEvents> SessionEvents::make(Clock now) {
    return std::shared_ptr<SessionEvents>(new SessionEvents(std::move(now)));
}

SessionSnapshot SessionEvents::snapshot() const {
    std::lock_guard guard(lock_);
    return tracker_.snapshot;
}

void SessionEvents::setReportObserver(ReportObserver observer) {
    std::lock_guard guard(lock_);
    reportObserver_ = std::move(observer);
}

std::vector<SessionEventKind> SessionEvents::publish(const SessionEventInput& input) {
    std::unique_lock guard(lock_);
    // Read under the lock, so times are taken in the order that inputs are applied. The clock must
    // not call back into the hub, as the mutex is not recursive.
    const SessionDate at = now_();
    auto kinds = tracker_.apply(input, at);
    if (kinds.empty()) return kinds;
    ReportObserver observer = reportObserver_;
    if (!subscribers_.empty()) {
        auto events = std::make_shared<std::vector<SessionEvent>>();
        // Events from one publish share the time and the final snapshot: on a disarm, the
        // sessionEnded event already shows the phase as off.
        for (const auto& k : kinds) events->push_back({k, at, tracker_.snapshot});
        std::weak_ptr<SessionEvents> weakHub = weak_from_this();
        for (auto& entry : subscribers_) {
            auto subscriber = entry.second;  // named apart: clang 14 lets no lambda capture a structured binding
            // Queued while the lock is held, which keeps each queue in publish order. The weak
            // pointer lets the hub go away with work still pending.
            subscriber->queue.async([weakHub, subscriber, events] {
                for (const auto& event : *events) {
                    auto hub = weakHub.lock();
                    if (!hub) return;
                    {
                        std::lock_guard inner(hub->lock_);
                        // Checked again before each event, so a cancel also stops the rest of a
                        // batch. It does not wait for a handler that is already running.
                        if (!subscriber->active) return;
                    }
                    subscriber->handler(event);
                }
            });
        }
    }
    guard.unlock();
    // Outside the lock: the observer may publish again.
    if (observer) observer(kinds);
    return kinds;
}

// The caller must keep the returned object, because destroying it unsubscribes. Delivery starts
// with the next publish; the current snapshot is not sent.
std::unique_ptr<SessionEventSubscription> SessionEvents::subscribe(std::function<void(const SessionEvent&)> handler) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->queue = Dispatch::Queue::serial(std::string(QUILLMOOR_BUNDLE_ID) + ".session-events." + id);
    subscriber->handler = std::move(handler);
    {
        std::lock_guard guard(lock_);
        subscribers_[id] = subscriber;
    }
    return std::unique_ptr<SessionEventSubscription>(new SessionEventSubscription(weak_from_this(), id));
}

void SessionEvents::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    // Queued work still holds the subscriber after the erase, so the flag is what stops it.
    it->second->active = false;
    subscribers_.erase(it);
}

void SessionEventSubscription::cancel() {
    if (auto hub = hub_.lock()) hub->remove(id_);
    // Makes a second cancel, including the destructor's, do nothing.
    hub_.reset();
}

SessionEventSubscription::~SessionEventSubscription() { cancel(); }
