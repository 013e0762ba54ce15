/*
 * Works out when the chosen hours are in force and joins touching or overlapping windows into one
 * stretch. The plan turns an instant into keys, each a window plus the day it started on. The
 * tracker's `update` compares those keys with the stretch it remembers, reports whether a new one
 * began, and retires keys once their stretch has ended. `shownWindow` reads what the last `update`
 * left, so it has to run after it.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"

#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

#include <algorithm>

namespace {

constexpr double oneDay = 86'400;
// One day longer than the weekly cycle, so a chain of windows that passes it has run through every
// weekday.
constexpr double searchLimit = 691'200;  // 8 days

// The next instant after `after` at the window's end (or start) time.
Time::Date nextAt(Time::Date after, std::int64_t minute, const Foundation::Calendar& calendar) {
    // Minute 1350 becomes 22:30. If the calendar finds no such time, the result is a day later, so
    // callers still get an instant after the one they passed.
    return calendar.nextDate(after, minute / 60, minute % 60).value_or(after + oneDay);
}

ArmOnScheduleOccurrence occurrenceOf(Time::Date date, const Foundation::Calendar& calendar) {
    const auto parts = calendar.components(date);
    return {parts.year.value_or(0), parts.month.value_or(0), parts.day.value_or(0)};
}

}  // namespace

const ArmOnScheduleDays& ArmOnScheduleDays::everyDay() {
    static const ArmOnScheduleDays days{{1, 2, 3, 4, 5, 6, 7}};
    return days;
}

// Asks the calendar about seven days in a row, which cover each weekday once whatever the first
// date is. Noon keeps the probes clear of clock shifts around midnight. With no weekend found,
// Sunday (1) and Saturday (7) stand in.
std::set<std::int64_t> ArmOnScheduleDays::weekends(const Foundation::Calendar& calendar) {
    const Time::Date reference = calendar.date(2001, 1, 1, 12).value_or(Time::now());
    std::set<std::int64_t> found;
    for (int i = 0; i < 7; ++i) {
        const auto day = calendar.addingDays(reference, i);
        if (!day || !calendar.isDateInWeekend(*day)) continue;
        if (auto weekday = calendar.components(*day).weekday; weekday && *weekday >= 1 && *weekday <= 7) found.insert(*weekday);
    }
    if (found.empty()) return {1, 7};
    return found;
}

// The complement of the weekend. If that leaves nothing, the full week is returned, never an empty
// set.
std::set<std::int64_t> ArmOnScheduleDays::workdays(const Foundation::Calendar& calendar) {
    const auto weekend = weekends(calendar);
    std::set<std::int64_t> days;
    for (std::int64_t d = 1; d <= 7; ++d)
        if (!weekend.count(d)) days.insert(d);
    if (days.empty()) return everyDay().weekdays;
    return days;
}

std::string ArmOnScheduleDays::text(const Foundation::Calendar& calendar, const std::string& locale) const {
    // Checked first because `workdays` may itself be the full week, which would otherwise read as
    // "On weekdays".
    if (*this == everyDay()) return localized("Every day");
    if (weekdays == workdays(calendar)) return localized("On weekdays");
    if (weekdays == weekends(calendar)) return localized("On weekends");
    const auto symbols = calendar.withLocale(locale).shortStandaloneWeekdaySymbols();
    const std::string separator = templateSeparator(localized("%1$@, %2$@"), ", ");
    std::string joined;
    for (std::int64_t day : orderedWeekdays(calendar)) {
        if (!weekdays.count(day)) continue;
        if (!joined.empty()) joined += separator;
        // Weekdays count from 1 and symbols from 0, hence the shift; the bound guards against a
        // shorter symbol list.
        if (day - 1 < std::int64_t(symbols.size())) joined += symbols[size_t(day - 1)];
    }
    return localizedFormat("On %@", {joined});
}

// Drops repeated windows but keeps the order of first appearance, which later settles ties in
// `shownWindow`. No windows means no plan, while an empty set of days still makes one that is
// never in force.
std::optional<ArmOnSchedulePlan> ArmOnSchedulePlan::make(const std::vector<ArmOnScheduleWindow>& windows, const ArmOnScheduleDays& days) {
    ArmOnSchedulePlan plan;
    for (const auto& w : windows)
        if (std::find(plan.windows.begin(), plan.windows.end(), w) == plan.windows.end()) plan.windows.push_back(w);
    if (plan.windows.empty()) return std::nullopt;
    plan.days = days;
    return plan;
}

// The start minute is included and the end minute is not. For 22:00 to 06:00 (1320 to 360),
// Tuesday 01:00 is minute 60, so the key carries Monday, and Monday is the day that must be
// chosen. A window whose start equals its end is never in force.
std::vector<ArmOnScheduleKey> ArmOnSchedulePlan::keysInForce(Time::Date at, const Foundation::Calendar& calendar) const {
    std::vector<ArmOnScheduleKey> keys;
    for (const auto& w : windows) {
        const std::int64_t m = minuteOfDay(at, calendar);
        std::optional<Time::Date> day;
        if (w.end >= w.start) {
            if (w.start <= m && m < w.end) day = at;
        } else if (m >= w.start) {
            day = at;
        } else if (m < w.end) {
            // After midnight the occurrence belongs to the day it started on.
            day = calendar.addingDays(at, -1).value_or(at);
        }
        if (!day) continue;
        const auto weekday = calendar.components(*day).weekday.value_or(0);
        if (!days.weekdays.count(weekday)) continue;
        keys.push_back({w, occurrenceOf(*day, calendar)});
    }
    return keys;
}

// Looks at clock times only and ignores the chosen days, so at the returned instant the keys in
// force may turn out unchanged.
Time::Date ArmOnSchedulePlan::nextBoundary(Time::Date after, const Foundation::Calendar& calendar) const {
    std::optional<Time::Date> earliest;
    for (const auto& w : windows) {
        const Time::Date next = std::min(nextAt(after, w.start, calendar), nextAt(after, w.end, calendar));
        if (!earliest || next < *earliest) earliest = next;
    }
    return earliest.value_or(after + oneDay);
}

ArmOnScheduleTracker ArmOnScheduleTracker::fresh(std::optional<ArmOnSchedulePlan> plan) {
    ArmOnScheduleTracker tracker;
    tracker.plan = std::move(plan);
    return tracker;
}

// The first flag returned says whether an unfinished key is in force, the second whether this call
// began a new stretch.
ArmOnScheduleTracker::Update ArmOnScheduleTracker::update(Time::Date now, const Foundation::Calendar& calendar) {
    // Leaves `finished` alone, so an occurrence that has ended stays ended after the stretch is
    // cleared.
    const auto clearStretch = [this] {
        current.clear();
        currentEnd.reset();
        endless = false;
        active.clear();
    };
    if (!plan) {
        clearStretch();
        return {};
    }
    std::vector<ArmOnScheduleKey> candidates;
    for (const auto& key : plan->keysInForce(now, calendar))
        if (!finished.count(key)) candidates.push_back(key);
    const bool reachedEnd = currentEnd && now >= *currentEnd;
    if (candidates.empty()) {
        // Keys are retired only if the end was reached. When they drop out earlier, for instance
        // because the clock was set back, they may count again later.
        if (!current.empty() && reachedEnd) retire(current);
        clearStretch();
        return {};
    }
    bool newStretch = false;
    // One key in common is enough to continue the stretch, so moving from one overlapping window
    // to the next isn't reported as new.
    const bool shares = std::any_of(candidates.begin(), candidates.end(), [&](const auto& k) { return current.count(k) > 0; });
    if (reachedEnd || !shares) {
        if (reachedEnd) retire(current);
        current.clear();
        currentEnd.reset();
        newStretch = true;
    }
    auto found = stretchEnd(now, candidates, calendar);
    // Includes keys that start later in the chain, so they are recognized as the same stretch when
    // their turn comes.
    current.insert(found.seen.begin(), found.seen.end());
    // Within one stretch the end can move later but not earlier.
    currentEnd = currentEnd ? std::max(*currentEnd, found.end) : found.end;
    endless = found.endless;
    active = candidates;
    return {true, newStretch};
}

// Follows the chain of windows to its end. With 22:00 to 02:00 and 02:00 to 06:00, both on chosen
// days, a call at 23:00 first finds 02:00; the second window is in force at that instant, so the
// end becomes 06:00.
ArmOnScheduleTracker::StretchEnd ArmOnScheduleTracker::stretchEnd(Time::Date now, const std::vector<ArmOnScheduleKey>& activeKeys,
                                                                  const Foundation::Calendar& calendar) const {
    StretchEnd result{now, {activeKeys.begin(), activeKeys.end()}, false};
    bool first = true;
    for (const auto& key : activeKeys) {
        const Time::Date end = nextAt(now, key.window.end, calendar);
        result.end = first ? end : std::max(result.end, end);
        first = false;
    }
    if (result.end - now > searchLimit) {
        result.endless = true;
        return result;
    }
    if (!plan) return result;
    // Each pass either finds no new key and stops, or moves the end forward. Windows that fill the
    // whole day, such as 00:00 to 12:00 and 12:00 to 00:00 on every day, would never stop, so the
    // limit ends the search and marks the stretch endless.
    while (true) {
        const Time::Date b = result.end;
        std::vector<ArmOnScheduleKey> fresh;
        for (const auto& key : plan->keysInForce(b, calendar))
            if (!finished.count(key) && !result.seen.count(key)) fresh.push_back(key);
        if (fresh.empty()) return result;
        for (const auto& key : fresh) {
            result.seen.insert(key);
            result.end = std::max(result.end, nextAt(b, key.window.end, calendar));
        }
        if (result.end - now > searchLimit) {
            result.endless = true;
            return result;
        }
    }
}

void ArmOnScheduleTracker::retire(const std::set<ArmOnScheduleKey>& keys) {
    finished.insert(keys.begin(), keys.end());
    // Past 64 keys, only the 32 latest occurrences are kept. The sort is needed because the trim
    // keeps the front of the list, so the newest days must come first.
    if (finished.size() <= 64) return;
    std::vector<ArmOnScheduleKey> newest(finished.begin(), finished.end());
    std::stable_sort(newest.begin(), newest.end(), [](const auto& a, const auto& b) { return a.occurrence > b.occurrence; });
    newest.resize(32);
    finished = {newest.begin(), newest.end()};
}

std::optional<ArmOnScheduleWindow> ArmOnScheduleTracker::shownWindow(Time::Date now, const Foundation::Calendar& calendar) const {
    if (active.empty()) return std::nullopt;
    ArmOnScheduleWindow chosen = active.front().window;
    Time::Date chosenEnd = nextAt(now, chosen.end, calendar);
    for (size_t i = 1; i < active.size(); ++i) {
        const Time::Date end = nextAt(now, active[i].window.end, calendar);
        // The window that ends last wins; on a tie the strict comparison keeps the earlier one in
        // plan order.
        if (end > chosenEnd) {
            chosen = active[i].window;
            chosenEnd = end;
        }
    }
    return chosen;
}

std::int64_t minuteOfDay(Time::Date date, const Foundation::Calendar& calendar) {
    const auto parts = calendar.components(date);
    return parts.hour.value_or(0) * 60 + parts.minute.value_or(0);
}

std::string timeText(std::int64_t minute, const std::string& locale) {
    // A fixed day in UTC keeps the text free of daylight-saving shifts.
    const Foundation::Calendar utc("UTC", locale);
    const auto date = utc.date(2001, 1, 1, 0);
    // Accepts minutes 0 to 1439, so 390 gives the text for 06:30 and 1440 gives an empty string.
    if (!date || minute < 0 || minute > 1439) return "";
    return formatTimeOfDay(*date + double(minute) * 60, locale, "UTC");
}

std::vector<std::int64_t> orderedWeekdays(const Foundation::Calendar& calendar) {
    const std::int64_t first = calendar.firstWeekday();
    std::vector<std::int64_t> days;
    // With Monday (2) as the first weekday the order is 2, 3, 4, 5, 6, 7, 1; the modulo wraps
    // Sunday to the end.
    for (std::int64_t i = 0; i < 7; ++i) days.push_back(((first - 1 + i) % 7) + 1);
    return days;
}
