#pragma once

// The helper's one scheduled wake from sleep, tagged with its own owner
// identifier and recorded in a state file so that it can always be removed.

#include "QuillmoorCore/Privileged/PropertyList.h"
#include "QuillmoorCore/PrivilegedHelper.h"
#include "Platform/Time/Clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HelperWakeRecord {
    int64_t unixSeconds = 0;
    std::string ownerID;

    bool operator==(const HelperWakeRecord&) const = default;
    Time::Date date() const { return Time::Date::fromUnix(static_cast<double>(unixSeconds)); }

    PropertyList::Node toPlist() const;
    static std::optional<HelperWakeRecord> fromPlist(plist_t node);
};

struct ScheduledWake {
    Time::Date date;
    std::string ownerID;
    bool operator==(const ScheduledWake&) const = default;
};

namespace HelperWake {

inline constexpr double minimumLead = 60.0;
inline constexpr double maximumLead = 691200.0;
inline constexpr double ownWakeEarly = 5.0;
inline constexpr double ownWakeLate = 90.0;

std::optional<std::string> ownerID(const std::string& helperLabel);
bool isValidTime(int64_t unixSeconds, Time::Date now);
bool isOwnWake(std::optional<Time::Date> scheduled, std::optional<Time::Date> wokeAt);

// The wake entries of a list of scheduled power events (an array of
// dictionaries): "eventtype" "wake", a date under "time", a string under
// "scheduledby"; every other entry is skipped, the order kept.
std::vector<ScheduledWake> scheduledWakes(plist_t events);

}  // namespace HelperWake

class HelperWakeIO {
public:
    virtual ~HelperWakeIO() = default;
    virtual bool schedule(Time::Date date, const std::string& ownerID) = 0;
    virtual bool cancel(Time::Date date, const std::string& ownerID) = 0;
    // Nothing when the events cannot be listed.
    virtual std::optional<std::vector<ScheduledWake>> scheduledWakes() = 0;
};

class HelperWakeStore {
public:
    virtual ~HelperWakeStore() = default;
    virtual std::optional<HelperWakeRecord> load() = 0;
    virtual bool save(const HelperWakeRecord& record) = 0;
    virtual bool clear() = 0;
};

// The case name, as the daemon's log lines show it.
std::string_view caseName(HelperWakeResult result);

namespace HelperWakeMachine {

HelperWakeResult schedule(int64_t unixSeconds, Time::Date now, const std::optional<std::string>& ownerID, HelperWakeIO& io,
                          HelperWakeStore& store);
HelperWakeResult cancel(const std::optional<std::string>& ownerID, HelperWakeIO& io, HelperWakeStore& store);

}  // namespace HelperWakeMachine
