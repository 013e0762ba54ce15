/*
 * Shares one agent monitor among any number of subscribers. The first subscription starts the
 * monitor and the removal of the last stops it and clears what was gathered. Each change arrives
 * on the main queue, is turned into an update with transitions, a summary and account usage, and
 * is handed to the handlers in turn. The rest merges usage limits from accounts and threads into
 * one list, and finds and activates the application a thread runs in.
 */
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"

#include <algorithm>
#include <cassert>

#include <QUuid>

#include "AgentMonitor/Process/ProcessInspector.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Platform/Time/Clock.h"

namespace {

// Puts the real monitor behind the interface the service uses, so makeMonitor can supply another
// one.
class LiveMonitor final : public AgentActivityMonitor {
public:
    explicit LiveMonitor(const AgentMonitor::Configuration& configuration) : monitor_(configuration) {}
    void start(Dispatch::Queue queue, Handler onChange) override { monitor_.start(std::move(queue), std::move(onChange)); }
    void stop() override { monitor_.stop(); }
    std::vector<AgentThread> snapshot() const override { return monitor_.snapshot(); }
    std::vector<AgentAccountUsage> accounts() const override { return monitor_.accounts(); }

private:
    AgentMonitor monitor_;
};

// Kept through exit: a monitor still scanning when the process ends is not
// torn down under objects that static destruction has already taken away.
std::shared_ptr<AgentActivityService>& sharedSlot() {
    static auto* service = new std::shared_ptr<AgentActivityService>();
    return *service;
}

// The limit reached later wins, and on a tie the one that resets later. A full tie returns true
// and keeps the stored one. With equal reachedAt, a stored reset at 500 loses to a candidate at
// 600.
bool laterOrEqual(const AgentLimit& stored, const AgentLimit& candidate) {
    if (stored.reachedAt != candidate.reachedAt) return stored.reachedAt > candidate.reachedAt;
    return stored.resetsAt >= candidate.resetsAt;
}

}  // namespace

const AgentActivityUpdate& AgentActivityUpdate::empty() {
    static const AgentActivityUpdate update{{}, AgentSummary(std::vector<AgentThread>{}), {}, AgentTime::distantPast, {}};
    return update;
}

// ---- subscription

AgentActivitySubscription::~AgentActivitySubscription() {
    if (service.expired()) return;
    // The last reference can go away on any thread, so the removal is sent to the main queue. The
    // job captures copies of the weak pointer and the id, because this object no longer exists
    // when it runs.
    Dispatch::Queue::main().async([service = service, id = id] {
        if (auto s = service.lock()) s->unsubscribe(id);
    });
}

void AgentActivitySubscription::cancel() {
    if (auto s = service.lock()) s->unsubscribe(id);
    // Dropping the pointer makes a second cancel, and the destructor after it, do nothing. Unlike
    // the destructor, cancel removes the handler before it returns.
    service.reset();
}

// ---- service

AgentActivityService::AgentActivityService(AgentMonitor::Configuration configuration)
    : configuration(std::move(configuration)) {
    makeMonitor = [](const AgentMonitor::Configuration& c) { return std::make_shared<LiveMonitor>(c); };
}

std::shared_ptr<AgentActivityService> AgentActivityService::make(AgentMonitor::Configuration configuration) {
    // The service must be owned by a shared_ptr from the start: subscribing, starting the monitor
    // and delivering updates take weak or shared pointers to it.
    return std::shared_ptr<AgentActivityService>(new AgentActivityService(std::move(configuration)));
}

std::shared_ptr<AgentActivityService> AgentActivityService::shared() {
    auto& slot = sharedSlot();
    // Built on first use, and again if the slot was replaced with null.
    if (!slot) slot = make();
    return slot;
}

void AgentActivityService::replaceShared(std::shared_ptr<AgentActivityService> service) {
    sharedSlot() = std::move(service);
}

std::shared_ptr<AgentActivitySubscription> AgentActivityService::subscribe(Handler handler) {
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    handlers[id] = handler;
    auto subscription = std::make_shared<AgentActivitySubscription>(weak_from_this(), id);
    // With a monitor already running, the new handler gets the latest update at once, before
    // subscribe returns. That is still the empty update if no change has come in yet. The first
    // subscriber waits for the monitor's first change.
    if (monitor) {
        handler(latest);
    } else {
        startMonitor();
    }
    return subscription;
}

void AgentActivityService::unsubscribe(const std::string& id) {
    // An id that is already gone ends here, so a repeated removal cannot stop the monitor a second
    // time.
    if (handlers.erase(id) == 0) return;
    if (handlers.empty()) stopMonitor();
}

void AgentActivityService::startMonitor() {
    if (monitor) return;
    monitor = makeMonitor(configuration);
    // If the factory returns none, the handler stays registered and the next subscribe tries
    // again.
    if (!monitor) return;
    // A callback may still be queued when its monitor is stopped. Start gives 1, stop 2, the next
    // start 3, so a late callback carrying 1 is dropped although a monitor is present again. The
    // weak pointer keeps the monitor, which the service owns, from keeping the service alive in
    // turn.
    const std::uint64_t generation = ++monitorGeneration_;
    std::weak_ptr<AgentActivityService> weak = weak_from_this();
    monitor->start(Dispatch::Queue::main(), [weak, generation](const std::vector<AgentThread>& threads) {
        auto self = weak.lock();
        // A change of a monitor that was stopped (or replaced) since is dropped.
        if (!self || !self->monitor || self->monitorGeneration_ != generation) return;
        self->monitorChanged(threads);
    });
}

void AgentActivityService::stopMonitor() {
    // Moved out first, so code that runs during stop() already finds the service without a
    // monitor.
    if (auto running = std::move(monitor)) running->stop();
    monitor.reset();
    ++monitorGeneration_;
    // Old threads and transitions must not show up as current for whoever subscribes next.
    latest = AgentActivityUpdate::empty();
    log = AgentTransitionLog(logCapacity);
}

void AgentActivityService::monitorChanged(const std::vector<AgentThread>& threads) {
    assert(Dispatch::isMainThread());
    const double now = Time::now().sinceReferenceDate;
    AgentActivityUpdate update;
    update.transitions = log.record(threads, now);
    update.summary = AgentSummary(threads);
    // The callback brings threads only, so the accounts are fetched from the monitor here.
    update.accounts = monitor ? monitor->accounts() : std::vector<AgentAccountUsage>{};
    update.threads = threads;
    update.at = now;
    latest = std::move(update);
    // Handlers added during the round wait for the next one; removed ones
    // are still called, and a stop in between hands them the empty update.
    std::vector<Handler> round;
    round.reserve(handlers.size());
    for (const auto& [id, handler] : handlers) round.push_back(handler);
    // A handler may release the last outside reference to the service; without this one the object
    // would be destroyed in the middle of the loop.
    auto keepAlive = shared_from_this();
    for (const auto& handler : round) {
        // Copied for each call, because a handler that removes the last subscription resets latest
        // while it is still reading its argument.
        const AgentActivityUpdate current = latest;
        handler(current);
    }
}

std::vector<AgentThread> AgentActivityService::currentThreads() const {
    // A running monitor is asked directly, so the answer can be newer than the last update.
    // Without one, stopMonitor has left latest empty, and so is the result.
    return monitor ? monitor->snapshot() : latest.threads;
}

std::vector<AgentLimit> AgentActivityService::currentLimits() const {
    return mergeLimits(currentThreads(), monitor ? monitor->accounts() : latest.accounts);
}

std::vector<AgentLimit> AgentActivityService::mergeLimits(const std::vector<AgentThread>& threads,
                                                          const std::vector<AgentAccountUsage>& accounts) {
    // Account limits go in first. As a full tie keeps the stored entry, the account's version then
    // stands against an equal one from a thread.
    std::vector<AgentLimit> candidates = limits(accounts);
    for (auto& limit : accountLimits(threads)) candidates.push_back(std::move(limit));
    std::map<std::string, AgentLimit> byKey;
    for (const auto& candidate : candidates) {
        // One entry survives per provider and scope, so the same scope at two providers stays two
        // limits.
        const std::string key = std::string(rawValue(candidate.provider)) + ":" + candidate.scope;
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            byKey.emplace(key, candidate);
        } else if (!laterOrEqual(it->second, candidate)) {
            it->second = candidate;
        }
    }
    std::vector<std::pair<std::string, AgentLimit>> sorted(byKey.begin(), byKey.end());
    // Soonest reset first, with the key deciding equal times, so the order does not change between
    // calls with the same input.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.second.resetsAt != b.second.resetsAt) return a.second.resetsAt < b.second.resetsAt;
        return a.first < b.first;
    });
    std::vector<AgentLimit> out;
    out.reserve(sorted.size());
    for (auto& [key, limit] : sorted) out.push_back(std::move(limit));
    return out;
}

std::optional<std::string> agentAppBundleIdentifier(const std::optional<std::string>& host) {
    if (!host) return std::nullopt;
    if (*host == "claude-desktop") return "com.anthropic.claudefordesktop";
    // The comparison is exact, including case. Two host names lead to the same application here;
    // any other host gives no identifier.
    if (*host == "Codex Desktop" || *host == "codex_work_desktop") return "com.openai.codex";
    return std::nullopt;
}

std::optional<Workspace::RunningApplication> runningAgentApp(const std::optional<std::string>& host) {
    const auto bundle = agentAppBundleIdentifier(host);
    if (!bundle) return std::nullopt;
    auto running = Workspace::runningApplications(*bundle);
    if (running.empty()) return std::nullopt;
    return running.front();
}

// Climbs from the thread's process through its parents until it meets a regular application, such
// as the terminal a command-line agent was started in. If there is none, the host name decides.
std::optional<Workspace::RunningApplication> agentApp(const AgentThread& thread) {
    constexpr int walkLimit = 32;  // the thread's own process and 31 ancestors
    if (thread.pid && *thread.pid >= 2) {
        std::int32_t pid = *thread.pid;
        for (int step = 0; step < walkLimit; ++step) {
            // A process that is no application, or one without the regular policy such as a
            // background helper, is passed over and its parent is tried.
            if (auto app = Workspace::runningApplication(pid); app && app->activationPolicy == Workspace::ActivationPolicy::regular)
                return app;
            const auto info = ProcessInspector::info(pid);
            // Leaves the loop instead of returning, so the lookup by host name still gets its
            // turn. Parents below 2 are the system's own first processes and belong to no
            // application.
            if (!info || info->parentPid < 2) break;
            pid = info->parentPid;
        }
    }
    return runningAgentApp(thread.host);
}

void revealAgentApp(const AgentThread& thread, const std::string& label) {
    const auto app = agentApp(thread);
    const std::string provider(rawValue(thread.provider));
    if (!app) {
        DiagnosticLog::log(label + ": no app found for " + provider + " thread");
        return;
    }
    // The process id names the very instance that was found, where a bundle identifier could match
    // several running copies.
    Workspace::activate(std::to_string(app->processIdentifier));
    DiagnosticLog::log(label + ": revealed " + provider + " thread in " + app->bundleIdentifier.value_or("?"));
}
