#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AgentMonitor/Accounts/AgentAccount.h"

// Finds the newest account rate-limits record of a Codex home on disk, even
// with no Codex process running: it looks at the newest few rollouts only,
// reads plain files backwards within a byte budget and caches each file's
// result until its size or modification time changes.
class CodexUsageReader {
public:
    static constexpr int dayFoldersExamined = 2;
    static constexpr int filesExamined = 3;
    static constexpr double earlyStopTolerance = 1.0;
    static constexpr std::size_t plainByteBudget = 4194304;
    static constexpr std::size_t chunkSize = 262144;
    static constexpr std::uint64_t largestCompressedFile = 16777216;
    static constexpr std::size_t typePrefix = 512;
    static constexpr std::size_t pruneAt = 65;

    std::optional<CodexUsageSnapshot> read(std::string_view home);

    // (path, modification date) of the rollouts in the two newest day folders, newest first.
    static std::vector<std::pair<std::string, double>> recentRollouts(std::string_view home);
    static std::vector<std::string> numericSubdirectories(const std::string& path);
    // The newest usable record of one file, read within `maxBytes` (plain files).
    static std::optional<CodexRateLimits> latestLimits(const std::string& path, std::size_t maxBytes);
    // A "token_count" line carrying a usable account record.
    static std::optional<CodexRateLimits> limits(std::string_view line);

    std::size_t cacheSize() const { return cache_.size(); }
    // How many files were read rather than answered from the cache (for tests).
    int fileReads() const { return fileReads_; }

private:
    struct Cached {
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::optional<CodexRateLimits> snapshot;
    };
    std::optional<CodexRateLimits> cachedLimits(const std::string& path);
    void prune(const std::set<std::string>& keeping);

    std::map<std::string, Cached> cache_;
    int fileReads_ = 0;
};
