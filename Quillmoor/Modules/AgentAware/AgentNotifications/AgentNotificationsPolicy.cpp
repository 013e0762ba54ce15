/*
 * Compares each snapshot with the one before it and turns the differences into notification
 * actions. A step first withdraws alerts whose reasons are gone, then collects threads that newly
 * wait or have just finished, and last merges them into a recent alert or posts a new one. `known`
 * and `turnStart` carry over between steps, so snapshots have to come in time order.
 */
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsPolicy.h"

#include <algorithm>

std::optional<AgentNotificationsPolicy::Kind> AgentNotificationsPolicy::Kind::fromRaw(std::uint8_t raw) {
    if (raw > 4) return std::nullopt;
    return Kind(raw);
}

namespace {

using Policy = AgentNotificationsPolicy;

// A finished member holds while its thread is stopped for whatever reason, a waiting one while it
// waits on anything, so a changed wait reason keeps the alert.
bool stillHolds(const Policy::Member& member, const std::map<std::string, AgentThread>& current) {
    const auto it = current.find(member.threadId);
    if (it == current.end()) return false;
    return member.kind.isFinished() ? it->second.activity.isStopped() : it->second.activity.isWaiting();
}

void forgetStartsOutside(std::map<std::string, double>& turnStart, const std::map<std::string, AgentThread>& current) {
    std::erase_if(turnStart, [&](const auto& entry) { return !current.contains(entry.first); });
}

}  // namespace

std::vector<Policy::Action> AgentNotificationsPolicy::step(const std::vector<AgentThread>& threads, double now,
                                                            const FrontTest& inFront) {
    std::map<std::string, AgentThread> current;
    for (const auto& t : threads) {
        if (!t.isSubagent) current.insert_or_assign(t.id, t);
    }

    // The first snapshot is only a baseline. Turns already under way keep their `since`, so their
    // end can still be announced.
    if (!primed) {
        primed = true;
        for (const auto& [id, t] : current) {
            if (!t.activity.isStopped()) turnStart[id] = t.since;
        }
        known = std::move(current);
        forgetStartsOutside(turnStart, known);
        return {};
    }

    std::vector<Action> result;
    std::vector<Alert> kept;
    for (auto& alert : alerts) {
        std::erase_if(alert.members, [&](const Member& m) { return !stillHolds(m, current); });
        if (alert.members.empty()) {
            result.push_back(Action::remove(alert.id));
        } else {
            kept.push_back(std::move(alert));
        }
    }
    alerts = std::move(kept);

    std::vector<const AgentThread*> order;
    for (const auto& [id, t] : current) order.push_back(&t);
    // Sorted by time of change, then by id, so member order does not depend on the input's order.
    std::stable_sort(order.begin(), order.end(), [](const AgentThread* a, const AgentThread* b) {
        if (a->since != b->since) return a->since < b->since;
        return a->id < b->id;
    });

    const auto notInFront = [&](const AgentThread& t) { return !inFront || !inFront(t); };
    std::vector<Member> collected;
    for (const AgentThread* t : order) {
        const auto oldIt = known.find(t->id);
        const AgentThread* old = oldIt == known.end() ? nullptr : &oldIt->second;
        const bool fresh = !old || old->activity.isStopped();
        if (t->activity.isRunning()) {
            if (fresh) turnStart[t->id] = t->since;
        } else if (const auto reason = t->activity.waitReason()) {
            if (fresh) turnStart[t->id] = t->since;
            // Waiting before and after counts as one wait, even with another reason.
            if (old && old->activity.isWaiting()) continue;
            if (notInFront(*t)) collected.push_back({t->id, Kind::waiting(*reason)});
        } else {
            std::optional<double> start;
            if (const auto it = turnStart.find(t->id); it != turnStart.end()) {
                start = it->second;
                // Erased before the checks below, so an unannounced turn does not lend its start
                // to the next one.
                turnStart.erase(it);
            }
            if (t->activity.stopReason() != StopReason::finished) continue;
            if (!old || !old->activity.isRunning() || old->isBackgroundOnly) continue;
            // A wait does not restart the turn: running since 0, waiting at 10, running again
            // since 15 and finished at 22 makes 22 seconds, enough for the minimum of 20, where
            // the last stretch alone would be 7.
            const double base = start.value_or(old->since);
            if (t->since - base < minimumTurnSeconds) continue;
            if (notInFront(*t)) collected.push_back({t->id, Kind::finished()});
        }
    }

    if (!collected.empty()) {
        // Merges leave `postedAt` alone, so the window does not slide: after a post at 100, an
        // event at 103 joins it and one at 105 gets its own alert.
        if (!alerts.empty() && now - alerts.back().postedAt <= burstSeconds) {
            Alert& last = alerts.back();
            for (const auto& member : collected) {
                // A thread has one entry per alert; its newer state moves to the end.
                std::erase_if(last.members, [&](const Member& m) { return m.threadId == member.threadId; });
                last.members.push_back(member);
            }
            result.push_back(Action::update(last));
        } else {
            ++serial;
            alerts.push_back({idPrefix + std::to_string(serial), collected, now});
            result.push_back(Action::post(alerts.back()));
        }
    }

    known = std::move(current);
    forgetStartsOutside(turnStart, known);
    return result;
}

std::vector<Policy::Action> AgentNotificationsPolicy::reset() {
    std::vector<Action> removals;
    for (const auto& alert : alerts) removals.push_back(Action::remove(alert.id));
    alerts.clear();
    known.clear();
    turnStart.clear();
    primed = false;
    serial = 0;
    return removals;
}
