#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Readers/OpenCode/OpenCodeSessionDatabase.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"

// The OpenCode provider of the agent monitor: reads the `opencode.db` of
// every data directory with a live OpenCode process (or a followed session
// not yet stopped), attributes sessions to processes, derives each session's
// activity from its latest message and reports released sessions for a
// retention time.
class OpenCodeTracker final : public AgentProviderAdapter {
public:
    struct Session {
        OpenCodeSessionRow row;
        std::optional<AgentThread> thread;
        std::optional<double> releasedAt;
        std::string dataDir;
    };

    OpenCodeTracker(const std::vector<std::string>& dataDirs, bool restrictToDirs, const std::string& defaultDir,
                    double retention);

    AgentProvider provider() const override { return provider_; }
    std::vector<AgentThread> scan(const AgentScanContext& context) override;
    std::set<AgentDiagnostic> issues() const override { return issues_; }
    std::set<std::string> versions() const override { return versions_; }

    // The sessions of one database (read-only, absolute path only).
    static std::optional<OpenCodeSessionRead> readSessions(const std::string& databasePath, double updatedSinceMs);
    static AgentActivity activity(const OpenCodeMessage& message, double now);
    // The message's completion (else creation) time as a point in time.
    static double since(const OpenCodeMessage& message);
    static bool isDefaultTitle(std::string_view title);
    static bool isServerShape(const AgentProcess& process);
    static bool processMatches(const AgentProcess& process, const std::optional<std::string>& directory);
    std::vector<double> updatedTimes(const std::vector<std::string>& keys) const;

    static const std::set<std::string, std::less<>>& knownFinishes();
    static const std::set<std::string, std::less<>>& abortedErrorNames();

    const std::map<std::string, Session>& sessions() const { return sessions_; }

private:
    AgentProvider provider_ = AgentProvider::opencode;
    std::map<std::string, Session> sessions_;
    std::vector<std::string> configuredDirs_;
    std::string defaultDir_;
    double retention_;
    std::set<AgentDiagnostic> issues_;
    std::set<std::string> versions_;
    bool restrictToDirs_;
};
