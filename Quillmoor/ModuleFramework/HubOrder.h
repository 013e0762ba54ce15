#pragma once
// The hub's order of the runtimes, from what each module declares about its
// place instead of a number in a central list: an anchor (among the first or
// the last runtimes) and rules naming the modules it comes after or before,
// each with its reason. The list the runtimes are made from stays in catalog
// order; hubOrder() sorts it, and the launch logs what it finds wrong.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The name the rules give the one runtime of the user-defined modules.
inline constexpr const char* userModulesRuntimeID = "userModules";

struct HubOrderRule {
    std::string module;  // a module identifier, or userModulesRuntimeID
    std::string why;     // shown by the order tests when the built order breaks the rule
};

struct HubOrder {
    enum class Anchor { none, first, last };
    // first: before every runtime that is not first; last: after every one that is not last.
    Anchor anchor = Anchor::none;
    std::vector<HubOrderRule> after;   // this runtime comes after these
    std::vector<HubOrderRule> before;  // … and before these
};

struct HubOrderEntry {
    std::string moduleID;
    HubOrder order;
};

struct HubOrderResult {
    std::vector<size_t> order;        // indexes into the entries, in hub order; each once
    std::vector<std::string> errors;  // "unknown module x in the order of y", "y orders itself", "cycle: a after b after a"
};

// A topological sort of the anchors and rules. Among the runtimes whose
// predecessors are all placed, the next is the one that comes first in the
// list, where a runtime that a rule (not an anchor) puts before others counts
// as early as the earliest of them, through chains of rules: so a rule moves
// only the runtimes it names. A rule naming an unknown module or the module
// itself is left out; at a cycle the runtimes not yet placed follow in list
// order. Every runtime is placed whatever the errors.
HubOrderResult hubOrder(const std::vector<HubOrderEntry>& entries);

// The order as the launch takes it: each error goes to `log` as "module order: …".
std::vector<size_t> hubOrderLoggingErrors(const std::vector<HubOrderEntry>& entries,
                                          const std::function<void(const std::string&)>& log);
