#pragma once
// Arm When a Drive Connects: the chosen drives as they are stored, and the
// pure tracker of which chosen drives are mounted. A drive the application
// remounted itself (after a wake) is mounted but not held: that is not a
// drive connecting.

#include "Platform/Preferences/Preferences.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

struct ArmWhenDriveConnectsChoice {
    std::string id;    // volume UUID, upper case
    std::string name;  // shown to the user
    bool operator==(const ArmWhenDriveConnectsChoice&) const = default;

    static inline const Preferences::Key<bool> enabledKey{"armWhenDriveConnectsEnabled", false};
    // Dictionaries of "id" and "name"; a value that is no list reads as
    // the older single pair below.
    static inline const Preferences::Key<Preferences::Array> drivesKey{"armWhenDriveConnectsDrives", {}};
    static inline const Preferences::Key<std::string> legacyIDKey{"armWhenDriveConnectsDriveID", ""};
    static inline const Preferences::Key<std::string> legacyNameKey{"armWhenDriveConnectsDriveName", ""};

    // Trimmed upper-case id (none when empty); trimmed name, else the id.
    static std::optional<ArmWhenDriveConnectsChoice> make(const std::optional<std::string>& id,
                                                          const std::optional<std::string>& name);
    static std::vector<ArmWhenDriveConnectsChoice> unique(const std::vector<ArmWhenDriveConnectsChoice>& choices);
    static std::vector<ArmWhenDriveConnectsChoice> load(const Preferences::Defaults& defaults);
    // Unique ids, the first eight, retired keys removed.
    static void save(const std::vector<ArmWhenDriveConnectsChoice>& choices, Preferences::Defaults& defaults);
    static void migrateLegacyKeys(Preferences::Defaults& defaults);
    // What the runtime follows: the switch and the list, retired keys included.
    static std::vector<std::string> observedKeys() { return {enabledKey.name, drivesKey.name, legacyIDKey.name, legacyNameKey.name}; }
    static std::optional<std::string> firstHeldName(const std::vector<ArmWhenDriveConnectsChoice>& choices,
                                                    const std::set<std::string>& held);
    // Replaces the entry with the `replacing` id in place, else appends; then saves.
    static void addOrReplace(const ArmWhenDriveConnectsChoice& choice, const std::optional<std::string>& replacing,
                             Preferences::Defaults& defaults);
    static void remove(const std::string& id, Preferences::Defaults& defaults);
    // The stored name of the choice with exactly this id.
    static std::optional<std::string> nameFor(const std::string& id, const Preferences::Defaults& defaults);
};

struct ArmWhenDriveConnectsTracker {
    std::set<std::string> driveIDs;
    std::set<std::string> mounted;
    std::set<std::string> remountedByQuillmoor;  // within `mounted`
    bool operator==(const ArmWhenDriveConnectsTracker&) const = default;

    // Whether the held drives changed.
    bool observe(const std::string& id, bool isMount, bool byQuillmoor);
    std::set<std::string> held() const;
    bool isHolding() const { return !held().empty(); }
};
