// Whether a Codex session works, waits for the user or has stopped.

#include "AgentMonitor/Readers/Codex/CodexTracker.h"

namespace {

constexpr double kApprovalWait = 1.5;
constexpr double kChildSlack = 0.5;
constexpr int kAncestorWalkLimit = 32;

} // namespace

// The last turn event alone decides. No event, or one that is neither a start nor an abort, reads
// as finished; an abort without a reason counts as interrupted, one with another reason as failed.
AgentActivity CodexTracker::turnActivity(const std::optional<CodexRolloutEvent>& last) {
    if (!last) return AgentActivity::stopped(StopReason::finished);
    if (last->is<CodexRolloutEvent::TurnStarted>()) return AgentActivity::running();
    if (const auto* aborted = last->as<CodexRolloutEvent::TurnAborted>()) {
        if (!aborted->reason || *aborted->reason == "interrupted") return AgentActivity::stopped(StopReason::interrupted);
        return AgentActivity::stopped(StopReason::failed);
    }
    return AgentActivity::stopped(StopReason::finished);
}

// A reviewer other than "user" keeps requests from the user unless the policy is "untrusted"; no
// reviewer means the user.
bool CodexTracker::approvalsReachUser(std::string_view policy, const std::optional<std::string>& reviewer) {
    return !reviewer || *reviewer == "user" || policy == "untrusted";
}

bool CodexTracker::isIgnoredChildName(std::string_view name) {
    return name.starts_with("git") || name.starts_with("codex");
}

bool CodexTracker::isClientName(std::string_view name) { return name.size() > 6 && name.ends_with("Client"); }

bool CodexTracker::countsAsWork(const ProcessInspector::Info& process, std::int32_t codexPid,
                                const ProcessTable& table, const std::set<std::int32_t>& snapshotPids,
                                const std::set<std::string>& mcpNames) {
    // Tested on the process itself only; an ancestor with such a name does not rule out its
    // descendants.
    if (isIgnoredChildName(process.name)) return false;
    const ProcessInspector::Info* cur = &process;
    for (int steps = 0;; ++steps) {
        // The Codex pid is checked before the names, so its own name is never matched. The step
        // limit ends the walk should parent links form a loop.
        if (cur->pid == codexPid || steps == kAncestorWalkLimit) return true;
        if (snapshotPids.contains(cur->pid)) return false;
        if (mcpNames.contains(cur->name)) return false;
        if (isClientName(cur->name)) return false;
        auto parent = table.processes.find(cur->parentPid);
        if (parent == table.processes.end()) return true;
        cur = &parent->second;
    }
}

AgentActivity CodexTracker::classify(const CodexRolloutReader& reader, std::optional<std::int32_t> pid,
                                     const ProcessTable& table, double now, std::set<std::string>& callsWithProcess,
                                     const std::set<std::int32_t>& snapshotPids,
                                     const std::set<std::string>& mcpNames) {
    // Calls no longer pending are dropped before the early returns, so the set shrinks even when
    // the turn has stopped.
    for (auto it = callsWithProcess.begin(); it != callsWithProcess.end();)
        it = reader.pendingCalls.contains(*it) ? std::next(it) : callsWithProcess.erase(it);

    const AgentActivity act = turnActivity(reader.lastTurnEvent);
    if (!act.isRunning()) return act;
    // A question to the user needs no process evidence, so it is settled before the pid and policy
    // checks.
    for (const auto& [id, call] : reader.pendingCalls)
        if (call.name == "request_user_input") return AgentActivity::waiting(WaitReason::input);
    if (!pid) return AgentActivity::running();
    if (!reader.approvalPolicy || *reader.approvalPolicy == "never") return AgentActivity::running();
    const std::string& policy = *reader.approvalPolicy;
    if (!approvalsReachUser(policy, reader.approvalsReviewer)) return AgentActivity::running();

    bool waiting = false;
    for (const auto& [id, call] : reader.pendingCalls) {
        const bool qualifies = call.escalated || (policy == "untrusted" && call.runsCommand);
        if (!qualifies || callsWithProcess.contains(id) || !call.at) continue;
        bool hasChild = false;
        // With a call at 100.0 the cutoff passed is 99.5, and without a counted child the wait
        // shows from 101.5.
        for (const auto& kid : table.descendants(*pid, *call.at - kChildSlack)) {
            if (countsAsWork(kid, *pid, table, snapshotPids, mcpNames)) {
                hasChild = true;
                break;
            }
        }
        if (hasChild) {
            // The caller's set keeps this: once a child was seen, the call is not reported as
            // waiting, even after that child exits.
            callsWithProcess.insert(id);
        } else if (now - *call.at >= kApprovalWait) {
            // The loop goes on, since later calls may still have children to record.
            waiting = true;
        }
    }
    return waiting ? AgentActivity::waiting(WaitReason::approval) : AgentActivity::running();
}
