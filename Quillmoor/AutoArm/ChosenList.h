#pragma once
// What the chosen-item lists of the trigger modules (drives, apps) share:
// at most eight stored entries, trimmed names, and the first entry of each
// key kept.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace ChosenList {

inline constexpr std::size_t maximumStored = 8;

// Trimmed of white space and newlines at both ends.
std::string trimmed(const std::string& text);
std::string upperCased(std::string text);

// Keeps the first entry of each key, in order.
template <class T, class KeyOf>
std::vector<T> unique(const std::vector<T>& items, KeyOf key) {
    std::set<std::string> seen;
    std::vector<T> out;
    for (const auto& item : items)
        if (seen.insert(key(item)).second) out.push_back(item);
    return out;
}

}  // namespace ChosenList
