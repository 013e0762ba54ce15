#pragma once

// The user's calendar, locale and time zone as the simulated Mac keeps
// them, calendar arithmetic over ICU, and the system clock-change and
// time-zone-change notifications.
//
// The simulated Mac's "calendar" section holds the time zone (an IANA
// identifier), the locale (an ICU identifier such as "en_US") and the wall
// clock's offset: a clock set by the user moves wall time only, as on the
// Mac, and posts the clock-change notification.

#include "Platform/Sim/Events.h"
#include "Platform/Time/Clock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {

constexpr const char* NSSystemClockDidChangeNotification = "NSSystemClockDidChangeNotification";
constexpr const char* NSSystemTimeZoneDidChangeNotification = "NSSystemTimeZoneDidChangeNotification";
constexpr const char* NSCurrentLocaleDidChangeNotification = "NSCurrentLocaleDidChangeNotification";

struct DateComponents {
    std::optional<long long> year, month, day, hour, minute, weekday;
};

// A Gregorian calendar in a time zone and a locale (which decides the first
// weekday, the weekend and the day names). A plain value.
class Calendar {
public:
    Calendar(std::string timeZone = "UTC", std::string locale = "en_US");

    const std::string& timeZone() const { return timeZone_; }
    const std::string& locale() const { return locale_; }
    // A copy in another locale.
    Calendar withLocale(std::string locale) const;

    // Year, month (1-12), day, hour, minute and weekday (1 is Sunday);
    // empty when ICU cannot compute them.
    DateComponents components(Time::Date date) const;
    // The date `days` calendar days later at the same wall time (not wrapping).
    std::optional<Time::Date> addingDays(Time::Date date, long long days) const;
    // The date of these fields, the unset ones at their start.
    std::optional<Time::Date> date(long long year, long long month, long long day, long long hour = 0) const;
    // The first instant strictly after `after` whose wall time is hour:minute:00.
    // A wall time that a clock change skips resolves to the next existing
    // time; a repeated one to its first instance. None within 8 days.
    std::optional<Time::Date> nextDate(Time::Date after, long long hour, long long minute) const;
    bool isDateInWeekend(Time::Date date) const;
    // 1 is Sunday.
    int firstWeekday() const;
    // Seven names, Sunday first, in the calendar's locale.
    std::vector<std::string> shortStandaloneWeekdaySymbols() const;
    std::vector<std::string> standaloneWeekdaySymbols() const;

    bool operator==(const Calendar&) const = default;

private:
    std::string timeZone_;
    std::string locale_;
};

// The Mac's wall clock as the user set it, whichever clock the process
// installed (the host's when the simulated Mac cannot be read).
Time::Date systemClockNow();

// The user's settings on the simulated Mac ("UTC" and "en_US" until set).
std::string systemTimeZone();
std::string systemLocale();
// The user's current calendar: the system time zone and locale.
Calendar currentCalendar();

// What the user does in System Settings. Each posts its notification,
// unless the failure point "calendar.notify" swallows it. False for an
// identifier ICU does not know or when the simulated Mac cannot be used.
bool setSystemTimeZone(const std::string& identifier);
bool setSystemLocale(const std::string& identifier);
// Moves the wall clock by `seconds`; the awake and continuous clocks stand.
bool jumpSystemClock(double seconds);
// Sets the wall clock to `date`.
bool setSystemClock(Time::Date date);

// The clock-change, time-zone-change and locale-change notifications, on
// `queue`, until destroyed.
class SystemClockObserver {
public:
    // `handler` gets the notification's name.
    SystemClockObserver(Sim::Executor queue, std::function<void(const std::string&)> handler);

private:
    Sim::KindObserver observer_;
};

// Makes the section known to the simulated Mac (status line).
void registerCalendarWithSimulatedMac();

}  // namespace Foundation
