#pragma once

// Bag Check's decision core: fed one reading at a time while the lid is
// closed, it decides whether the Mac has stayed awake long enough, unarmed
// and undocked, to count as an incident, and what kept it awake.

#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/BagCheckAssertion.h"

// One reading of the world.
struct BagCheckSample {
    Time::Date wall;
    double awake = 0;       // seconds; stands still while the Mac sleeps
    double continuous = 0;  // seconds; runs through sleep
    bool armed = false;
    bool docked = false;  // an external display online, or desktop mode
    bool restorePending = false;
    std::optional<int> battery;
    bool onBattery = false;
    bool sleepDisabled = false;
    std::vector<BagCheckAssertion> assertions;  // every process's, the own included
    std::optional<bool> fullWake;

    // The live reading on the root power domain's registry entry.
    static BagCheckSample current(IOKit::io_registry_entry_t root, bool armed, bool restorePending);
};

// What kept the Mac awake.
struct BagCheckHolder {
    std::string process;
    std::string assertion;

    bool operator==(const BagCheckHolder&) const = default;

    // Display order: lower-cased process name, then assertion type.
    static bool displayOrder(const BagCheckHolder& a, const BagCheckHolder& b);

    // The sample's assertions that hold a closed Mac awake, without
    // duplicates, in display order.
    static std::vector<BagCheckHolder> holders(const std::vector<BagCheckAssertion>& assertions, bool onBattery,
                                               int32_t ownPID);

    nlohmann::json toJSON() const;
};

// Display order made total: holders that differ only in the case of their
// process name are both kept.
struct BagCheckHolderOrder {
    bool operator()(const BagCheckHolder& a, const BagCheckHolder& b) const;
};
using BagCheckHolderSet = std::set<BagCheckHolder, BagCheckHolderOrder>;

// One closed, unarmed, awake period.
struct BagCheckIncident {
    QUuid id;
    Time::Date startedAt;
    Time::Date endedAt;
    double awakeSeconds = 0;
    std::optional<int> batteryAtStart;
    std::optional<int> batteryAtEnd;
    bool sleepDisabled = false;
    std::vector<BagCheckHolder> holders;

    bool operator==(const BagCheckIncident&) const = default;

    // {"id": upper-case UUID, "startedAt"/"endedAt": seconds since 2001,
    //  "awakeSeconds", "batteryAtStart"/"batteryAtEnd" (omitted when absent),
    //  "sleepDisabled", "holders": [{"process", "assertion"}]}
    nlohmann::json toJSON() const;
    static std::optional<BagCheckIncident> fromJSON(const nlohmann::json& json);

    // The localized sentence saying what kept the Mac awake.
    std::string reportText() const;
};

// The state of one closed-lid period. A plain value: its owner replaces it
// whole to reset it.
struct BagCheckTracker {
    struct Stretch {
        Time::Date wall;
        double awake = 0;
        std::optional<int> battery;
        bool afterSleep = false;
        double credited = 0;
    };
    struct Clocks {
        double awake = 0;
        double continuous = 0;
    };

    // A sleep between two samples: the continuous clock ran ahead of the
    // awake clock by more than this.
    static constexpr double sleepGapSeconds = 3.0;
    static constexpr double thresholdSeconds = 60.0;
    static constexpr double thresholdAfterSleepSeconds = 600.0;

    explicit BagCheckTracker(int32_t ownPID) : ownPID(ownPID), pendingID(QUuid::createUuid()) {}

    // True exactly when this sample opened the incident.
    bool step(const BagCheckSample& sample);

    int32_t ownPID = 0;
    bool isTracking = false;
    std::optional<Clocks> lastClocks;
    bool sleptSinceClose = false;
    std::optional<Stretch> stretch;
    BagCheckHolderSet holders;
    bool sleepDisabled = false;
    std::optional<BagCheckIncident> incident;
    QUuid pendingID;
};
