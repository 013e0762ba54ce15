#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Model/AgentModel.h"
#include "AgentMonitor/Model/DisplayTools.h"

// One agent session or subagent as the monitor publishes it. `id`,
// `provider` and `sessionId` are fixed at construction; the owner of the
// value fills in the rest.
struct AgentThread {
    std::string id;  // provider raw text + ":" + sessionId
    AgentProvider provider = AgentProvider::claude;
    std::string sessionId;
    std::optional<std::int32_t> pid;
    std::optional<std::string> host;
    AgentActivity activity = AgentActivity::running();
    double since = 0;
    bool isSubagent = false;
    bool isBackgroundOnly = false;
    std::optional<double> lastEvidenceAt;
    std::optional<DisplayToolActivity> display;
    std::optional<std::string> workingDirectory;
    std::optional<std::string> title;
    std::int64_t activeSubagents = 0;
    bool isWaitingOnSubagents = false;
    AgentSignal signal = AgentSignal::registry;
    std::optional<AgentUncertainty> uncertainty;
    std::optional<std::string> generatedTitle;
    std::optional<std::string> accountScope;
    std::optional<AgentLimit> limit;

    AgentThread(AgentProvider provider, std::string sessionId, std::optional<std::int32_t> pid,
                std::optional<std::string> host, AgentActivity activity, double since, bool isSubagent,
                bool isBackgroundOnly);

    // A top-level thread that waits, or runs and is not background-only.
    bool isWorking() const;
    bool isUncertain() const { return uncertainty.has_value(); }
    // Stopped as failed while carrying a limit.
    bool isStoppedOnLimit() const;
    // Whether a display tool call keeps needing the screen.
    bool needsDisplay(double now, double within, const std::set<DisplayToolKind>& kinds) const;

    bool operator==(const AgentThread&) const = default;
};

// True when some thread of the list is working.
bool anyWorking(const std::vector<AgentThread>& threads);

// One limit per account: the one reached last (then resetting later, then the
// first thread's), sorted by reset time, then account text.
std::vector<AgentLimit> accountLimits(const std::vector<AgentThread>& threads);

// The earliest reset among the limits of the threads with the given ids.
std::optional<double> earliestReset(const std::vector<AgentThread>& threads, const std::set<std::string>& among);
