/*
 * Reads and writes the schedule's hours and days in the preferences, and moves two retired keys
 * over to their successors. Loading sorts out bad data by dropping it, so callers get windows
 * within the day and a day set that is not empty. Saving writes the current key and removes the
 * retired one, or removes both when the value is the default. Migration is a load followed by a
 * save, so it follows the same rules as both.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"

#include <algorithm>

namespace {

using Preferences::Array;
using Preferences::Value;

const auto& windowsKey = ArmOnScheduleKeys::windows.name;
const auto& hoursKey = ArmOnScheduleKeys::hours.name;
const auto& daysKey = ArmOnScheduleKeys::days.name;

// The integers of an array whose every element is an integer.
std::optional<std::vector<std::int64_t>> integers(const Value& value) {
    const auto* array = value.get<Array>();
    if (!array) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const auto& element : *array) {
        const auto* n = element.get<std::int64_t>();
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    return numbers;
}

bool stored(const Preferences::Defaults& defaults, const std::string& key) { return defaults.persistedObjectForKey(key).has_value(); }

void removeIfStored(Preferences::Defaults& defaults, const std::string& key) {
    if (stored(defaults, key)) defaults.removeObject(key);
}

}  // namespace

std::vector<ArmOnScheduleWindow> ArmOnScheduleWindow::load(const Preferences::Defaults& defaults) {
    std::vector<std::vector<std::int64_t>> pairs;
    const auto windows = defaults.objectForKey(windowsKey);
    // A windows value that is an array decides alone, even when empty. If it is absent or of
    // another type, the single retired pair is read instead.
    if (const auto* array = windows ? windows->get<Array>() : nullptr) {
        for (const auto& element : *array)
            if (auto numbers = integers(element)) pairs.push_back(*numbers);
    } else if (auto legacy = defaults.objectForKey(hoursKey)) {
        if (auto numbers = integers(*legacy)) pairs.push_back(*numbers);
    }
    std::vector<ArmOnScheduleWindow> result;
    for (const auto& pair : pairs) {
        if (pair.size() != 2) continue;
        const ArmOnScheduleWindow w{pair[0], pair[1]};
        // Minutes run from 0 to 1439, so an end of 1440 is dropped. An end before the start is
        // kept: 1320 to 420 runs past midnight.
        if (w.start < 0 || w.start > 1439 || w.end < 0 || w.end > 1439 || w.start == w.end) continue;
        if (std::find(result.begin(), result.end(), w) == result.end()) result.push_back(w);
    }
    return result;
}

void ArmOnScheduleWindow::save(const std::vector<ArmOnScheduleWindow>& windows, Preferences::Defaults& defaults) {
    std::vector<ArmOnScheduleWindow> distinct;
    for (const auto& w : windows)
        if (std::find(distinct.begin(), distinct.end(), w) == distinct.end()) distinct.push_back(w);
    if (distinct.empty()) {
        // The retired key goes first: with the windows key already gone, a load would pick the old
        // pair up again.
        removeIfStored(defaults, hoursKey);
        removeIfStored(defaults, windowsKey);
        return;
    }
    Array list;
    // Repeats are gone by now, so they use up none of the four places; a fifth distinct window is
    // not stored.
    for (size_t i = 0; i < distinct.size() && i < 4; ++i) {
        Array pair;
        pair.reserve(2);
        pair.emplace_back(distinct[i].start);
        pair.emplace_back(distinct[i].end);
        list.emplace_back(std::move(pair));
    }
    defaults.set(windowsKey, Value(list));
    removeIfStored(defaults, hoursKey);
}

ArmOnScheduleDays ArmOnScheduleDays::load(const Preferences::Defaults& defaults, const Foundation::Calendar& calendar) {
    if (auto value = defaults.objectForKey(daysKey)) {
        if (auto numbers = integers(*value)) {
            ArmOnScheduleDays days;
            for (auto n : *numbers)
                if (everyDay().weekdays.count(n)) days.weekdays.insert(n);
            // Unknown day numbers are dropped one by one, and a list with none left counts as
            // every day.
            return days.weekdays.empty() ? everyDay() : days;
        }
    }
    if (defaults.value(ArmOnScheduleKeys::weekdaysOnly)) return {workdays(calendar)};
    return everyDay();
}

void ArmOnScheduleDays::save(const ArmOnScheduleDays& days, Preferences::Defaults& defaults) {
    if (days == everyDay()) {
        // Every day is stored as no key at all. The weekdays flag must go too, or the next load
        // would return workdays.
        removeIfStored(defaults, ArmOnScheduleKeys::weekdaysOnly.name);
        removeIfStored(defaults, daysKey);
        return;
    }
    Array list;
    for (auto d : days.weekdays) list.push_back(Value(d));  // a std::set is ascending
    defaults.set(daysKey, Value(list));
    removeIfStored(defaults, ArmOnScheduleKeys::weekdaysOnly.name);
}

void ArmOnSchedulePlan::migrateLegacyKeys(Preferences::Defaults& defaults, const Foundation::Calendar& calendar) {
    // Each retired key is converted just when its successor is not stored, so newer settings are
    // not overwritten.
    if (!stored(defaults, windowsKey) && stored(defaults, hoursKey)) ArmOnScheduleWindow::save(ArmOnScheduleWindow::load(defaults), defaults);
    if (!stored(defaults, daysKey) && stored(defaults, ArmOnScheduleKeys::weekdaysOnly.name))
        ArmOnScheduleDays::save(ArmOnScheduleDays::load(defaults, calendar), defaults);
}
