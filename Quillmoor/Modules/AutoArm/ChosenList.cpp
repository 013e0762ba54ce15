/*
 * Reads and writes a list of (identifier, name) entries in the preferences, falling back to the
 * single legacy pair while no list can be read. Loading only drops elements that are no
 * dictionary; judging the fields is left to the caller's Choice::make. The first save writes the
 * list and removes the pair, after which storesOnlyOlderPair is false.
 */
#include "Quillmoor/Modules/AutoArm/ChosenList.h"

#include <algorithm>
#include <cctype>

namespace ChosenList {

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    // Text of nothing but white space has no first position and gives an empty string; "  ab "
    // gives first 2, last 3 and so length 2.
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string upperCased(std::string text) {
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::vector<StoredEntry> loadEntries(const Preferences::Defaults& defaults, const StoredKeys& keys) {
    auto list = defaults.arrayForKey(keys.list);
    if (!list) return {{defaults.stringForKey(keys.legacyID), defaults.stringForKey(keys.legacyName)}};
    std::vector<StoredEntry> out;
    for (const auto& element : *list) {
        const auto* entry = element.get<Preferences::Dictionary>();
        if (!entry) continue;
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = entry->find(key);
            if (it == entry->end()) return std::nullopt;
            if (auto s = it->second.get<std::string>()) return *s;
            return std::nullopt;
        };
        // An entry with a missing field is still passed on, so that make can put a default in its
        // place or refuse it.
        out.push_back({text(keys.idField), text("name")});
    }
    return out;
}

void saveEntries(const std::vector<std::pair<std::string, std::string>>& entries, Preferences::Defaults& defaults,
                 const StoredKeys& keys) {
    Preferences::Array list;
    // Entries past the limit are dropped from the end: of ten, the last two are not stored.
    for (std::size_t i = 0; i < entries.size() && i < maximumStored; ++i) {
        Preferences::Dictionary entry;
        entry.emplace(keys.idField, Preferences::Value(entries[i].first));
        entry.emplace("name", Preferences::Value(entries[i].second));
        list.emplace_back(std::move(entry));
    }
    // An empty list is stored as an empty array, not removed, so a later load does not fall back
    // to the pair.
    defaults.set(keys.list, Preferences::Value(list));
    if (defaults.persistedObjectForKey(keys.legacyID)) defaults.removeObject(keys.legacyID);
    if (defaults.persistedObjectForKey(keys.legacyName)) defaults.removeObject(keys.legacyName);
}

bool storesOnlyOlderPair(const Preferences::Defaults& defaults, const StoredKeys& keys) {
    if (defaults.persistedObjectForKey(keys.list)) return false;
    return defaults.persistedObjectForKey(keys.legacyID) || defaults.persistedObjectForKey(keys.legacyName);
}

}  // namespace ChosenList
