#pragma once

// Which processes hold power assertions that keep the Mac from sleeping,
// and which of them count for a given question.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

enum class SleepBlockerScope { closedLid, appJobs, sleepRequest };

struct BagCheckAssertion {
    int32_t pid = 0;
    std::string process;
    std::string type;
    bool appliesOnLidClose = false;
    bool appliesOnBattery = false;
    bool isMediaPlayback = false;

    bool operator==(const BagCheckAssertion&) const = default;

    // `byProcess` is the assertions-by-process dictionary: an object keyed by
    // the decimal pid whose values are arrays of assertion dictionaries.
    static std::vector<BagCheckAssertion> holders(const nlohmann::json& byProcess);

    static std::vector<BagCheckAssertion> sleepBlockers(const std::vector<BagCheckAssertion>& holders,
                                                        SleepBlockerScope scope, bool onBattery, int32_t ownPID,
                                                        const std::set<int32_t>& excluding = {});

    // By lower-case process name, then pid, then type; stable.
    static void sortByName(std::vector<BagCheckAssertion>& holders);

    static bool isLidCloseType(const std::string& type);
    static bool isBackgroundType(const std::string& type);
    static bool isSystemSleepType(const std::string& type);

    // The process-wide live source.
    struct Live {
        std::function<std::vector<BagCheckAssertion>()> holders;
        std::function<bool()> onBattery;
        int32_t ownPID = 0;
    };
    static Live& live();
};
