/*
 * Counts threads by state and logs what changed between successive thread lists. AgentSummary
 * needs a single list and one pass, while AgentTransitionLog remembers the previous list in last_
 * and compares the next one with it. Each list given to record() must therefore be complete, since
 * a thread left out is logged as gone.
 */
#include "AgentMonitor/Summary/AgentSummary.h"

#include <algorithm>

AgentSummary::AgentSummary(const std::vector<AgentThread>& threads) {
    for (const auto& t : threads) {
        if (t.isSubagent) {
            // Subagents are split only into stopped and not stopped. One that waits adds to
            // activeSubagents, not to waiting or waitingByReason.
            ++(t.activity.isStopped() ? stoppedSubagents : activeSubagents);
        } else if (t.activity.isRunning()) {
            ++(t.isBackgroundOnly ? backgroundOnly : running);
        } else if (auto reason = t.activity.waitReason()) {
            ++waiting;
            ++waitingByReason[*reason];
        } else {
            ++stopped;
        }
    }
}

std::string AgentSummary::line() const {
    // The last number is the subagent total: 1 active and 2 stopped print as 1/3.
    return "running " + std::to_string(running) + " waiting " + std::to_string(waiting) + " stopped " +
           std::to_string(stopped) + " background " + std::to_string(backgroundOnly) + " subagents " +
           std::to_string(activeSubagents) + "/" + std::to_string(activeSubagents + stoppedSubagents);
}

// A capacity of zero or less becomes 1.
AgentTransitionLog::AgentTransitionLog(std::int64_t capacity) : capacity_(std::max<std::int64_t>(capacity, 1)) {}

std::vector<AgentTransition> AgentTransitionLog::record(const std::vector<AgentThread>& threads, double now) {
    std::map<std::string, AgentThread> next;
    // When an id repeats, its last thread is the one remembered for the next call.
    for (const auto& t : threads) next.insert_or_assign(t.id, t);

    std::vector<AgentTransition> found;
    for (const auto& t : threads) {
        auto it = last_.find(t.id);
        const AgentThread* p = it == last_.end() ? nullptr : &it->second;
        if (p && p->activity == t.activity && p->isBackgroundOnly == t.isBackgroundOnly) continue;
        AgentTransition tr;
        tr.threadId = t.id;
        tr.provider = t.provider;
        tr.sessionId = t.sessionId;
        tr.host = t.host;
        tr.isSubagent = t.isSubagent;
        tr.isBackgroundOnly = t.isBackgroundOnly;
        if (p) tr.from = p->activity;
        tr.to = t.activity;
        // If only isBackgroundOnly changed, since still dates the unchanged activity, so the
        // change is stamped now. Running since 10 and turned background-only at 30 gives 30;
        // stopped since 25 and seen at 30 gives 25.
        tr.at = p && p->activity == t.activity ? now : t.since;
        found.push_back(std::move(tr));
    }
    for (const auto& [id, p] : last_) {
        if (next.contains(id)) continue;
        AgentTransition tr;
        tr.threadId = id;
        tr.provider = p.provider;
        tr.sessionId = p.sessionId;
        tr.host = p.host;
        tr.isSubagent = p.isSubagent;
        tr.isBackgroundOnly = p.isBackgroundOnly;
        tr.from = p.activity;
        tr.at = now;
        found.push_back(std::move(tr));
    }
    // Must follow both loops, which still read the previous list.
    last_ = std::move(next);
    // Orders this call's transitions only; those stored earlier are not sorted again.
    std::stable_sort(found.begin(), found.end(), [](const AgentTransition& a, const AgentTransition& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.threadId < b.threadId;
    });
    transitions_.insert(transitions_.end(), found.begin(), found.end());
    // The oldest go first. With capacity 3, 2 stored and 4 found, the first 3 of 6 are erased, yet
    // the caller still gets all 4.
    if (static_cast<std::int64_t>(transitions_.size()) > capacity_)
        transitions_.erase(transitions_.begin(), transitions_.end() - capacity_);
    return found;
}
