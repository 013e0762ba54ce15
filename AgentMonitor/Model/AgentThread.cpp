/*
 * Builds a thread's id, answers questions about its state, and condenses the limits of many
 * threads. The list functions only read the threads and return copies, and an empty list gives
 * false, an empty result or none.
 */
#include "AgentMonitor/Model/AgentThread.h"

#include <algorithm>
#include <map>
#include <tuple>

AgentThread::AgentThread(AgentProvider provider, std::string sessionId, std::optional<std::int32_t> pid,
                         std::optional<std::string> host, AgentActivity activity, double since, bool isSubagent,
                         bool isBackgroundOnly)
    : provider(provider), sessionId(std::move(sessionId)), pid(pid), host(std::move(host)), activity(activity),
      since(since), isSubagent(isSubagent), isBackgroundOnly(isBackgroundOnly) {
    // Made in one allocation: every scan makes a thread per session.
    const std::string_view raw = rawValue(provider);
    id.reserve(raw.size() + 1 + this->sessionId.size());
    // The parameter sessionId was moved from in the initialiser list, so the text must come from
    // the member, through this->.
    id.append(raw).append(":").append(this->sessionId);
}

bool AgentThread::isWorking() const {
    if (isSubagent) return false;
    // Waiting is tested before the background flag: a background-only thread that waits still
    // counts as working, one that merely runs doesn't.
    if (activity.isWaiting()) return true;
    if (activity.isRunning()) return !isBackgroundOnly;
    return false;
}

bool AgentThread::isStoppedOnLimit() const {
    return activity == AgentActivity::stopped(StopReason::failed) && limit.has_value();
}

bool AgentThread::needsDisplay(double now, double within, const std::set<DisplayToolKind>& kinds) const {
    if (activity.isStopped() || !display) return false;
    if (!kinds.contains(display->kind)) return false;
    if (display->inFlight) return true;
    // Counts from the end of the last call, or from its start when no end is known. With within 30
    // and an end at 100, the answer is true at 129 and false at 130.
    return now - display->lastEndedAt.value_or(display->lastCallAt) < within;
}

bool anyWorking(const std::vector<AgentThread>& threads) {
    return std::any_of(threads.begin(), threads.end(), [](const AgentThread& t) { return t.isWorking(); });
}

std::vector<AgentLimit> accountLimits(const std::vector<AgentThread>& threads) {
    std::map<std::string, AgentLimit> byAccount;
    for (const auto& t : threads) {
        if (!t.limit) continue;
        const auto& limit = *t.limit;
        auto key = limit.account();
        auto it = byAccount.find(key);
        // Compares reachedAt first and resetsAt only on a tie. Because equality also skips, the
        // earlier thread's limit stays when both match.
        if (it != byAccount.end() &&
            std::tie(it->second.reachedAt, it->second.resetsAt) >= std::tie(limit.reachedAt, limit.resetsAt))
            continue;
        byAccount.insert_or_assign(std::move(key), limit);
    }
    std::vector<std::pair<std::string, AgentLimit>> out(byAccount.begin(), byAccount.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // The map yields account order, but callers get the soonest reset first; account text
        // settles equal times so the order doesn't vary between scans.
        if (a.second.resetsAt != b.second.resetsAt) return a.second.resetsAt < b.second.resetsAt;
        return a.first < b.first;
    });
    std::vector<AgentLimit> limits;
    limits.reserve(out.size());
    for (auto& [key, limit] : out) limits.push_back(std::move(limit));
    return limits;
}

std::optional<double> earliestReset(const std::vector<AgentThread>& threads, const std::set<std::string>& among) {
    std::optional<double> best;
    for (const auto& t : threads) {
        // The set holds full thread ids such as "codex:abc", not bare session ids.
        if (!among.contains(t.id) || !t.limit) continue;
        if (!best || t.limit->resetsAt < *best) best = t.limit->resetsAt;
    }
    return best;
}
