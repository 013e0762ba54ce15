#pragma once

// The held-key sweep's rule: Return, Enter or Space held on a control (the
// X server repeating it for as long as a person holds it) does one thing.
// What the application met while the key was down is read from the UI
// probe's counts (UIProbe.h) before and after the hold; each rule of the
// table names one way a hold can do more than one thing.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace HeldKeySweep {

// The keys held on every control, by their X key names.
struct Key {
    std::string name, x;
};
inline const std::vector<Key>& keys() {
    static const std::vector<Key> all = {{"Return", "Return"}, {"Enter", "KP_Enter"}, {"Space", "space"}};
    return all;
}

// The counts' growth over one hold, with the last stored keys to tell which.
struct Delta {
    std::map<std::string, int> counts;
    std::string lastStored;
    // The stored keys that are settings (not what the application keeps for
    // itself beside them, as the arming core's restore journal); all when unset.
    std::function<bool(const std::string&)> isSetting;
    int operator[](const std::string& what) const {
        auto it = counts.find(what);
        return it == counts.end() ? 0 : it->second;
    }
};

inline Delta between(const std::map<std::string, int>& before, const std::map<std::string, int>& after, std::string lastStored) {
    Delta d;
    d.lastStored = std::move(lastStored);
    for (const auto& [what, n] : after) {
        auto was = before.find(what);
        d.counts[what] = n - (was == before.end() ? 0 : was->second);
    }
    return d;
}

// Each rule answers an empty string when the hold kept to it.
struct Rule {
    std::string name;
    std::function<std::string(const Delta&)> fault;
};

inline const std::vector<Rule>& rules() {
    static const std::vector<Rule> all = {
        // A setting the hold changed changes once; what the application
        // stores beside it in answer (its bookkeeping as a module turns on)
        // is the same action.
        {"each setting stored once at most",
         [](const Delta& d) {
             std::string twice;
             for (const auto& [what, n] : d.counts)
                 if (what.rfind("stored:", 0) == 0 && n > 1 && (!d.isSetting || d.isSetting(what.substr(7))))
                     twice += (twice.empty() ? "" : ", ") + what.substr(7) + " " + std::to_string(n) + " times";
             return twice.empty() ? std::string() : "stored " + twice;
         }},
        {"a menu opened with nothing chosen",
         [](const Delta& d) {
             if (d["menusShown"] > 1) return std::to_string(d["menusShown"]) + " menus opened";
             if (d["menuChosen"] > 0) return std::string("an item of the menu was chosen");
             if (d["menusShown"] == 1 && d["stored"] > 0) return "the menu it opened stored a change (to " + d.lastStored + ")";
             return std::string();
         }},
        {"one page moved",
         [](const Delta& d) {
             if (d["announced"] > 1) return std::to_string(d["announced"]) + " pages announced";
             if (d["retitled"] > 1) return "the title changed " + std::to_string(d["retitled"]) + " times";
             return std::string();
         }},
        {"an editor it opened stays open",
         [](const Delta& d) {
             if (d["fieldFocusIn"] > 1) return "a text field took the focus " + std::to_string(d["fieldFocusIn"]) + " times";
             if (d["fieldFocusIn"] == 1 && d["fieldFocusOut"] > 0) return std::string("the text field it opened was closed again");
             return std::string();
         }},
        {"one window opened or closed",
         [](const Delta& d) {
             const int moves = d["windowsShown"] + d["windowsHidden"];
             return moves <= 1 ? std::string()
                               : std::to_string(d["windowsShown"]) + " windows opened and " + std::to_string(d["windowsHidden"]) +
                                     " closed";
         }},
    };
    return all;
}

inline std::vector<std::string> faults(const Delta& d) {
    std::vector<std::string> found;
    for (const auto& rule : rules())
        if (auto f = rule.fault(d); !f.empty()) found.push_back(rule.name + ": " + f);
    return found;
}

}  // namespace HeldKeySweep
