#include "AgentMonitor/Readers/Grok/GrokTracker.h"

GrokTracker::GrokTracker(const std::vector<std::string>& homes, bool restrictToHomes, double retention)
    : retention_(retention), restrictToHomes_(restrictToHomes) {
    for (const auto& h : homes) configuredHomes_.push_back(AgentProcessScanner::normalizedPath(h));
}

std::vector<AgentThread> GrokTracker::scan(const AgentScanContext&) { return {}; }
