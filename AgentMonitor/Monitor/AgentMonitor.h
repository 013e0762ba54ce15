#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AgentMonitor/Accounts/AgentAccount.h"
#include "AgentMonitor/Model/AgentDiagnostics.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "AgentMonitor/Process/AgentProcessScanner.h"
#include "Platform/Dispatch/Dispatch.h"

// The entry point of the agent monitor. On its own serial queue it scans once
// per interval: agent processes, the four provider trackers, titles, the
// publish filter, diagnostics and account usage; it publishes threads,
// diagnostics and account usages behind one lock and calls the change
// handler on the caller's queue when threads or usages changed (and once
// right after start).
class AgentMonitor {
public:
    struct Configuration {
        std::vector<std::string> claudeConfigDirs;
        std::vector<std::string> codexHomes;
        std::vector<std::string> grokHomes;
        std::vector<std::string> openCodeDataDirs;
        bool readTitles = true;
        bool includeDefaultDirs = true;
        std::optional<std::string> homeDirectory;
        double accountRescanInterval = 300;
        double usageReadInterval = 15;
        bool discoverFromProcesses = true;
        bool restrictCodexToHomes = false;
        double interval = 1.0;  // must be finite and positive; anything else scans once a second
        double exitedRetention = 30;
        double stopConfirmation = 2.0;
    };

    using Handler = std::function<void(const std::vector<AgentThread>&)>;

    AgentMonitor();
    explicit AgentMonitor(Configuration configuration);
    // Cancels the timer and waits out a scan in progress. Never destroy the
    // monitor from its own queue.
    ~AgentMonitor();
    AgentMonitor(const AgentMonitor&) = delete;
    AgentMonitor& operator=(const AgentMonitor&) = delete;

    const Configuration& configuration() const;

    // Starts scanning; the handler runs on `queue`. A second start while
    // running is ignored. Returns at once.
    void start(Dispatch::Queue queue, Handler onChange);
    // Cancels the timer and drops the handler; waits for a scan in progress.
    void stop();

    std::vector<AgentThread> snapshot() const;
    AgentDiagnostics diagnostics() const;
    std::vector<AgentAccountUsage> accounts() const;
    // Runs one scan now, without calling the handler, and returns the snapshot.
    std::vector<AgentThread> scanNow();

    // Holds fresh stops back until they have lasted `stopConfirmation`, and
    // threads first seen already stopped for as long; exits pass at once.
    struct PublishFilter {
        double stopConfirmation = 2.0;
        std::map<std::string, double> pendingStops;
        std::map<std::string, double> pendingFirstSights;

        // What to publish for a thread: itself, its previous version, or nothing.
        enum class Verdict { thread, previous, none };
        Verdict decide(const AgentThread& thread, const AgentThread* previous, double now);
        // The thread to publish, its previous version, or none.
        std::optional<AgentThread> filterForPublish(const AgentThread& thread, const AgentThread* previous, double now);
        // Forgets ids the latest scan did not report.
        void keepOnly(const std::set<std::string_view>& reported);
    };

    // A later `since` first; equal times by id, the greater first.
    static void sortForPublish(std::vector<AgentThread>& threads);
    static bool isDirectory(const std::string& path);
    // The newer of two snapshots of one Codex home (the existing one on equal times).
    static CodexUsageSnapshot newerUsage(const std::optional<CodexUsageSnapshot>& existing,
                                         const CodexUsageSnapshot& fresh);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};
