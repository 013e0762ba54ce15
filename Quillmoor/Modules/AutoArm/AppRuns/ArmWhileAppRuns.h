#pragma once
// Arm While an App Runs: the chosen apps as they are stored, and the pure
// tracker of which chosen apps have running instances. Bundle identifiers
// are compared exactly, so another app of the same maker never counts.

#include "Platform/Preferences/Preferences.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ArmWhileAppRunsChoice {
    std::string bundleID;  // never empty
    std::string name;      // never empty: falls back to the bundle identifier
    bool operator==(const ArmWhileAppRunsChoice&) const = default;

    static inline const Preferences::Key<bool> enabledKey{"armWhileAppRunsEnabled", false};
    // Dictionaries of "bundleID" and "name"; a value that is no list reads
    // as the older single pair below.
    static inline const Preferences::Key<Preferences::Array> appsKey{"armWhileAppRunsApps", {}};
    static inline const Preferences::Key<std::string> legacyBundleIDKey{"armWhileAppRunsBundleID", ""};
    static inline const Preferences::Key<std::string> legacyNameKey{"armWhileAppRunsAppName", ""};

    static std::optional<ArmWhileAppRunsChoice> make(const std::optional<std::string>& bundleID,
                                                     const std::optional<std::string>& name);
    static std::vector<ArmWhileAppRunsChoice> unique(const std::vector<ArmWhileAppRunsChoice>& choices);
    static std::optional<std::string> firstRunningName(const std::vector<ArmWhileAppRunsChoice>& choices,
                                                       const std::set<std::string>& running);
    static std::vector<ArmWhileAppRunsChoice> load(const Preferences::Defaults& defaults);
    static void save(const std::vector<ArmWhileAppRunsChoice>& choices, Preferences::Defaults& defaults);
    static void remove(const std::string& bundleID, Preferences::Defaults& defaults);
    static void migrateLegacyKeys(Preferences::Defaults& defaults);
    // What the runtime follows: the switch and the list, retired keys included.
    static std::vector<std::string> observedKeys() { return {enabledKey.name, appsKey.name, legacyBundleIDKey.name, legacyNameKey.name}; }
};

struct ArmWhileAppRunsProcess {
    std::optional<std::string> bundleID;
    std::int32_t pid = 0;
    bool operator==(const ArmWhileAppRunsProcess&) const = default;
};

struct ArmWhileAppRunsTracker {
    std::set<std::string> bundleIDs;
    std::map<std::string, std::set<std::int32_t>> pids;  // no empty sets
    bool operator==(const ArmWhileAppRunsTracker&) const = default;

    void reset(const std::set<std::string>& bundleIDs, const std::vector<ArmWhileAppRunsProcess>& running);
    // True for the first running instance of a chosen app.
    bool launched(const std::optional<std::string>& bundleID, std::int32_t pid);
    // True when the last instance of a chosen app quit.
    bool terminated(const std::optional<std::string>& bundleID, std::int32_t pid);
    std::set<std::string> runningIDs() const;
};
