/*
 * Follows the threads that were not stopped at a hand-off and reports how they ended. The
 * constructor fixes the membership, observe() rewrites the members' current state from each newer
 * list, and isSettled() and receipt() read that state. Members are matched to threads by id alone.
 */
#include "AgentMonitor/Summary/AgentCohort.h"

#include <algorithm>
#include <map>

bool CohortReceipt::allSettled() const {
    // Also true for a receipt without entries.
    return std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.stopReason.has_value(); });
}

AgentCohort::AgentCohort(const std::vector<AgentThread>& snapshot, double at, bool includeSubagents)
    : handoffAt(at) {
    std::vector<const AgentThread*> kept;
    for (const auto& t : snapshot)
        if (!t.activity.isStopped() && (includeSubagents || !t.isSubagent)) kept.push_back(&t);
    // Stable, so threads sharing an id keep their snapshot order.
    std::stable_sort(kept.begin(), kept.end(), [](const AgentThread* a, const AgentThread* b) { return a->id < b->id; });
    for (const auto* t : kept) {
        Member m;
        m.threadId = t->id;
        m.provider = t->provider;
        m.sessionId = t->sessionId;
        m.host = t->host;
        m.isSubagent = t->isSubagent;
        // observe() leaves this field alone, so it keeps the state at the hand-off.
        m.initialActivity = t->activity;
        m.activity = t->activity;
        m.since = t->since;
        m.isBackgroundOnly = t->isBackgroundOnly;
        m.lastEvidenceAt = t->lastEvidenceAt;
        m.uncertainty = t->uncertainty;
        members.push_back(std::move(m));
    }
}

void AgentCohort::observe(const std::vector<AgentThread>& threads, double now) {
    std::map<std::string, const AgentThread*> byId;
    for (const auto& t : threads) byId.emplace(t.id, &t);  // the first of a repeated id wins
    for (auto& m : members) {
        auto it = byId.find(m.threadId);
        if (it != byId.end()) {
            const AgentThread& t = *it->second;
            m.isGone = false;
            m.activity = t.activity;
            m.since = t.since;
            m.isBackgroundOnly = t.isBackgroundOnly;
            m.lastEvidenceAt = t.lastEvidenceAt;
            m.uncertainty = t.uncertainty;
            if (t.activity.isStopped()) {
                // Dated by the thread's own since, not by now, and kept while the thread stays
                // stopped. A thread that becomes active again clears it, so its next stop is dated
                // afresh.
                if (!m.endedAt) m.endedAt = t.since;
            } else {
                m.endedAt.reset();
            }
        } else if (!m.isGone) {
            // Acts once per disappearance. A running member missing at 50 becomes exited with
            // since and endedAt 50; still missing at 60, it keeps 50. A member that had already
            // stopped keeps its stop reason and end time.
            m.isGone = true;
            if (!m.activity.isStopped()) {
                m.activity = AgentActivity::stopped(StopReason::exited);
                m.since = now;
            }
            if (!m.endedAt) m.endedAt = now;
        }
    }
}

// A cohort without members is settled from the start.
bool AgentCohort::isSettled() const {
    return std::all_of(members.begin(), members.end(), [](const Member& m) { return m.activity.isStopped(); });
}

CohortReceipt AgentCohort::receipt(double issuedAt) const {
    CohortReceipt r;
    r.handoffAt = handoffAt;
    r.issuedAt = issuedAt;
    // May be called before the cohort has settled: a member still active then has no stop reason
    // in its entry, which makes allSettled() false.
    for (const auto& m : members)
        r.entries.push_back({m.threadId, m.provider, m.sessionId, m.host, m.isSubagent, m.activity,
                             m.activity.stopReason(), m.endedAt});
    return r;
}
