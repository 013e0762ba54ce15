/*
 * Works out a parent thread's displayed activity and its number of busy descendants from the
 * subagent tree, and picks the process data for a thread. Both tree questions go through
 * walkSubagents, which asks an ActivityLookup, such as the one lookupIn builds over a map, for
 * each thread it reaches. No state is kept between calls.
 */
#include "AgentMonitor/Scan/AgentProviderAdapter.h"

namespace {
// Depth first over the subagent tree, each thread once; `visit` returns false to stop.
template <class Visit>
void walkSubagents(const std::string& parentId, const SubagentChildren& children, const ActivityLookup& lookup,
                   Visit&& visit) {
    // Most threads have no subagents: nothing to walk, nothing to set up.
    auto below = children.find(parentId);
    if (below == children.end() || below->second.empty()) return;
    std::vector<std::string> stack = below->second;
    // Starting with the parent in the set keeps a cycle that leads back to it from visiting it as
    // its own descendant.
    std::set<std::string> visited{parentId};
    while (!stack.empty()) {
        std::string c = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(c).second) continue;
        const auto activity = lookup(c);
        // An unknown thread ends its branch here: its children are not reached through it.
        if (!activity) continue;
        if (!visit(*activity)) return;
        // The id was moved out of the stack, so growing the stack cannot invalidate it.
        if (auto it = children.find(c); it != children.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
}
}  // namespace

AgentActivity activityOverSubagents(AgentActivity own, const std::string& parentId, const SubagentChildren& children,
                                    const ActivityLookup& lookup) {
    // Subagents matter only to a parent that stopped without exiting; an exited one stays exited
    // even if descendants still run.
    if (!own.isStopped() || own == AgentActivity::stopped(StopReason::exited)) return own;
    std::optional<AgentActivity> running, waiting;
    walkSubagents(parentId, children, lookup, [&](AgentActivity a) {
        if (a.isRunning()) {
            running = a;
            return false;
        }
        // Only noted, because a running descendant found later outranks it. Waiting, stopped,
        // running gives running; waiting, stopped gives the waiting activity; all stopped gives
        // the parent's own.
        if (a.isWaiting() && !waiting) waiting = a;
        return true;
    });
    if (running) return *running;
    return waiting.value_or(own);
}

std::int64_t activeSubagentCount(const std::string& parentId, const SubagentChildren& children,
                                 const ActivityLookup& lookup) {
    std::int64_t count = 0;
    walkSubagents(parentId, children, lookup, [&](AgentActivity a) {
        if (!a.isStopped()) ++count;
        return true;
    });
    return count;
}

ActivityLookup lookupIn(const std::map<std::string, AgentActivity>& activities) {
    return [&activities](const std::string& key) -> std::optional<AgentActivity> {
        auto it = activities.find(key);
        if (it == activities.end()) return std::nullopt;
        return it->second;
    };
}

ThreadOwner threadOwner(const std::map<std::string, AgentProcess>& live, const std::string& key,
                        const std::optional<AgentThread>& previous) {
    ThreadOwner owner;
    if (auto it = live.find(key); it != live.end()) {
        owner.pid = it->second.pid;
        owner.host = it->second.shape;
    }
    // Each field falls back on its own, and only while still absent. With no live process and no
    // previous thread both stay empty.
    if (!owner.pid && previous) owner.pid = previous->pid;
    if (!owner.host && previous) owner.host = previous->host;
    return owner;
}
