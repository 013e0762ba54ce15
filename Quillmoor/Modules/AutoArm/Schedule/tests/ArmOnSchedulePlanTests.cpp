/*
 * Checks the schedule's time arithmetic with fixed instants and no running app, timers or
 * preferences. The calendar's forward search comes first, then the plan, which tells which windows
 * hold at an instant and when the next start or end falls. The tracker tests build on both: they
 * feed one tracker a series of instants, so the order of their update calls is part of each case.
 * The last test covers the texts shown for days and times. Expected instants are mostly written in
 * UTC, which keeps them clear of the zone under test.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Foundation::Calendar;

// A wall time in the calendar's zone (for times that exist once).
Time::Date at(const Calendar& calendar, int y, int mo, int d, int h, int mi = 0) {
    // The calendar resolves the full hour, and the minutes are added as elapsed seconds. The date
    // must exist, because the result is dereferenced unchecked.
    return *calendar.date(y, mo, d, h) + mi * 60.0;
}

Time::Date utc(int y, int mo, int d, int h, int mi = 0) { return at(Calendar("UTC"), y, mo, d, h, mi); }

// Needs at least one window: make returns nothing for an empty list, and the result is
// dereferenced here. Leaving out the days means all seven.
ArmOnSchedulePlan plan(std::vector<ArmOnScheduleWindow> windows, std::set<std::int64_t> days = {1, 2, 3, 4, 5, 6, 7}) {
    return *ArmOnSchedulePlan::make(windows, {days});
}

// The calendar's forward search, which every boundary and stretch end rests on.
TEST(ArmOnScheduleCalendar, NextInstantOfAWallTime) {
    struct Case {
        const char* name;
        const char* zone;
        Time::Date after;
        int hour, minute;
        Time::Date expected;
    };
    // The search is strict, so 09:00 asked at 09:00 gives the next day. In the row west of UTC,
    // midnight UTC is still 20:00 on 31 May in New York, so the next 22:00 is that same evening,
    // 02:00 UTC. A skipped 02:30 gives the first instant after the gap, 03:00 EDT or 07:00 UTC,
    // and not 03:30.
    const std::vector<Case> cases = {
        {"later the same day", "UTC", utc(2026, 6, 1, 8), 9, 0, utc(2026, 6, 1, 9)},
        {"the same time is the next day", "UTC", utc(2026, 6, 1, 9), 9, 0, utc(2026, 6, 2, 9)},
        {"across a month end", "UTC", utc(2026, 1, 31, 23), 6, 30, utc(2026, 2, 1, 6, 30)},
        {"across a year end", "UTC", utc(2026, 12, 31, 23, 59), 0, 0, utc(2027, 1, 1, 0)},
        {"in the calendar's own zone", "Asia/Tokyo", utc(2026, 6, 1, 0), 22, 0, utc(2026, 6, 1, 13)},
        {"west of UTC", "America/New_York", utc(2026, 6, 1, 0), 22, 0, utc(2026, 6, 1, 2)},
        // 02:30 does not exist on the spring-forward night: the next existing time.
        {"a skipped time resolves forward", "America/New_York", utc(2026, 3, 7, 17), 2, 30, utc(2026, 3, 8, 7)},
        {"a skipped time in Europe", "Europe/Berlin", utc(2026, 3, 28, 12), 2, 15, utc(2026, 3, 29, 1)},
        {"the hour after a gap is normal", "America/New_York", utc(2026, 3, 7, 17), 3, 30, utc(2026, 3, 8, 7, 30)},
        // 01:30 happens twice on the fall-back night: the first one counts.
        {"a repeated time takes its first instance", "America/New_York", utc(2026, 10, 31, 17), 1, 30, utc(2026, 11, 1, 5, 30)},
        {"after the first instance the next day comes", "America/New_York", utc(2026, 11, 1, 5, 45), 1, 30, utc(2026, 11, 2, 6, 30)},
        {"a repeated time in Europe", "Europe/Berlin", utc(2026, 10, 24, 12), 2, 30, utc(2026, 10, 25, 0, 30)},
    };
    for (const auto& c : cases) {
        const auto found = Calendar(c.zone).nextDate(c.after, c.hour, c.minute);
        // Stops the test when nothing was found, because the next line dereferences the result.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->unixSeconds(), c.expected.unixSeconds()) << c.name;
    }
}

TEST(ArmOnScheduleCalendar, ComponentsWeekendsAndFirstWeekday) {
    const Calendar us("UTC", "en_US");
    // Weekdays count from 1 for Sunday to 7 for Saturday, whatever day the locale's week starts
    // on, so Monday is 2 here and in the stored day sets.
    const auto parts = us.components(utc(2026, 3, 2, 13, 45));  // a Monday
    EXPECT_EQ(parts.year, 2026);
    EXPECT_EQ(parts.month, 3);
    EXPECT_EQ(parts.day, 2);
    EXPECT_EQ(parts.weekday, 2);
    EXPECT_EQ(minuteOfDay(utc(2026, 3, 2, 13, 45), us), 13 * 60 + 45);
    EXPECT_EQ(us.firstWeekday(), 1);
    EXPECT_EQ(Calendar("UTC", "de_DE").firstWeekday(), 2);
    EXPECT_EQ(ArmOnScheduleDays::weekends(us), (std::set<std::int64_t>{1, 7}));
    EXPECT_EQ(ArmOnScheduleDays::workdays(us), (std::set<std::int64_t>{2, 3, 4, 5, 6}));
    // A Friday-Saturday weekend follows the locale.
    EXPECT_EQ(ArmOnScheduleDays::weekends(Calendar("Asia/Jerusalem", "he_IL")), (std::set<std::int64_t>{6, 7}));
    EXPECT_EQ(orderedWeekdays(us), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    // A different first weekday rotates the list but leaves the numbers alone: Monday is still 2,
    // and Sunday moves to the end as 1.
    EXPECT_EQ(orderedWeekdays(Calendar("UTC", "en_GB")), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 1}));
}

TEST(ArmOnSchedulePlan, MakeKeepsTheFirstOfRepeatedWindows) {
    // The order of the windows is kept as well as the first copy. An empty list gives no plan,
    // which is how a schedule without hours is expressed.
    const auto made = ArmOnSchedulePlan::make({{540, 1020}, {600, 700}, {540, 1020}}, ArmOnScheduleDays::everyDay());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->windows, (std::vector<ArmOnScheduleWindow>{{540, 1020}, {600, 700}}));
    EXPECT_FALSE(ArmOnSchedulePlan::make({}, ArmOnScheduleDays::everyDay()));
}

// Which occurrences hold at an instant, over days, midnight and weekends.
TEST(ArmOnSchedulePlan, OccurrencesInForce) {
    const Calendar calendar("UTC");
    struct Case {
        const char* name;
        ArmOnSchedulePlan plan;
        Time::Date instant;
        std::vector<ArmOnScheduleKey> expected;
    };
    // 2026-03-02 is a Monday.
    const ArmOnScheduleWindow office{540, 1020}, night{1320, 360};
    // Office is 09:00 to 17:00 and night is 22:00 to 06:00. A key pairs the window with the date
    // on which it began, so at 05:59 on 3 March the night still carries 2 March. The chosen days
    // are matched against that starting date: with Monday alone chosen, 03:00 on Monday belongs to
    // Sunday's night and gives no key. A window includes its start minute and excludes its end
    // minute.
    const std::vector<Case> cases = {
        {"inside a day window", plan({office}), utc(2026, 3, 2, 16, 59), {{office, {2026, 3, 2}}}},
        {"the end minute is outside", plan({office}), utc(2026, 3, 2, 17), {}},
        {"the start minute is inside", plan({office}), utc(2026, 3, 2, 9), {{office, {2026, 3, 2}}}},
        {"a crossing window on its own evening", plan({night}, {2}), utc(2026, 3, 2, 22), {{night, {2026, 3, 2}}}},
        {"after midnight it carries the day before", plan({night}, {2}), utc(2026, 3, 3, 5, 59), {{night, {2026, 3, 2}}}},
        {"its end minute is outside", plan({night}, {2}), utc(2026, 3, 3, 6), {}},
        {"monday's early hours belong to sunday", plan({night}, {2}), utc(2026, 3, 2, 3), {}},
        {"tuesday evening is not chosen", plan({night}, {2}), utc(2026, 3, 3, 23), {}},
        {"saturday is outside weekdays", plan({office}, {2, 3, 4, 5, 6}), utc(2026, 3, 7, 10), {}},
        {"saturday is inside weekends", plan({office}, {1, 7}), utc(2026, 3, 7, 10), {{office, {2026, 3, 7}}}},
        {"friday night runs into saturday", plan({night}, {6}), utc(2026, 3, 7, 2), {{night, {2026, 3, 6}}}},
        {"across a month end", plan({night}), utc(2026, 3, 1, 1), {{night, {2026, 2, 28}}}},
        {"two windows in window order", plan({office, {600, 660}}), utc(2026, 3, 2, 10, 30),
         {{office, {2026, 3, 2}}, {{600, 660}, {2026, 3, 2}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.plan.keysInForce(c.instant, calendar), c.expected) << c.name;
}

TEST(ArmOnSchedulePlan, OccurrencesFollowTheTimeZone) {
    // 09:00 to 17:00 in Tokyo is midnight to 08:00 UTC.
    const auto p = plan({{540, 1020}});
    // 01:00 UTC is 10:00 in Tokyo, inside the hours, and 09:00 UTC is 18:00 there, past the end.
    // The plan holds bare wall times, so the calendar passed in decides.
    EXPECT_EQ(p.keysInForce(utc(2026, 6, 1, 1), Calendar("Asia/Tokyo")).size(), 1u);
    EXPECT_TRUE(p.keysInForce(utc(2026, 6, 1, 1), Calendar("UTC")).empty());
    EXPECT_TRUE(p.keysInForce(utc(2026, 6, 1, 9), Calendar("Asia/Tokyo")).empty());
}

TEST(ArmOnSchedulePlan, NextBoundary) {
    struct Case {
        const char* name;
        ArmOnSchedulePlan plan;
        const char* zone;
        Time::Date after;
        Time::Date expected;
    };
    // A boundary is the next start or end of a window, strictly after the given instant. Days are
    // left out, so a plan for Mondays still reports 09:00 on a Tuesday, and a caller must work out
    // afresh whether the hours hold there. In the last two rows 150 is the skipped 02:30, which
    // becomes 07:00 UTC, and 90 is the repeated 01:30, whose first instance is 05:30 UTC.
    const std::vector<Case> cases = {
        {"the end later today", plan({{540, 1020}}), "UTC", utc(2026, 3, 2, 16), utc(2026, 3, 2, 17)},
        {"at the end exactly: tomorrow's start", plan({{540, 1020}}), "UTC", utc(2026, 3, 2, 17), utc(2026, 3, 3, 9)},
        {"days are not consulted", plan({{540, 1020}}, {2}), "UTC", utc(2026, 3, 3, 8), utc(2026, 3, 3, 9)},
        {"the earliest of several windows", plan({{1320, 360}, {720, 780}}), "UTC", utc(2026, 3, 2, 7), utc(2026, 3, 2, 12)},
        {"a crossing window's end after midnight", plan({{1320, 360}}), "UTC", utc(2026, 3, 2, 23), utc(2026, 3, 3, 6)},
        {"a start in a spring-forward gap", plan({{150, 480}}), "America/New_York", utc(2026, 3, 8, 5), utc(2026, 3, 8, 7)},
        {"an end in the repeated hour", plan({{1320, 90}}), "America/New_York", utc(2026, 11, 1, 3), utc(2026, 11, 1, 5, 30)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plan.nextBoundary(c.after, Calendar(c.zone)).unixSeconds(), c.expected.unixSeconds()) << c.name;
}

TEST(ArmOnScheduleTracker, MeetingWindowsMakeOneStretch) {
    const Calendar calendar("UTC");
    auto tracker = ArmOnScheduleTracker::fresh(plan({{540, 720}, {720, 1080}}));
    const auto first = tracker.update(utc(2026, 3, 2, 10), calendar);
    // The first flag tells whether the instant is inside the hours. The second is true on the
    // update that begins a stretch and false on later updates within it.
    EXPECT_EQ(first, (ArmOnScheduleTracker::Update{true, true}));
    // The end is already 18:00 at ten in the morning, not noon, because the second window starts
    // the minute the first one ends. Both occurrences belong to the current stretch, though one of
    // them has not begun.
    EXPECT_EQ(tracker.currentEnd->unixSeconds(), utc(2026, 3, 2, 18).unixSeconds());
    EXPECT_EQ(tracker.current.size(), 2u);
    EXPECT_EQ(tracker.update(utc(2026, 3, 2, 11), calendar), (ArmOnScheduleTracker::Update{true, false}));
    // Handing over to the second window at noon is the same stretch.
    EXPECT_EQ(tracker.update(utc(2026, 3, 2, 12), calendar), (ArmOnScheduleTracker::Update{true, false}));
    EXPECT_EQ(tracker.shownWindow(utc(2026, 3, 2, 12), calendar), (ArmOnScheduleWindow{720, 1080}));
}

TEST(ArmOnScheduleTracker, StretchEndFollowsEveryWindowThatMeetsIt) {
    const Calendar calendar("UTC");
    // The same windows in two orders. 17:00 is met by one window ending at 20:00 and one ending at
    // 23:00, and the stretch must reach 23:00 either way. Following just the first match would
    // stop at 20:00 in the second list.
    for (const auto& windows : {std::vector<ArmOnScheduleWindow>{{540, 1020}, {1020, 1380}, {1020, 1200}},
                                std::vector<ArmOnScheduleWindow>{{540, 1020}, {1020, 1200}, {1020, 1380}}}) {
        auto tracker = ArmOnScheduleTracker::fresh(plan(windows));
        tracker.update(utc(2026, 3, 2, 10), calendar);
        EXPECT_EQ(tracker.currentEnd->unixSeconds(), utc(2026, 3, 2, 23).unixSeconds());
    }
}

TEST(ArmOnScheduleTracker, RoundTheClockIsEndlessUnlessDaysBreakIt) {
    const Calendar calendar("UTC");
    // 720 to 0 runs from noon to midnight, where the next day's 0 to 720 takes over, so the chain
    // has no end. With Monday to Friday chosen, Friday's second window finds nothing to meet it on
    // Saturday, and the stretch gets a real end.
    auto always = ArmOnScheduleTracker::fresh(plan({{0, 720}, {720, 0}}));
    EXPECT_TRUE(always.update(utc(2026, 3, 2, 10), calendar).inside);
    EXPECT_TRUE(always.endless);
    // Monday to Friday: the stretch from Monday 00:00 ends Saturday 00:00.
    auto weekdays = ArmOnScheduleTracker::fresh(plan({{0, 720}, {720, 0}}, {2, 3, 4, 5, 6}));
    EXPECT_TRUE(weekdays.update(utc(2026, 3, 2, 0), calendar).inside);
    EXPECT_FALSE(weekdays.endless);
    EXPECT_EQ(weekdays.currentEnd->unixSeconds(), utc(2026, 3, 7, 0).unixSeconds());
}

TEST(ArmOnScheduleTracker, AFinishedStretchStaysOutWhenTheClockGoesBack) {
    const Calendar calendar("UTC");
    auto tracker = ArmOnScheduleTracker::fresh(plan({{540, 1020}}));
    EXPECT_TRUE(tracker.update(utc(2026, 3, 2, 10), calendar).inside);
    // Reaching the end at 17:00 retires the occurrence of 2 March. That is why noon on the same
    // date, seen again after the clock goes back, counts as outside.
    EXPECT_FALSE(tracker.update(utc(2026, 3, 2, 17), calendar).inside);
    EXPECT_EQ(tracker.finished.size(), 1u);
    EXPECT_EQ(tracker.update(utc(2026, 3, 2, 12), calendar), (ArmOnScheduleTracker::Update{}));
    // The next day's occurrence is a new stretch.
    EXPECT_EQ(tracker.update(utc(2026, 3, 3, 10), calendar), (ArmOnScheduleTracker::Update{true, true}));
    // A fresh tracker (a plan change) counts the hours again.
    auto fresh = ArmOnScheduleTracker::fresh(tracker.plan);
    EXPECT_TRUE(fresh.update(utc(2026, 3, 2, 12), calendar).inside);
}

TEST(ArmOnScheduleTracker, LeavingEarlyRetiresNothing) {
    // The clock jumped out of the hours before their end: they may still count.
    const Calendar calendar("UTC");
    auto tracker = ArmOnScheduleTracker::fresh(plan({{540, 1020}}));
    tracker.update(utc(2026, 3, 2, 10), calendar);
    // 08:00 lies before the stretch's end at 17:00, so the occurrence is not retired, unlike when
    // the end has passed. Coming back at 10:00 therefore begins a stretch again, with both flags
    // true.
    EXPECT_FALSE(tracker.update(utc(2026, 3, 2, 8), calendar).inside);
    EXPECT_TRUE(tracker.finished.empty());
    EXPECT_EQ(tracker.update(utc(2026, 3, 2, 10), calendar), (ArmOnScheduleTracker::Update{true, true}));
}

TEST(ArmOnScheduleTracker, FinishedKeepsTheNewestThirtyTwo) {
    ArmOnScheduleTracker tracker;
    // Makes 65 dates in rising order, 28 to a month. The last 32 are i = 33 to 64: 33 gives month
    // 2, day 6, and 64 gives month 3, day 9, the two ends checked below.
    for (int i = 0; i < 65; ++i) tracker.retire({{{540, 1020}, {2026, 1 + i / 28, 1 + i % 28}}});
    ASSERT_EQ(tracker.finished.size(), 32u);
    EXPECT_EQ(tracker.finished.begin()->occurrence, (ArmOnScheduleOccurrence{2026, 2, 6}));
    EXPECT_EQ(tracker.finished.rbegin()->occurrence, (ArmOnScheduleOccurrence{2026, 3, 9}));
}

TEST(ArmOnScheduleTracker, NoPlanIsAlwaysOutside) {
    auto tracker = ArmOnScheduleTracker::fresh(std::nullopt);
    // An entry put in by hand shows that updating without a plan leaves the finished set as it
    // was.
    tracker.finished.insert(ArmOnScheduleKey{{1, 2}, {2026, 1, 1}});
    EXPECT_EQ(tracker.update(utc(2026, 3, 2, 10), Calendar()), ArmOnScheduleTracker::Update{});
    EXPECT_EQ(tracker.finished.size(), 1u);
    EXPECT_FALSE(tracker.shownWindow(utc(2026, 3, 2, 10), Calendar()));
}

TEST(ArmOnScheduleTracker, ShownWindowIsTheOneThatEndsLatest) {
    const Calendar calendar("UTC");
    // All three windows hold at 10:30. Two of them end at 17:00, and the one expected is the one
    // listed first, though it starts later than the other.
    auto tracker = ArmOnScheduleTracker::fresh(plan({{540, 720}, {600, 1020}, {480, 1020}}));
    tracker.update(utc(2026, 3, 2, 10, 30), calendar);
    EXPECT_EQ(tracker.shownWindow(utc(2026, 3, 2, 10, 30), calendar), (ArmOnScheduleWindow{600, 1020}));
}

TEST(ArmOnScheduleTracker, ADaylightSavingNightKeepsItsHours) {
    // 22:00 to 06:00 over the spring-forward night lasts 7 real hours.
    const Calendar newYork("America/New_York");
    auto tracker = ArmOnScheduleTracker::fresh(plan({{1320, 360}}));
    const Time::Date evening = at(newYork, 2026, 3, 7, 22, 30);
    EXPECT_TRUE(tracker.update(evening, newYork).inside);
    // 06:00 is already summer time, so it is 10:00 UTC. Adding eight hours to the start at 03:00
    // UTC would give 11:00 UTC, an hour too late.
    EXPECT_EQ(tracker.currentEnd->unixSeconds(), utc(2026, 3, 8, 10).unixSeconds());
    EXPECT_TRUE(tracker.update(utc(2026, 3, 8, 9, 59), newYork).inside);
    EXPECT_FALSE(tracker.update(utc(2026, 3, 8, 10), newYork).inside);
}

TEST(ArmOnScheduleTexts, DaysAndTimes) {
    const Calendar us("UTC", "en_US");
    struct Case {
        std::set<std::int64_t> days;
        const char* expected;
    };
    // Full sets have names of their own, and other sets are listed day by day: 2 and 4 become Mon,
    // Wed.
    for (const auto& c : std::vector<Case>{{{1, 2, 3, 4, 5, 6, 7}, "Every day"},
                                           {{2, 3, 4, 5, 6}, "On weekdays"},
                                           {{1, 7}, "On weekends"},
                                           {{2, 4}, "On Mon, Wed"},
                                           {{1, 2}, "On Sun, Mon"}})
        EXPECT_EQ(ArmOnScheduleDays{c.days}.text(us, "en_US"), c.expected);
    // The list starts at the calendar's first weekday.
    EXPECT_EQ((ArmOnScheduleDays{{1, 2}}.text(Calendar("UTC", "en_GB"), "en_GB")), "On Mon, Sun");
    EXPECT_EQ(timeText(1320, "de_DE"), "22:00");
    const std::string us12 = timeText(1320, "en_US");
    // The hour and the PM mark are looked for separately, so the test does not depend on the
    // character between them.
    EXPECT_NE(us12.find("10:00"), std::string::npos) << us12;
    EXPECT_NE(us12.find("PM"), std::string::npos) << us12;
}

}  // namespace
