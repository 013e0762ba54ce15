/*
 * Declares the tracker that keeps Grok sessions from one scan to the next. A scan updates the
 * session map, the parent links, the issues and the versions together, and the accessors return
 * what the latest scan left. The static helpers work only on paths, process data and the session
 * passed in, so they can be called without a tracker.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentMonitor/Readers/Grok/GrokEventReader.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"

// The Grok provider of the agent monitor: session directories are attributed
// to live Grok processes (by the files they hold open, else by time and
// place), their event logs read incrementally, subagents linked to parents,
// and released sessions reported for a retention time.
class GrokTracker final : public AgentProviderAdapter {
public:
    struct Session {
        std::shared_ptr<GrokEventReader> reader;
        std::optional<AgentThread> thread;
        // Empty while a process claims the session; otherwise the scan time at which the claim was
        // first missing.
        std::optional<double> releasedAt;
        // Modification time of the summary last examined, whether or not it could be decoded.
        std::optional<double> summaryModified;
        std::optional<std::string> title;
        std::optional<std::string> cwd;
        std::optional<std::string> kind;
    };
    // Holds a reading with the file time it belongs to; an empty version is a valid cached result.
    struct VersionReading {
        std::optional<double> modified;
        std::optional<std::string> version;
    };

    GrokTracker(const std::vector<std::string>& homes, bool restrictToHomes, double retention);

    AgentProvider provider() const override { return provider_; }
    std::vector<AgentThread> scan(const AgentScanContext& context) override;
    std::set<AgentDiagnostic> issues() const override { return issues_; }
    std::set<std::string> versions() const override { return versions_; }

    static std::vector<std::string> sessionDirectories(const std::string& home);
    static std::optional<double> latestWrite(const std::string& sessionDirectory);
    static std::optional<std::string> workingDirectory(const std::string& sessionDirectory);
    static bool matches(const AgentProcess& process, const std::string& defaultHome, const std::string& home,
                        double latestWrite, const std::string& sessionDirectory);
    std::optional<std::string> version(const std::string& home);
    static void refreshSummary(const std::string& sessionDirectory, Session& session);
    static std::vector<std::string> subagentNames(const std::string& sessionDirectory);
    void recordDiagnostics(const GrokEventReader& reader, const std::string& sessionDirectory);

    const std::map<std::string, Session>& sessions() const { return sessions_; }
    const std::map<std::string, std::vector<std::string>>& childrenByParent() const { return childrenByParent_; }

private:
    std::string defaultHome() const;

    AgentProvider provider_ = AgentProvider::grok;
    // Keyed by full session directory path, as are the claims and the child links, so these maps
    // can be joined by key.
    std::map<std::string, Session> sessions_;
    // Normalised on construction. When restricted, a process is kept only if its home equals one
    // of these strings exactly.
    std::vector<std::string> configuredHomes_;
    // In the same unit as the scan's `now`, since the two are compared directly.
    double retention_;
    std::set<AgentDiagnostic> issues_;
    std::set<std::string> versions_;
    // Keyed by home and, unlike the version set, kept across scans.
    std::map<std::string, VersionReading> versionCache_;
    bool restrictToHomes_;
    std::map<std::string, std::vector<std::string>> childrenByParent_;
};
