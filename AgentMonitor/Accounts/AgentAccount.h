#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AgentMonitor/Limits/CodexRateLimits.h"
#include "AgentMonitor/Model/AgentLimit.h"
#include "AgentMonitor/Model/AgentThread.h"

// A place where an agent keeps its login and usage: a Claude Code
// configuration folder or a Codex home, by canonical path.
struct AgentAccount {
    AgentProvider provider = AgentProvider::claude;
    std::string scope;

    AgentAccount() = default;
    // Stores the canonical form of the scope.
    AgentAccount(AgentProvider provider, std::string_view scope);

    // Normalised, then resolved through realpath when that succeeds.
    static std::string canonical(std::string_view path);
    // Provider raw text, ":", scope.
    std::string key() const;

    bool operator==(const AgentAccount&) const = default;
    // By provider raw text, then scope.
    bool operator<(const AgentAccount& other) const;
};

// The newest usable rate-limits record of a Codex home and the thread it came from.
struct CodexUsageSnapshot {
    CodexRateLimits limits;
    std::string threadId;  // "codex:" + session id
    bool operator==(const CodexUsageSnapshot&) const = default;
};

struct AgentAccountUsage {
    struct Window {
        AgentLimit::Window window = AgentLimit::Window::other;
        std::optional<double> usedPercent;
        std::optional<double> resetsAt;
        bool operator==(const Window&) const = default;
    };

    AgentAccount account;
    std::vector<Window> windows;
    std::optional<double> windowsAt;
    std::optional<AgentLimit> limit;

    bool isLimited() const { return limit.has_value(); }
    std::optional<double> resetsAt() const { return limit ? std::optional<double>(limit->resetsAt) : std::nullopt; }
    // Reset times strictly after `date`, ascending, without duplicates.
    std::vector<double> resets(double after) const;

    // One usage per account, sorted by account.
    static std::vector<AgentAccountUsage> build(const std::vector<AgentAccount>& accounts,
                                                const std::vector<AgentThread>& threads,
                                                const std::map<std::string, CodexUsageSnapshot>& codexSnapshots,
                                                double now);

    bool operator==(const AgentAccountUsage&) const = default;
};

// The reached limits of the usages, soonest reset first, then by account text.
std::vector<AgentLimit> limits(const std::vector<AgentAccountUsage>& usages);

namespace AgentAccountDiscovery {

const std::set<std::string, std::less<>>& excludedHomeEntries();
// Claude and Codex account folders among the home's hidden entries and ~/.config.
std::vector<AgentAccount> discover(std::string_view home);
// Whether a folder looks like a Claude config folder or a Codex home.
std::optional<AgentProvider> provider(std::string_view directory);

}  // namespace AgentAccountDiscovery
