#include "AgentMonitor/Readers/Claude/ClaudeTracker.h"

ClaudeTracker::ClaudeTracker(const std::vector<std::string>& configDirs, double retention) : retention_(retention) {
    addConfigDirs(configDirs);
}

void ClaudeTracker::addConfigDir(const std::string& dir) {
    std::string normal = AgentProcessScanner::normalizedPath(dir);
    for (const auto& existing : configDirs_)
        if (existing == normal) return;
    configDirs_.push_back(std::move(normal));
}

std::vector<AgentThread> ClaudeTracker::scan(const AgentScanContext& context) {
    addConfigDirs(context.processes.claudeConfigDirs);
    auto threads = scan(context.now, context.processes.table.processes, context.processes.table.children);
    pruneShellCache(context.processes.table.processes, context.processes.table.children);
    return threads;
}

std::vector<AgentThread> ClaudeTracker::scan(double, const std::map<std::int32_t, ProcessInspector::Info>&,
                                             const std::map<std::int32_t, std::vector<std::int32_t>>&) {
    return {};
}

void ClaudeTracker::pruneShellCache(const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                    const std::map<std::int32_t, std::vector<std::int32_t>>&) {
    for (auto it = shellCache_.begin(); it != shellCache_.end();) {
        auto p = processes.find(it->first);
        it = p != processes.end() && p->second.startSeconds == it->second.first ? std::next(it) : shellCache_.erase(it);
    }
}
