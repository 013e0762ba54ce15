#include "AgentMonitor/Readers/OpenCode/OpenCodeTracker.h"

OpenCodeTracker::OpenCodeTracker(const std::vector<std::string>& dataDirs, bool restrictToDirs,
                                 const std::string& defaultDir, double retention)
    : defaultDir_(AgentProcessScanner::normalizedPath(defaultDir)), retention_(retention),
      restrictToDirs_(restrictToDirs) {
    for (const auto& d : dataDirs) configuredDirs_.push_back(AgentProcessScanner::normalizedPath(d));
}

std::optional<OpenCodeSessionRead> OpenCodeTracker::readSessions(const std::string& databasePath,
                                                                 double updatedSinceMs) {
    return OpenCodeSessionDatabase::read(databasePath, updatedSinceMs);
}

std::vector<AgentThread> OpenCodeTracker::scan(const AgentScanContext&) { return {}; }
