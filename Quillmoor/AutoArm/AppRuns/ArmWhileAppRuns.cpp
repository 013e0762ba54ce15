/*
 * Stores the list of chosen apps in the preferences and tracks which of them are running. Choices
 * are cleaned when loaded and again when saved, and a single choice under the older keys is read
 * only while no list exists. The tracker is given the chosen identifiers and the running processes
 * by reset, then follows launches and terminations by pid, returning true only when an app goes
 * from no process to one or from one to none.
 */
#include "Quillmoor/AutoArm/AppRuns/ArmWhileAppRuns.h"

#include "Quillmoor/AutoArm/ChosenList.h"

using Choice = ArmWhileAppRunsChoice;
using Preferences::Value;

std::optional<Choice> Choice::make(const std::optional<std::string>& bundleID, const std::optional<std::string>& name) {
    // The identifier is used as it is, untrimmed.
    if (!bundleID || bundleID->empty()) return std::nullopt;
    std::string cleanName = ChosenList::trimmed(name.value_or(""));
    // A name of nothing but blanks falls back to the identifier, so a choice always has something
    // to show.
    if (cleanName.empty()) cleanName = *bundleID;
    return Choice{*bundleID, cleanName};
}

std::vector<Choice> Choice::unique(const std::vector<Choice>& choices) {
    return ChosenList::unique(choices, [](const Choice& c) { return c.bundleID; });
}

std::optional<std::string> Choice::firstRunningName(const std::vector<Choice>& choices, const std::set<std::string>& running) {
    for (const auto& c : choices)
        if (running.count(c.bundleID)) return c.name;
    return std::nullopt;
}

std::vector<Choice> Choice::load(const Preferences::Defaults& defaults) {
    std::vector<Choice> out;
    auto list = defaults.arrayForKey(appsKey);
    // Only a missing list falls back to the older keys. An empty list counts as a choice of no
    // apps, so removing the last app does not bring the older one back.
    if (!list) {
        if (auto legacy = make(defaults.stringForKey(legacyBundleIDKey), defaults.stringForKey(legacyNameKey))) out.push_back(*legacy);
        return out;
    }
    for (const auto& element : *list) {
        const auto* entry = element.get<Preferences::Dictionary>();
        // Elements that are not dictionaries, or that lack a usable identifier, are skipped
        // without losing the rest.
        if (!entry) continue;
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = entry->find(key);
            if (it == entry->end()) return std::nullopt;
            if (auto s = it->second.get<std::string>()) return *s;
            return std::nullopt;
        };
        if (auto c = make(text("bundleID"), text("name"))) out.push_back(*c);
    }
    return unique(out);
}

void Choice::save(const std::vector<Choice>& choices, Preferences::Defaults& defaults) {
    // Duplicates go before the cut, so they do not use up places in the stored maximum.
    auto kept = unique(choices);
    if (kept.size() > ChosenList::maximumStored) kept.resize(ChosenList::maximumStored);
    Preferences::Array list;
    for (const auto& c : kept) {
        Preferences::Dictionary entry;
        entry.emplace("bundleID", Value(c.bundleID));
        entry.emplace("name", Value(c.name));
        list.emplace_back(std::move(entry));
    }
    defaults.set(appsKey, Value(list));
    // The older keys go only after the list is set, so the choice is held in one form or the other
    // throughout.
    if (defaults.persistedObjectForKey(legacyBundleIDKey)) defaults.removeObject(legacyBundleIDKey);
    if (defaults.persistedObjectForKey(legacyNameKey)) defaults.removeObject(legacyNameKey);
}

void Choice::remove(const std::string& bundleID, Preferences::Defaults& defaults) {
    auto list = load(defaults);
    std::erase_if(list, [&](const Choice& c) { return c.bundleID == bundleID; });
    save(list, defaults);
}

void Choice::migrateLegacyKeys(Preferences::Defaults& defaults) {
    if (defaults.persistedObjectForKey(appsKey)) return;
    if (!defaults.persistedObjectForKey(legacyBundleIDKey) && !defaults.persistedObjectForKey(legacyNameKey)) return;
    // Even unusable older values end in a stored, empty list, so this runs once.
    save(load(defaults), defaults);
}

void ArmWhileAppRunsTracker::reset(const std::set<std::string>& ids, const std::vector<ArmWhileAppRunsProcess>& running) {
    bundleIDs = ids;
    pids.clear();
    for (const auto& p : running)
        if (p.bundleID && bundleIDs.count(*p.bundleID)) pids[*p.bundleID].insert(p.pid);
}

bool ArmWhileAppRunsTracker::launched(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!bundleID || !bundleIDs.count(*bundleID)) return false;
    // Must be read before the insert. With pids 10 and 11 of one app, the launches return true
    // then false, and so do the terminations in reverse: false, then true.
    const bool first = !pids.count(*bundleID);
    pids[*bundleID].insert(pid);
    return first;
}

bool ArmWhileAppRunsTracker::terminated(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!bundleID || pids.empty()) return false;
    auto it = pids.find(*bundleID);
    // A pid that was not recorded changes nothing, so a repeated termination is not reported
    // twice.
    if (it == pids.end() || !it->second.erase(pid)) return false;
    if (!it->second.empty()) return false;
    // An identifier with no pids left must go, since launched and runningIDs take its mere
    // presence as running.
    pids.erase(it);
    return true;
}

std::set<std::string> ArmWhileAppRunsTracker::runningIDs() const {
    std::set<std::string> out;
    for (const auto& [id, set] : pids) out.insert(id);
    return out;
}
