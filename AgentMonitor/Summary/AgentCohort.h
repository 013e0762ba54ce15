#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"

// How each member of a cohort ended.
struct CohortReceipt {
    struct Entry {
        std::string threadId;
        AgentProvider provider = AgentProvider::claude;
        std::string sessionId;
        std::optional<std::string> host;
        bool isSubagent = false;
        AgentActivity finalActivity = AgentActivity::running();
        std::optional<StopReason> stopReason;
        std::optional<double> endedAt;
        bool operator==(const Entry&) const = default;
    };

    double handoffAt = 0;
    double issuedAt = 0;
    std::vector<Entry> entries;

    // Every entry has a stop reason.
    bool allSettled() const;
    bool operator==(const CohortReceipt&) const = default;
};

// The threads busy at a hand-off, followed until they settle. Never gains members.
struct AgentCohort {
    struct Member {
        std::string threadId;
        AgentProvider provider = AgentProvider::claude;
        std::string sessionId;
        std::optional<std::string> host;
        bool isSubagent = false;
        AgentActivity initialActivity = AgentActivity::running();
        AgentActivity activity = AgentActivity::running();
        double since = 0;
        bool isBackgroundOnly = false;
        std::optional<double> lastEvidenceAt;
        std::optional<double> endedAt;
        bool isGone = false;
        std::optional<AgentUncertainty> uncertainty;
        bool operator==(const Member&) const = default;
    };

    double handoffAt = 0;
    std::vector<Member> members;  // by thread id

    AgentCohort(const std::vector<AgentThread>& snapshot, double at, bool includeSubagents);

    // Updates the members from a newer thread list.
    void observe(const std::vector<AgentThread>& threads, double now);
    bool isSettled() const;
    CohortReceipt receipt(double issuedAt) const;

    bool operator==(const AgentCohort&) const = default;
};
