#pragma once

// Arm on a Schedule's pure model: the chosen hours and days, which
// occurrences of them are in force at an instant, where the stretch of
// armed time in progress ends and when the next boundary comes, and the
// texts of days and times. Everything is computed in the calendar the
// caller passes, so a plan follows the user's time zone and locale.

#include "Platform/Foundation/Calendar.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// The switch, and where the plan is stored: the hours (pairs of minutes of
// the day) and days (weekday numbers), and the retired single pair of hours
// and weekdays-only switch that are still read and migrated. The lists have
// no default: none stored is every day, and no hours.
namespace ArmOnScheduleKeys {
inline const Preferences::Key<bool> enabled{"armOnScheduleEnabled", false};
inline const Preferences::Key<Preferences::Array> windows{"armOnScheduleWindows", {}};
inline const Preferences::Key<Preferences::Array> hours{"armOnScheduleHours", {}};
inline const Preferences::Key<Preferences::Array> days{"armOnScheduleDays", {}};
inline const Preferences::Key<bool> weekdaysOnly{"armOnScheduleWeekdaysOnly", false};
}  // namespace ArmOnScheduleKeys

// One daily stretch of hours in minutes of the day; `end` is exclusive and
// an end before the start crosses midnight.
struct ArmOnScheduleWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;

    // The stored hours (or the retired single pair), valid and distinct, in order.
    static std::vector<ArmOnScheduleWindow> load(const Preferences::Defaults& defaults);
    // Writes at most 4 distinct windows; none removes the keys.
    static void save(const std::vector<ArmOnScheduleWindow>& windows, Preferences::Defaults& defaults);

    auto operator<=>(const ArmOnScheduleWindow&) const = default;
    bool operator==(const ArmOnScheduleWindow&) const = default;
};

// The calendar day on which one occurrence of a window starts.
struct ArmOnScheduleOccurrence {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    auto operator<=>(const ArmOnScheduleOccurrence&) const = default;
    bool operator==(const ArmOnScheduleOccurrence&) const = default;
};

struct ArmOnScheduleKey {
    ArmOnScheduleWindow window;
    ArmOnScheduleOccurrence occurrence;
    auto operator<=>(const ArmOnScheduleKey&) const = default;
    bool operator==(const ArmOnScheduleKey&) const = default;
};

// Weekday numbers of the calendar, 1 (Sunday) to 7.
struct ArmOnScheduleDays {
    std::set<std::int64_t> weekdays;

    static const ArmOnScheduleDays& everyDay();
    static std::set<std::int64_t> weekends(const Foundation::Calendar& calendar);
    static std::set<std::int64_t> workdays(const Foundation::Calendar& calendar);
    // The phrase of the settings sentence ("Every day", "On weekdays", "On Mon, Wed").
    std::string text(const Foundation::Calendar& calendar, const std::string& locale) const;

    static ArmOnScheduleDays load(const Preferences::Defaults& defaults, const Foundation::Calendar& calendar);
    // Every day is stored as no key.
    static void save(const ArmOnScheduleDays& days, Preferences::Defaults& defaults);

    bool operator==(const ArmOnScheduleDays&) const = default;
};

struct ArmOnSchedulePlan {
    std::vector<ArmOnScheduleWindow> windows;
    ArmOnScheduleDays days;

    // Keeps the first of repeated windows; none when no window remains.
    static std::optional<ArmOnSchedulePlan> make(const std::vector<ArmOnScheduleWindow>& windows, const ArmOnScheduleDays& days);
    // Rewrites the retired single pair and weekdays-only switch in the current keys.
    static void migrateLegacyKeys(Preferences::Defaults& defaults, const Foundation::Calendar& calendar);

    std::vector<ArmOnScheduleKey> keysInForce(Time::Date at, const Foundation::Calendar& calendar) const;
    Time::Date nextBoundary(Time::Date after, const Foundation::Calendar& calendar) const;

    bool operator==(const ArmOnSchedulePlan&) const = default;
};

struct ArmOnScheduleTracker {
    std::optional<ArmOnSchedulePlan> plan;
    std::set<ArmOnScheduleKey> current;
    std::optional<Time::Date> currentEnd;
    bool endless = false;
    std::vector<ArmOnScheduleKey> active;
    std::set<ArmOnScheduleKey> finished;

    static ArmOnScheduleTracker fresh(std::optional<ArmOnSchedulePlan> plan);

    struct Update {
        bool inside = false;
        bool newStretch = false;
        bool operator==(const Update&) const = default;
    };
    Update update(Time::Date now, const Foundation::Calendar& calendar);

    struct StretchEnd {
        Time::Date end;
        std::set<ArmOnScheduleKey> seen;
        bool endless = false;
    };
    StretchEnd stretchEnd(Time::Date now, const std::vector<ArmOnScheduleKey>& active, const Foundation::Calendar& calendar) const;
    void retire(const std::set<ArmOnScheduleKey>& keys);
    std::optional<ArmOnScheduleWindow> shownWindow(Time::Date now, const Foundation::Calendar& calendar) const;
};

// hour × 60 + minute of `date` in the calendar; a missing component counts as 0.
std::int64_t minuteOfDay(Time::Date date, const Foundation::Calendar& calendar);
// A minute of the day as the locale's short time of day.
std::string timeText(std::int64_t minute, const std::string& locale);
// The seven weekday numbers from the calendar's first weekday on.
std::vector<std::int64_t> orderedWeekdays(const Foundation::Calendar& calendar);
