/*
 * Keeps at most one scheduled wake per owner and recognises it again in the system's list.
 * schedule first runs cancel to clear earlier wakes, then records the new one and hands it to the
 * system. cancel uses both the stored record and the live list, and judges success by listing
 * again. The helpers in HelperWake build the owner name, check times and parse the list.
 */
#include "QuillmoorCore/Privileged/HelperWake.h"

#include <algorithm>
#include <cctype>

PropertyList::Node HelperWakeRecord::toPlist() const {
    auto dict = PropertyList::dictionary();
    PropertyList::set(dict, "unixSeconds", PropertyList::integer(unixSeconds));
    PropertyList::set(dict, "ownerID", PropertyList::string(ownerID));
    return dict;
}

// Both entries must be present and of the right type; a partial record loads as nothing.
std::optional<HelperWakeRecord> HelperWakeRecord::fromPlist(plist_t node) {
    auto seconds = PropertyList::integerValue(PropertyList::item(node, "unixSeconds"));
    auto owner = PropertyList::stringValue(PropertyList::item(node, "ownerID"));
    if (!seconds || !owner) return std::nullopt;
    return HelperWakeRecord{*seconds, *owner};
}

namespace HelperWake {

// The lowercase copy serves only the comparison, which therefore ignores case; the returned name
// keeps the label's own case.
std::optional<std::string> ownerID(const std::string& helperLabel) {
    if (helperLabel.empty()) return std::nullopt;
    std::string owner = helperLabel + ".wake";
    std::string lower = owner;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("com.apple.alarm") != std::string::npos) return std::nullopt;
    return owner;
}

bool isValidTime(int64_t unixSeconds, Time::Date now) {
    const double lead = static_cast<double>(unixSeconds) - now.unixSeconds();
    return lead >= minimumLead && lead <= maximumLead;
}

bool isOwnWake(std::optional<Time::Date> scheduled, std::optional<Time::Date> wokeAt) {
    if (!scheduled || !wokeAt) return false;
    // Positive when the Mac woke after the scheduled time: 3 seconds late gives 3, 2 seconds early
    // gives -2. Both limits are inclusive.
    const double offset = *wokeAt - *scheduled;
    return offset >= -ownWakeEarly && offset <= ownWakeLate;
}

std::vector<ScheduledWake> scheduledWakes(plist_t events) {
    std::vector<ScheduledWake> wakes;
    for (plist_t entry : PropertyList::arrayItems(events)) {
        if (!PropertyList::isDictionary(entry)) continue;
        // An entry with no type, another type, no time or no owner is skipped without failing the
        // whole list.
        if (PropertyList::stringValue(PropertyList::item(entry, "eventtype")) != "wake") continue;
        // Property-list dates count from the 2001 reference date, as Date does.
        const auto since2001 = PropertyList::dateValue(PropertyList::item(entry, "time"));
        if (!since2001) continue;
        auto owner = PropertyList::stringValue(PropertyList::item(entry, "scheduledby"));
        if (!owner) continue;
        wakes.push_back({Time::Date{*since2001}, *owner});
    }
    return wakes;
}

}  // namespace HelperWake

std::string_view caseName(HelperWakeResult result) {
    switch (result) {
        case HelperWakeResult::scheduled: return "scheduled";
        case HelperWakeResult::cancelled: return "cancelled";
        case HelperWakeResult::nothingToCancel: return "nothingToCancel";
        case HelperWakeResult::invalidTime: return "invalidTime";
        case HelperWakeResult::failed: return "failed";
        case HelperWakeResult::unsupported: return "unsupported";
    }
    return "unknown";
}

namespace HelperWakeMachine {

// A single cancel that fails does not end the work, since the second listing decides: if it still
// shows a wake of this owner, the result is failed and the record stays for a later attempt.
HelperWakeResult cancel(const std::optional<std::string>& ownerID, HelperWakeIO& io, HelperWakeStore& store) {
    if (!ownerID) return HelperWakeResult::unsupported;
    bool cancelledAny = false;
    if (auto record = store.load(); record && record->ownerID == *ownerID) {
        cancelledAny = io.cancel(record->date(), *ownerID);
    }
    auto listed = io.scheduledWakes();
    if (!listed) return HelperWakeResult::failed;
    for (const auto& wake : *listed) {
        if (wake.ownerID == *ownerID && io.cancel(wake.date, *ownerID)) cancelledAny = true;
    }
    auto after = io.scheduledWakes();
    if (!after) return HelperWakeResult::failed;
    if (std::any_of(after->begin(), after->end(), [&](const ScheduledWake& w) { return w.ownerID == *ownerID; })) {
        return HelperWakeResult::failed;
    }
    if (!store.clear()) return HelperWakeResult::failed;
    return cancelledAny ? HelperWakeResult::cancelled : HelperWakeResult::nothingToCancel;
}

HelperWakeResult schedule(int64_t unixSeconds, Time::Date now, const std::optional<std::string>& ownerID, HelperWakeIO& io,
                          HelperWakeStore& store) {
    if (!ownerID) return HelperWakeResult::unsupported;
    // Checked before cancel, so a request with a bad time leaves an existing wake in place.
    if (!HelperWake::isValidTime(unixSeconds, now)) return HelperWakeResult::invalidTime;
    const auto cleared = cancel(ownerID, io, store);
    if (cleared != HelperWakeResult::scheduled && cleared != HelperWakeResult::cancelled &&
        cleared != HelperWakeResult::nothingToCancel) {
        return HelperWakeResult::failed;
    }
    // Saved before the system is asked, so if the process stops in between, a later cancel still
    // knows which wake to remove.
    if (!store.save(HelperWakeRecord{unixSeconds, *ownerID})) return HelperWakeResult::failed;
    if (io.schedule(Time::Date::fromUnix(static_cast<double>(unixSeconds)), *ownerID)) return HelperWakeResult::scheduled;
    // Takes back whatever was left behind, including the record just saved; the caller gets failed
    // whether or not this succeeds.
    cancel(ownerID, io, store);
    return HelperWakeResult::failed;
}

}  // namespace HelperWakeMachine
