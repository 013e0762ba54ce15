/*
 * Cleans, loads and stores the list of chosen apps, and tracks which of them have live processes.
 * Loading and saving share one set of keys, so both see the same stored form. The tracker needs a
 * reset with the chosen identifiers and the present processes first; after that, launches and
 * quits return true only when an app gains its first instance or loses its last.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"

#include "Quillmoor/Modules/AutoArm/ChosenList.h"

using Choice = ArmWhileAppRunsChoice;
using Preferences::Value;

std::optional<Choice> Choice::make(const std::optional<std::string>& bundleID, const std::optional<std::string>& name) {
    // The identifier is used as it is, untrimmed.
    if (!bundleID || bundleID->empty()) return std::nullopt;
    std::string cleanName = ChosenList::trimmed(name.value_or(""));
    if (cleanName.empty()) cleanName = *bundleID;
    return Choice{*bundleID, cleanName};
}

std::vector<Choice> Choice::unique(const std::vector<Choice>& choices) {
    return ChosenList::unique(choices, [](const Choice& c) { return c.bundleID; });
}

// The order of the choices decides which name wins, not the order of the running set.
std::optional<std::string> Choice::firstRunningName(const std::vector<Choice>& choices, const std::set<std::string>& running) {
    for (const auto& c : choices)
        if (running.count(c.bundleID)) return c.name;
    return std::nullopt;
}

namespace {
ChosenList::StoredKeys storedKeys() {
    return {Choice::appsKey.name, "bundleID", Choice::legacyBundleIDKey.name, Choice::legacyNameKey.name};
}
}

std::vector<Choice> Choice::load(const Preferences::Defaults& defaults) { return ChosenList::loadChoices<Choice>(defaults, storedKeys()); }

void Choice::save(const std::vector<Choice>& choices, Preferences::Defaults& defaults) {
    ChosenList::saveChoices(choices, defaults, storedKeys(), &Choice::bundleID);
}

void Choice::remove(const std::string& bundleID, Preferences::Defaults& defaults) {
    auto list = load(defaults);
    std::erase_if(list, [&](const Choice& c) { return c.bundleID == bundleID; });
    save(list, defaults);
}

// A store that already holds a list is left untouched.
void Choice::migrateLegacyKeys(Preferences::Defaults& defaults) {
    if (ChosenList::storesOnlyOlderPair(defaults, storedKeys())) save(load(defaults), defaults);
}

// Forgets earlier pids and starts from the given processes, skipping those with no identifier or
// not chosen.
void ArmWhileAppRunsTracker::reset(const std::set<std::string>& ids, const std::vector<ArmWhileAppRunsProcess>& running) {
    bundleIDs = ids;
    pids.clear();
    for (const auto& p : running)
        if (p.bundleID && bundleIDs.count(*p.bundleID)) pids[*p.bundleID].insert(p.pid);
}

bool ArmWhileAppRunsTracker::launched(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!bundleID || !bundleIDs.count(*bundleID)) return false;
    // Must be read before the insert, which creates the entry. Launching pids 7 and then 9 gives
    // true, then false.
    const bool first = !pids.count(*bundleID);
    pids[*bundleID].insert(pid);
    return first;
}

bool ArmWhileAppRunsTracker::terminated(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!bundleID || pids.empty()) return false;
    auto it = pids.find(*bundleID);
    // An unknown pid, or one already reported as quit, changes nothing.
    if (it == pids.end() || !it->second.erase(pid)) return false;
    if (!it->second.empty()) return false;
    // An empty set left behind would make the next launch look like a second instance.
    pids.erase(it);
    return true;
}

std::set<std::string> ArmWhileAppRunsTracker::runningIDs() const {
    std::set<std::string> out;
    for (const auto& [id, set] : pids) out.insert(id);
    return out;
}
