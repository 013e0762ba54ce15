#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"

// Counts of one thread list by state.
struct AgentSummary {
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    std::int64_t stopped = 0;
    std::int64_t backgroundOnly = 0;
    std::int64_t activeSubagents = 0;
    std::int64_t stoppedSubagents = 0;
    std::map<WaitReason, std::int64_t> waitingByReason;  // no entry for a reason nobody waits for

    AgentSummary() = default;
    explicit AgentSummary(const std::vector<AgentThread>& threads);

    // "running 2 waiting 1 stopped 0 background 1 subagents 1/3"
    std::string line() const;

    bool operator==(const AgentSummary&) const = default;
};

// One change between two published thread lists.
struct AgentTransition {
    std::string threadId;
    AgentProvider provider = AgentProvider::claude;
    std::string sessionId;
    std::optional<std::string> host;
    std::optional<AgentActivity> from;  // absent: the thread is new
    std::optional<AgentActivity> to;    // absent: the thread is gone
    double at = 0;
    bool isSubagent = false;
    bool isBackgroundOnly = false;

    bool operator==(const AgentTransition&) const = default;
};

// A bounded history of transitions between the thread lists it is given.
class AgentTransitionLog {
public:
    explicit AgentTransitionLog(std::int64_t capacity);

    // Compares with the list of the previous call; returns this call's transitions.
    std::vector<AgentTransition> record(const std::vector<AgentThread>& threads, double now);

    const std::vector<AgentTransition>& transitions() const { return transitions_; }
    std::int64_t capacity() const { return capacity_; }

private:
    std::vector<AgentTransition> transitions_;
    std::int64_t capacity_;
    std::map<std::string, AgentThread> last_;
};
