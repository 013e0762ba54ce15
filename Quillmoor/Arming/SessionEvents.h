#pragma once

// The in-process publish-and-subscribe hub of arm-session events. Every
// publish goes through the tracker; what it produces goes to the report
// observer (the module hub, via the application delegate) and to each
// subscriber on a serial queue of its own.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/SessionEventTracker.h"

class SessionEvents;

class SessionEventSubscription {
public:
    ~SessionEventSubscription();
    SessionEventSubscription(const SessionEventSubscription&) = delete;
    SessionEventSubscription& operator=(const SessionEventSubscription&) = delete;

    void cancel();

private:
    friend class SessionEvents;
    SessionEventSubscription(std::weak_ptr<SessionEvents> hub, std::string id) : hub_(std::move(hub)), id_(std::move(id)) {}
    std::weak_ptr<SessionEvents> hub_;
    std::string id_;
};

class SessionEvents : public std::enable_shared_from_this<SessionEvents> {
public:
    using Clock = std::function<SessionDate()>;
    using ReportObserver = std::function<void(const std::vector<SessionEventKind>&)>;

    static std::shared_ptr<SessionEvents> shared();
    static std::shared_ptr<SessionEvents> make(Clock now);

    std::vector<SessionEventKind> publish(const SessionEventInput& input);
    std::unique_ptr<SessionEventSubscription> subscribe(std::function<void(const SessionEvent&)> handler);
    void setReportObserver(ReportObserver observer);

    SessionSnapshot snapshot() const;

private:
    explicit SessionEvents(Clock now) : now_(std::move(now)) {}
    friend class SessionEventSubscription;

    struct Subscriber {
        Dispatch::Queue queue;
        std::function<void(const SessionEvent&)> handler;
        bool active = true;  // guarded by lock_
    };

    void remove(const std::string& id);

    mutable std::mutex lock_;
    Clock now_;
    SessionEventTracker tracker_;
    std::map<std::string, std::shared_ptr<Subscriber>> subscribers_;
    ReportObserver reportObserver_;
};
