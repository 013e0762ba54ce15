#pragma once
// What the chosen-item lists of the trigger modules (drives, apps) share:
// at most eight stored entries, trimmed names, and the first entry of each
// key kept.

#include "Platform/Preferences/Preferences.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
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

// Where a list is stored: the list's key, the field of an entry's
// identifier, and the single pair of keys that older versions stored.
struct StoredKeys {
    std::string list;
    const char* idField;
    std::string legacyID;
    std::string legacyName;
};

// An entry's identifier and name as stored; a field that is missing or not
// text is absent.
struct StoredEntry {
    std::optional<std::string> id;
    std::optional<std::string> name;
};

// The stored list, or the older single pair when no list is stored.
std::vector<StoredEntry> loadEntries(const Preferences::Defaults& defaults, const StoredKeys& keys);

// Stores at most `maximumStored` (identifier, name) pairs and drops the
// older single pair.
void saveEntries(const std::vector<std::pair<std::string, std::string>>& entries, Preferences::Defaults& defaults,
                 const StoredKeys& keys);

// No list is stored yet but the older single pair is.
bool storesOnlyOlderPair(const Preferences::Defaults& defaults, const StoredKeys& keys);

// The stored entries that `Choice::make` accepts, the first of each
// identifier kept.
template <class Choice>
std::vector<Choice> loadChoices(const Preferences::Defaults& defaults, const StoredKeys& keys) {
    std::vector<Choice> out;
    for (const auto& entry : loadEntries(defaults, keys))
        if (auto c = Choice::make(entry.id, entry.name)) out.push_back(*c);
    return Choice::unique(out);
}

// Stores the first of each identifier (the `id` field), with its name.
template <class Choice>
void saveChoices(const std::vector<Choice>& choices, Preferences::Defaults& defaults, const StoredKeys& keys,
                 std::string Choice::*id) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& c : Choice::unique(choices)) entries.emplace_back(c.*id, c.name);
    saveEntries(entries, defaults, keys);
}

}  // namespace ChosenList
