#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"
#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"

// The Claude Code provider of the agent monitor: reads the registry file of
// every session in each configuration directory's `sessions` folder, decides
// whether its process is still the one that wrote it, follows the transcript
// of live sessions and keeps publishing ended sessions for a retention time.
class ClaudeTracker final : public AgentProviderAdapter {
public:
    struct Seen {
        AgentThread thread;
        double lastLive = 0;
    };
    struct FileState {
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        std::optional<ClaudeRegistryRecord> record;
        std::uint64_t listedIn = 0;  // the last scan whose listing held the file
        bool shapeNoted = false;  // the record's fields are in `shapes`
    };
    // Into `files`, which holds them to the end of the scan.
    struct RegistryEntry {
        const ClaudeRegistryRecord* record = nullptr;
        bool live = false;
        const std::string* path = nullptr;
        bool read = false;  // read in this scan, not taken from the cache
    };

    ClaudeTracker(const std::vector<std::string>& configDirs, double retention);

    // Appends each directory, normalised, unless it is already there.
    template <class Paths> void addConfigDirs(const Paths& dirs) {
        for (const auto& d : dirs) addConfigDir(d);
    }
    void addConfigDir(const std::string& dir);

    std::vector<AgentThread> scan(double now, const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                  const std::map<std::int32_t, std::vector<std::int32_t>>& children);
    void pruneShellCache(const std::map<std::int32_t, ProcessInspector::Info>& processes,
                         const std::map<std::int32_t, std::vector<std::int32_t>>& children);

    AgentProvider provider() const override { return AgentProvider::claude; }
    std::vector<AgentThread> scan(const AgentScanContext& context) override;
    std::set<AgentDiagnostic> issues() const override { return issues_; }
    std::set<std::string> versions() const override { return versions_; }
    std::map<std::string, std::set<std::string>> shapes() const override { return shapes_; }

    const std::vector<std::string>& configDirs() const { return configDirs_; }
    const std::set<std::int32_t>& recordPids() const { return recordPids_; }

    // --- Steps of a scan ----------------------------------------------------
    // `read` tells whether the file was read now rather than answered from the cache.
    std::optional<ClaudeRegistryRecord> readRecord(const std::string& path, double now, bool* read = nullptr);
    // The same, as the cached entry the record is kept in (none without a record).
    // With `listedKey`, the file was listed in this scan: its state is marked
    // so, and the key of its entry in `files_` is given back.
    FileState* readEntry(const std::string& path, double now, bool* read = nullptr,
                         const std::string** listedKey = nullptr);
    static bool isLive(const ClaudeRegistryRecord& record);
    // The same test, answered from this scan's process table for the
    // Claude Code processes the scanner has just read.
    bool isLiveNow(const ClaudeRegistryRecord& record,
                   const std::map<std::int32_t, ProcessInspector::Info>& processes) const;
    void audit(const ClaudeRegistryRecord& record, double now);
    // The same, adding the record's fields to `shapes` only when `shapeNoted`
    // is false; the process's start is looked up in `processes` first.
    void audit(const ClaudeRegistryRecord& record, double now, bool& shapeNoted,
               const std::map<std::int32_t, ProcessInspector::Info>* processes = nullptr);
    bool fileChanged(const std::string& path) const;
    bool mainTurnEnded(std::string_view sessionId, double now);
    bool hasSnapshotShell(std::int32_t pid, const std::map<std::int32_t, ProcessInspector::Info>& processes,
                          const std::map<std::int32_t, std::vector<std::int32_t>>& children);

    // The session's transcript tail, refreshed at most once per scan time.
    std::shared_ptr<ClaudeToolTail> tail(const ClaudeRegistryRecord& record, double now);
    // Merges the evidence of a live session's tail, refreshed in this scan, into the thread;
    // without one (the session is not live) drops the session's tail.
    void applyTranscript(AgentThread& thread, const ClaudeRegistryRecord& record, ClaudeToolTail* liveTail,
                         const ProcessTable& processTable, double now);

    const std::map<std::string, std::shared_ptr<ClaudeToolTail>, std::less<>>& tails() const { return tails_; }

private:
    std::vector<AgentThread> scanTable(double now, const ProcessTable& table);
    // `tail` on the session's slot in `tails_`, found already.
    std::shared_ptr<ClaudeToolTail> refreshedTail(std::shared_ptr<ClaudeToolTail>& slot, const ClaudeRegistryRecord& record,
                                                  double now);

    std::vector<std::string> configDirs_;
    // Keyed by path: hashed, as the paths share a long prefix.
    std::unordered_map<std::string, FileState> files_;
    std::uint64_t scans_ = 0;
    std::map<std::string, Seen, std::less<>> seen_;
    double retention_;
    std::set<AgentDiagnostic> issues_;
    std::set<std::string> versions_;
    std::set<std::int32_t> recordPids_;
    std::map<std::int32_t, std::pair<std::int64_t, bool>> shellCache_;
    std::map<std::string, std::shared_ptr<ClaudeToolTail>, std::less<>> tails_;
    std::map<std::string, std::set<std::string>> shapes_;
    std::map<std::string, std::int64_t, std::less<>> tornReads_;
    std::vector<std::int32_t> freshPids_;  // Claude Code processes read in this scan, sorted
};
