#pragma once

// The application's one owner of the agent monitor. Features subscribe
// instead of scanning themselves: the monitor runs while at least one
// subscription is held, and every change it publishes reaches each
// subscriber on the main queue as one `AgentActivityUpdate`. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Accounts/AgentAccount.h"
#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "AgentMonitor/Monitor/AgentMonitor.h"
#include "AgentMonitor/Summary/AgentSummary.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Workspace/RunningApplications.h"

struct AgentActivityUpdate {
    std::vector<AgentThread> threads;
    AgentSummary summary;
    // Only the transitions of this change, not the whole log.
    std::vector<AgentTransition> transitions;
    double at = 0;  // seconds since 2001, when the service received the change
    std::vector<AgentAccountUsage> accounts;

    // No threads, no transitions, no accounts, `at` in the distant past.
    static const AgentActivityUpdate& empty();
    bool operator==(const AgentActivityUpdate&) const = default;
};

// What the service needs of a running monitor; the live one wraps
// `AgentMonitor`, tests give their own.
class AgentActivityMonitor {
public:
    using Handler = std::function<void(const std::vector<AgentThread>&)>;
    virtual ~AgentActivityMonitor() = default;
    // Delivers each published change on `queue`.
    virtual void start(Dispatch::Queue queue, Handler onChange) = 0;
    virtual void stop() = 0;
    // The last published lists, without a new scan.
    virtual std::vector<AgentThread> snapshot() const = 0;
    virtual std::vector<AgentAccountUsage> accounts() const = 0;
};

class AgentActivityService;

// One subscriber's token. `cancel` unsubscribes now; a token released
// without it unsubscribes on the next turn of the main queue.
class AgentActivitySubscription {
public:
    AgentActivitySubscription(std::weak_ptr<AgentActivityService> service, std::string id)
        : service(std::move(service)), id(std::move(id)) {}
    ~AgentActivitySubscription();
    AgentActivitySubscription(const AgentActivitySubscription&) = delete;
    AgentActivitySubscription& operator=(const AgentActivitySubscription&) = delete;

    void cancel();

    std::weak_ptr<AgentActivityService> service;
    const std::string id;
};

class AgentActivityService : public std::enable_shared_from_this<AgentActivityService> {
public:
    using Handler = std::function<void(const AgentActivityUpdate&)>;
    using MonitorFactory = std::function<std::shared_ptr<AgentActivityMonitor>(const AgentMonitor::Configuration&)>;

    // The process-wide service, made on first use.
    static std::shared_ptr<AgentActivityService> shared();
    // Puts another service in place of the shared one (tests); none makes a
    // fresh one on the next use.
    static void replaceShared(std::shared_ptr<AgentActivityService> service);

    static std::shared_ptr<AgentActivityService> make(AgentMonitor::Configuration configuration = {});

    // Registers `handler` under a new id. While the monitor runs the handler
    // gets `latest` once before this returns; otherwise the monitor starts.
    // The handler should hold its owner weakly.
    std::shared_ptr<AgentActivitySubscription> subscribe(Handler handler);
    // Removes the handler; the last one leaving stops the monitor. An
    // unknown id does nothing.
    void unsubscribe(const std::string& id);

    void startMonitor();
    // Drops the monitor, empties `latest` and starts a fresh transition log.
    void stopMonitor();

    // The monitor's published threads while it runs, else `latest`'s.
    std::vector<AgentThread> currentThreads() const;
    std::vector<AgentLimit> currentLimits() const;
    // One limit per account: the one reached last, a later reset breaking a
    // tie, the first candidate (account usages before threads) on an exact
    // tie; sorted by reset time, then by account key.
    static std::vector<AgentLimit> mergeLimits(const std::vector<AgentThread>& threads,
                                               const std::vector<AgentAccountUsage>& accounts);

    AgentActivityUpdate latest = AgentActivityUpdate::empty();
    std::shared_ptr<AgentActivityMonitor> monitor;
    std::map<std::string, Handler> handlers;
    AgentTransitionLog log{logCapacity};
    const AgentMonitor::Configuration configuration;
    // Builds the monitor `startMonitor` runs; the live monitor by default.
    MonitorFactory makeMonitor;

    static constexpr std::int64_t logCapacity = 500;

private:
    explicit AgentActivityService(AgentMonitor::Configuration configuration);
    void monitorChanged(const std::vector<AgentThread>& threads);
    std::uint64_t monitorGeneration_ = 0;
};

// The desktop application that hosts threads of this host, by its bundle
// identifier: "claude-desktop" and the two Codex desktop hosts; none else.
std::optional<std::string> agentAppBundleIdentifier(const std::optional<std::string>& host);

// The first running application with that host's bundle identifier.
std::optional<Workspace::RunningApplication> runningAgentApp(const std::optional<std::string>& host);
// The application that shows the thread: the nearest regular application
// among its process and up to 31 ancestors (a terminal or an editor), else
// the running desktop application of its host.
std::optional<Workspace::RunningApplication> agentApp(const AgentThread& thread);
// Brings that application forward and logs "LABEL: revealed ..." or
// "LABEL: no app found for ...".
void revealAgentApp(const AgentThread& thread, const std::string& label);
