#include "Quillmoor/ModuleFramework/HubOrder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace {

using Anchor = HubOrder::Anchor;

// Why one runtime must come after another: a rule, or only an anchor.
enum class Edge { rule, anchor };

// A cycle among the runtimes not yet placed, read along "after": every one of
// them still waits for another, so the walk from the first of them in list
// order comes back to one it met.
std::string describeCycle(const std::vector<HubOrderEntry>& entries, const std::vector<std::map<size_t, Edge>>& preds,
                          const std::vector<bool>& placed) {
    size_t at = std::find(placed.begin(), placed.end(), false) - placed.begin();
    std::vector<size_t> path;
    std::vector<Edge> steps;
    while (std::find(path.begin(), path.end(), at) == path.end()) {
        path.push_back(at);
        // The earliest waiting predecessor, so that the message is the same at every launch.
        for (const auto& [pred, edge] : preds[at]) {
            if (placed[pred]) continue;
            steps.push_back(edge);
            at = pred;
            break;
        }
    }
    const size_t start = std::find(path.begin(), path.end(), at) - path.begin();
    std::string text = "cycle: " + entries[path[start]].moduleID;
    std::set<size_t> anchored;
    for (size_t i = start; i < path.size(); ++i) {
        const size_t next = i + 1 < path.size() ? path[i + 1] : path[start];
        text += " after " + entries[next].moduleID;
        if (steps[i] == Edge::anchor) {
            // The anchor that made the step: the earlier one's first, or the later one's last.
            anchored.insert(entries[next].order.anchor == Anchor::first ? next : path[i]);
        }
    }
    std::string anchors;
    for (size_t i : anchored) {
        if (!anchors.empty()) anchors += ", ";
        anchors += entries[i].moduleID + (entries[i].order.anchor == Anchor::first ? " is first" : " is last");
    }
    if (!anchors.empty()) text += " (" + anchors + ")";
    return text;
}

}  // namespace

HubOrderResult hubOrder(const std::vector<HubOrderEntry>& entries) {
    const size_t count = entries.size();
    HubOrderResult result;
    std::map<std::string, size_t> indexOf;
    for (size_t i = 0; i < count; ++i) indexOf.emplace(entries[i].moduleID, i);

    // preds[i]: the runtimes i comes after. ruleSuccessors[i]: those a rule puts after i.
    std::vector<std::map<size_t, Edge>> preds(count);
    std::vector<std::set<size_t>> ruleSuccessors(count);
    const auto resolve = [&](size_t self, const HubOrderRule& rule) -> std::optional<size_t> {
        const auto found = indexOf.find(rule.module);
        if (found == indexOf.end()) {
            result.errors.push_back("unknown module " + rule.module + " in the order of " + entries[self].moduleID);
            return std::nullopt;
        }
        if (found->second == self) {
            result.errors.push_back(entries[self].moduleID + " orders itself");
            return std::nullopt;
        }
        return found->second;
    };
    for (size_t i = 0; i < count; ++i) {
        for (const auto& rule : entries[i].order.after) {
            if (const auto other = resolve(i, rule)) {
                preds[i][*other] = Edge::rule;
                ruleSuccessors[*other].insert(i);
            }
        }
        for (const auto& rule : entries[i].order.before) {
            if (const auto other = resolve(i, rule)) {
                preds[*other][i] = Edge::rule;
                ruleSuccessors[i].insert(*other);
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const Anchor mine = entries[i].order.anchor;
        for (size_t j = 0; j < count; ++j) {
            const Anchor theirs = entries[j].order.anchor;
            const bool afterJ = (theirs == Anchor::first && mine != Anchor::first) ||
                                (mine == Anchor::last && theirs != Anchor::last);
            if (afterJ) preds[i].emplace(j, Edge::anchor);  // a rule already there stays the reason
        }
    }

    // How early each runtime counts: its own place, or the earliest of those
    // rules put after it, directly or through a chain.
    std::vector<size_t> rank(count);
    for (size_t i = 0; i < count; ++i) {
        std::set<size_t> seen{i};
        std::vector<size_t> walk{i};
        rank[i] = i;
        while (!walk.empty()) {
            const size_t at = walk.back();
            walk.pop_back();
            for (size_t next : ruleSuccessors[at]) {
                if (!seen.insert(next).second) continue;
                rank[i] = std::min(rank[i], next);
                walk.push_back(next);
            }
        }
    }

    std::vector<bool> placed(count, false);
    while (result.order.size() < count) {
        size_t pick = count;
        for (size_t i = 0; i < count; ++i) {
            if (placed[i]) continue;
            const bool ready = std::none_of(preds[i].begin(), preds[i].end(), [&](const auto& p) { return !placed[p.first]; });
            if (ready && (pick == count || rank[i] < rank[pick])) pick = i;
        }
        if (pick == count) {
            result.errors.push_back(describeCycle(entries, preds, placed));
            for (size_t i = 0; i < count; ++i) {
                if (!placed[i]) result.order.push_back(i);
            }
            break;
        }
        placed[pick] = true;
        result.order.push_back(pick);
    }
    return result;
}

std::vector<size_t> hubOrderLoggingErrors(const std::vector<HubOrderEntry>& entries,
                                          const std::function<void(const std::string&)>& log) {
    auto result = hubOrder(entries);
    for (const auto& error : result.errors) log("module order: " + error);
    return std::move(result.order);
}
