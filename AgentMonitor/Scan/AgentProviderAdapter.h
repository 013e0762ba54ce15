#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentDiagnostics.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "AgentMonitor/Process/AgentProcessScanner.h"

// The input of one scan, handed unchanged to every tracker.
struct AgentScanContext {
    double now = 0;  // the scan instant; trackers judge every age against it
    AgentProcessScanner::Result processes;
};

// What the monitor asks of each provider tracker. Called only on the
// monitor's scan queue, one adapter after another.
class AgentProviderAdapter {
public:
    virtual ~AgentProviderAdapter() = default;
    virtual AgentProvider provider() const = 0;
    virtual std::vector<AgentThread> scan(const AgentScanContext& context) = 0;
    virtual std::set<AgentDiagnostic> issues() const = 0;
    virtual std::set<std::string> versions() const = 0;
    // Per tool version, the record field names seen; empty unless the tracker keeps them.
    virtual std::map<std::string, std::set<std::string>> shapes() const { return {}; }
};

// Thread id to the ids of its direct subagents.
using SubagentChildren = std::map<std::string, std::vector<std::string>>;
// A thread's activity, or none when the caller does not know the thread.
using ActivityLookup = std::function<std::optional<AgentActivity>(const std::string& threadId)>;

// The activity to show for a stopped parent whose subagents still work.
AgentActivity activityOverSubagents(AgentActivity own, const std::string& parentId, const SubagentChildren& children,
                                    const ActivityLookup& lookup);
// A lookup over one scan's activities; the map must outlive the lookup.
ActivityLookup lookupIn(const std::map<std::string, AgentActivity>& activities);

// The process behind a thread: this scan's owner, else what the thread had last scan.
struct ThreadOwner {
    std::optional<std::int32_t> pid;
    std::optional<std::string> host;
};
ThreadOwner threadOwner(const std::map<std::string, AgentProcess>& live, const std::string& key,
                        const std::optional<AgentThread>& previous);

// The number of descendants that are not stopped.
std::int64_t activeSubagentCount(const std::string& parentId, const SubagentChildren& children,
                                 const ActivityLookup& lookup);
