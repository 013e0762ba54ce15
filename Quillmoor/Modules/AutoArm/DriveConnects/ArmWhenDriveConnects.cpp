/*
 * Turns stored entries into valid drive choices and tracks which of them count as connected. Each
 * edit loads the whole list, changes the copy and saves it again, so every edit also passes
 * through make, unique and the limit on stored entries. Identifiers are compared as upper-case
 * text, which make ensures for loaded choices and observe for incoming edges. The tracker keeps no
 * preferences itself; its driveIDs must be filled in by its user.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"

#include "Quillmoor/Modules/AutoArm/ChosenList.h"

#include <algorithm>

using Choice = ArmWhenDriveConnectsChoice;
using Preferences::Value;

std::optional<Choice> Choice::make(const std::optional<std::string>& id, const std::optional<std::string>& name) {
    const std::string cleanID = ChosenList::upperCased(ChosenList::trimmed(id.value_or("")));
    if (cleanID.empty()) return std::nullopt;
    std::string cleanName = ChosenList::trimmed(name.value_or(""));
    // A nameless drive shows its identifier, so a choice made here never has an empty name.
    if (cleanName.empty()) cleanName = cleanID;
    return Choice{cleanID, cleanName};
}

std::vector<Choice> Choice::unique(const std::vector<Choice>& choices) {
    return ChosenList::unique(choices, [](const Choice& c) { return c.id; });
}

namespace {
ChosenList::StoredKeys storedKeys() { return {Choice::drivesKey.name, "id", Choice::legacyIDKey.name, Choice::legacyNameKey.name}; }
}

std::vector<Choice> Choice::load(const Preferences::Defaults& defaults) { return ChosenList::loadChoices<Choice>(defaults, storedKeys()); }

void Choice::save(const std::vector<Choice>& choices, Preferences::Defaults& defaults) {
    ChosenList::saveChoices(choices, defaults, storedKeys(), &Choice::id);
}

void Choice::migrateLegacyKeys(Preferences::Defaults& defaults) {
    // Loading reads the pair and saving writes it as a list of one. A pair with a blank identifier
    // becomes an empty list, so the migration still happens only once.
    if (ChosenList::storesOnlyOlderPair(defaults, storedKeys())) save(load(defaults), defaults);
}

std::optional<std::string> Choice::firstHeldName(const std::vector<Choice>& choices, const std::set<std::string>& held) {
    // The order of the list decides, not the order of connecting: with A and B chosen and both
    // held, A's name is returned.
    for (const auto& c : choices)
        if (held.count(c.id)) return c.name;
    return std::nullopt;
}

void Choice::addOrReplace(const Choice& choice, const std::optional<std::string>& replacing, Preferences::Defaults& defaults) {
    auto list = load(defaults);
    bool placed = false;
    if (replacing) {
        const std::string key = ChosenList::upperCased(*replacing);
        for (auto& c : list) {
            // Only the first match is replaced, in its own position; when nothing matches, the
            // choice is appended below.
            if (ChosenList::upperCased(c.id) != key) continue;
            c = choice;
            placed = true;
            break;
        }
    }
    if (!placed) list.push_back(choice);
    // Saving keeps the first entry of each identifier, so a choice whose identifier stands earlier
    // in the list gives way to that earlier entry.
    save(list, defaults);
}

void Choice::remove(const std::string& id, Preferences::Defaults& defaults) {
    const std::string key = ChosenList::upperCased(id);
    auto list = load(defaults);
    std::erase_if(list, [&](const Choice& c) { return c.id == key; });
    save(list, defaults);
}

std::optional<std::string> Choice::nameFor(const std::string& id, const Preferences::Defaults& defaults) {
    for (const auto& c : load(defaults))
        if (c.id == id) return c.name;
    return std::nullopt;
}

bool ArmWhenDriveConnectsTracker::observe(const std::string& rawID, bool isMount, bool byQuillmoor) {
    const std::string id = ChosenList::upperCased(rawID);
    // Edges of drives that are not chosen leave the sets alone, which keeps both within driveIDs.
    if (!driveIDs.count(id)) return false;
    const auto before = held();
    if (isMount) {
        mounted.insert(id);
        // A remount by Quillmoor puts A in both sets, so A is not held. An ordinary mount clears
        // the mark and A becomes held.
        if (byQuillmoor) remountedByQuillmoor.insert(id);
        else remountedByQuillmoor.erase(id);
    } else {
        mounted.erase(id);
        // The mark goes with the mount; left behind, it would break the rule that marked drives
        // lie within the mounted ones.
        remountedByQuillmoor.erase(id);
    }
    return held() != before;
}

std::set<std::string> ArmWhenDriveConnectsTracker::held() const {
    std::set<std::string> out;
    // std::set_difference needs both ranges sorted alike, which std::set provides.
    std::set_difference(mounted.begin(), mounted.end(), remountedByQuillmoor.begin(), remountedByQuillmoor.end(),
                        std::inserter(out, out.begin()));
    return out;
}
