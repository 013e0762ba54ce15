#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "AgentMonitor/Accounts/AgentAccount.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"

// The Codex provider of the agent monitor. Codex sessions are found through
// the rollout files that live Codex processes hold open (the sessions folders
// are never walked); each rollout gets an incremental reader that is read on
// every scan until a retention period after its process let go of it.
class CodexTracker final : public AgentProviderAdapter {
public:
    struct Entry {
        std::shared_ptr<CodexRolloutReader> reader;
        std::optional<AgentThread> thread;
        std::optional<double> releasedAt;
        std::set<std::string> callsWithProcess;
        // What the reader's shape keys were when they were last added to `shapes`:
        // its resets, how many keys, the version.
        std::optional<std::tuple<std::uint64_t, std::size_t, std::optional<std::string>>> shapesNoted;
        // The session id taken from the file name, made once.
        mutable std::string idFromName;
        // The Codex home the rollout lies in, made once.
        std::optional<std::string> home;
        // The reader's missing fields as of its resets and offset then: they
        // change only with lines read or a start over.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> missingAsOf;
        std::vector<std::string> missing;
    };

    struct Staleness {
        enum class Case { fresh, stale, abandoned };
        Case kind = Case::fresh;
        double abandonedAt = 0;  // for `abandoned`: last write + 3600 s
        static Staleness fresh() { return {}; }
        static Staleness stale() { return {Case::stale, 0}; }
        static Staleness abandoned(double at) { return {Case::abandoned, at}; }
        bool operator==(const Staleness&) const = default;
    };

    struct MCPConfig {
        std::int64_t modified = 0;  // nanoseconds since 1970
        std::set<std::string> names;
    };

    // `readerClock` is handed to every rollout reader (the wall clock when empty).
    CodexTracker(const std::vector<std::string>& homes, bool restrictToHomes, double retention,
                 CodexRolloutReader::Clock readerClock = {});

    AgentProvider provider() const override { return AgentProvider::codex; }
    std::vector<AgentThread> scan(const AgentScanContext& context) override;
    std::set<AgentDiagnostic> issues() const override { return issues_; }
    std::set<std::string> versions() const override { return versions_; }
    std::map<std::string, std::set<std::string>> shapes() const override { return shapes_; }

    // (Codex home, snapshot) for every followed rollout with an account rate-limits record.
    std::vector<std::pair<std::string, CodexUsageSnapshot>> usageSnapshots() const;

    bool isTrackedRolloutPath(std::string_view path) const;
    // The last 36 characters of the file name without ".zst" and its extension.
    static std::string sessionId(std::string_view rolloutPath);
    static Staleness staleness(std::optional<double> lastWrite, bool hasLiveWork, double now);

    // Snapshot helper shells under a pid, with all their descendants.
    std::set<std::int32_t> snapshotProcessIds(std::int32_t pid, const ProcessTable& table);
    bool isSnapshotProcess(const ProcessInspector::Info& process);
    // The latest modification of the readers met walking down the subagent tree from a path.
    std::optional<double> latestWrite(const std::string& path,
                                      const std::map<std::string, std::vector<std::string>>& children) const;

    // --- Waiting and approval --------------------------------------------------
    static AgentActivity classify(const CodexRolloutReader& reader, std::optional<std::int32_t> pid,
                                  const ProcessTable& table, double now, std::set<std::string>& callsWithProcess,
                                  const std::set<std::int32_t>& snapshotPids, const std::set<std::string>& mcpNames);
    static AgentActivity turnActivity(const std::optional<CodexRolloutEvent>& lastTurnEvent);
    static bool countsAsWork(const ProcessInspector::Info& process, std::int32_t codexPid, const ProcessTable& table,
                             const std::set<std::int32_t>& snapshotPids, const std::set<std::string>& mcpNames);
    static bool approvalsReachUser(std::string_view policy, const std::optional<std::string>& reviewer);
    static bool isIgnoredChildName(std::string_view name);
    static bool isClientName(std::string_view name);

    // --- MCP server configuration ----------------------------------------------
    // The program names of the MCP servers configured in every home's config.toml.
    std::set<std::string> mcpServerNames();
    static std::set<std::string> parseMCPServerNames(std::string_view text);
    static const std::set<std::string, std::less<>>& launcherNames();

    const std::vector<std::string>& homes() const { return homes_; }
    const std::map<std::string, Entry>& entries() const { return entries_; }

private:
    const std::string& entrySessionId(const std::string& path, const Entry& entry) const;
    // `latestWrite` for the entry under `path`, without looking it up when it has no subagents.
    std::optional<double> latestWriteOf(const Entry& entry, const std::string& path,
                                        const std::map<std::string, std::vector<std::string>>& children) const;

    std::map<std::string, Entry> entries_;
    // The open files of each Codex process at the last scan, and which of them are rollouts.
    struct Holder {
        std::int64_t startSeconds = 0;
        std::vector<std::string> paths;
        std::vector<std::string> rollouts;
        std::uint64_t scan = 0;  // the last scan that saw the process
    };
    std::map<std::int32_t, Holder> holders_;
    std::uint64_t scans_ = 0;
    std::map<std::int32_t, std::pair<std::int64_t, bool>> snapshotCache_;
    std::map<std::string, MCPConfig> mcpConfigs_;
    std::vector<std::string> homes_;
    bool restrictToHomes_;
    double retention_;
    std::set<AgentDiagnostic> issues_;
    std::set<std::string> versions_;
    std::map<std::string, std::set<std::string>> shapes_;
    CodexRolloutReader::Clock readerClock_;
};
