/*
 * Does Gregorian calendar arithmetic through ICU and keeps the time zone, locale and wall-clock
 * offset in the simulated Mac's calendar section. A Calendar holds just two identifiers, and its
 * date methods build a fresh ICU calendar per call, so calls share no mutable ICU object. Settings
 * are read from a snapshot and changed in a transaction that edits the section, traces the change
 * and posts a notification, which SystemClockObserver passes to its handler.
 */
#include "Platform/Foundation/Calendar.h"

#include "Platform/Sim/Clocks.h"
#include "Platform/Sim/Machine.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>

namespace Foundation {
namespace {

constexpr const char* sectionName = "calendar";
// In seconds, like the difference it is compared with in nextDate.
constexpr double eightDays = 8 * 86400.0;

// ICU counts milliseconds since 1970 in a double, so 1.5 seconds become 1500.
double toICU(Time::Date date) { return date.unixSeconds() * 1000.0; }
Time::Date fromICU(double millis) { return Time::Date::fromUnix(millis / 1000.0); }

bool knownZone(const std::string& identifier) {
    auto zone = std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    // For an identifier it does not know, ICU returns its "unknown" zone rather than null, so the
    // comparison is what rejects it.
    return zone && *zone != icu::TimeZone::getUnknown();
}

std::unique_ptr<icu::Calendar> makeICU(const std::string& zoneId, const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts this pointer, so it is not deleted here.
    auto* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId));
    // Always Gregorian: the weekday numbers and day sets assume it.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale(localeId.c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    // If clocks go from 02:00 to 03:00, 02:30 resolves to 03:00; if 01:30 occurs twice, the first
    // is taken. ICU applies the skipped-time option only while the calendar is lenient.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

std::optional<long long> field(icu::Calendar& c, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t v = c.get(f, status);
    if (U_FAILURE(status)) return std::nullopt;
    return v;
}

std::vector<std::string> weekdayNames(const std::string& localeId, icu::DateFormatSymbols::DtWidthType width) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(localeId.c_str()), status);
    std::vector<std::string> names;
    if (U_FAILURE(status)) return names;
    int32_t count = 0;
    // The array belongs to `symbols`, so the names are copied out before that goes away.
    const icu::UnicodeString* days = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, width);
    // ICU's list starts with an empty entry, so Sunday is number 1.
    for (int32_t i = 1; i < count && i <= 7; ++i) {
        std::string text;
        days[i].toUTF8String(text);
        names.push_back(text);
    }
    return names;
}

Sim::Json sectionOf(const Sim::MachineState& state) {
    const auto it = state.sections.find(sectionName);
    // Callers use value() on the result, which throws on anything but an object; an empty object
    // lets their defaults apply.
    return it != state.sections.end() && it->second.is_object() ? it->second : Sim::Json::object();
}

// Registers the section once per process; concurrent first calls wait for the static initializer
// to finish.
void ensureRegistered() {
    // User settings: they survive a restart, so there is no reboot hook.
    static const bool registered = [] {
        Sim::registerSection(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
                                               const double offset = section.value("wallOffset", 0.0);
                                               char buf[64];
                                               // Signed and rounded to whole seconds: 3600 prints
                                               // as "+3600 s".
                                               std::snprintf(buf, sizeof buf, "%+.0f s", offset);
                                               return std::vector<std::string>{
                                                   "time zone " + section.value("timeZone", std::string("UTC")) +
                                                   ", locale " + section.value("locale", std::string("en_US")) +
                                                   ", clock set " + (offset == 0 ? std::string("to the machine's time") : std::string(buf))};
                                           }});
        return true;
    }();
    (void)registered;
}

// One change of the section, posting `notification` unless swallowed.
bool change(const std::string& trace, const char* notification, const std::function<void(Sim::Json&)>& edit) {
    ensureRegistered();
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.section(sectionName);
        if (!section.is_object()) section = Sim::Json::object();
        edit(section);
        tx.traceSim(trace);
        // The edit is already in the section here, so a swallowed notification leaves the setting
        // changed and skips only the post.
        if (tx.takeFailure("calendar.notify")) {
            tx.traceMachine("notification lost", notification);
            return;
        }
        tx.post("calendar", {{"name", notification}});
    });
}

}  // namespace

Calendar::Calendar(std::string timeZone, std::string locale) : timeZone_(std::move(timeZone)), locale_(std::move(locale)) {}

Calendar Calendar::withLocale(std::string locale) const { return Calendar(timeZone_, std::move(locale)); }

// Fields that cannot be computed stay unset; if the calendar itself cannot be built, all of them
// do.
DateComponents Calendar::components(Time::Date date) const {
    DateComponents parts;
    auto c = makeICU(timeZone_, locale_);
    if (!c) return parts;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(toICU(date), status);
    if (U_FAILURE(status)) return parts;
    parts.year = field(*c, UCAL_EXTENDED_YEAR);
    // ICU numbers months from 0, so January's 0 becomes 1.
    if (auto month = field(*c, UCAL_MONTH)) parts.month = *month + 1;
    parts.day = field(*c, UCAL_DATE);
    parts.hour = field(*c, UCAL_HOUR_OF_DAY);
    parts.minute = field(*c, UCAL_MINUTE);
    parts.weekday = field(*c, UCAL_DAY_OF_WEEK);
    return parts;
}

std::optional<Time::Date> Calendar::addingDays(Time::Date date, long long days) const {
    auto c = makeICU(timeZone_, locale_);
    if (!c || std::llabs(days) > 1'000'000) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(toICU(date), status);
    // Adds calendar days, not blocks of 24 hours, so crossing a clock change keeps the wall time.
    // ICU calls do nothing once `status` holds a failure, which is why one check after the last
    // call is enough.
    c->add(UCAL_DATE, int32_t(days), status);
    const double t = c->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromICU(t);
}

std::optional<Time::Date> Calendar::date(long long year, long long month, long long day, long long hour) const {
    auto c = makeICU(timeZone_, locale_);
    if (!c) return std::nullopt;
    // A new ICU calendar starts at the current time; clearing it makes the minutes, seconds and
    // milliseconds zero.
    c->clear();
    // Strict mode refuses impossible fields instead of rolling them over: 30 February 2023 gives
    // nothing, not 2 March. A wall time skipped by a clock change is refused too, unlike in
    // nextDate.
    c->setLenient(false);
    c->set(UCAL_EXTENDED_YEAR, int32_t(year));
    c->set(UCAL_MONTH, int32_t(month - 1));
    c->set(UCAL_DATE, int32_t(day));
    c->set(UCAL_HOUR_OF_DAY, int32_t(hour));
    UErrorCode status = U_ZERO_ERROR;
    // The fields are resolved only here, so this is where bad ones are reported.
    const double t = c->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromICU(t);
}

std::optional<Time::Date> Calendar::nextDate(Time::Date after, long long hour, long long minute) const {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    auto c = makeICU(timeZone_, locale_);
    if (!c) return std::nullopt;
    const double start = toICU(after);
    // The wall time on the day of `after`, then on each following day. A
    // skipped time resolves forward and a repeated one to its first instance
    // (the calendar's wall-time options).
    for (int d = -1; d <= 9; ++d) {
        UErrorCode status = U_ZERO_ERROR;
        // Each round starts again from `after`, so a time shifted by a clock change on one day
        // does not carry over to the next.
        c->setTime(start, status);
        if (d != 0) c->add(UCAL_DATE, d, status);
        c->set(UCAL_HOUR_OF_DAY, int32_t(hour));
        c->set(UCAL_MINUTE, int32_t(minute));
        c->set(UCAL_SECOND, 0);
        c->set(UCAL_MILLISECOND, 0);
        const double t = c->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        // Strictly later: asking for 09:00 at exactly 09:00:00 gives the next day's. The first
        // later candidate decides, and one more than eight days off counts as none.
        if (t > start) {
            if ((t - start) / 1000.0 > eightDays) return std::nullopt;
            return fromICU(t);
        }
    }
    return std::nullopt;
}

// When ICU fails, the answer is false, the same as for a weekday.
bool Calendar::isDateInWeekend(Time::Date date) const {
    auto c = makeICU(timeZone_, locale_);
    if (!c) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool weekend = c->isWeekend(toICU(date), status);
    return U_SUCCESS(status) && weekend;
}

int Calendar::firstWeekday() const {
    auto c = makeICU(timeZone_, locale_);
    if (!c) return 1;
    UErrorCode status = U_ZERO_ERROR;
    const int first = c->getFirstDayOfWeek(status);
    // A failure or a number outside 1 to 7 falls back to Sunday.
    return U_SUCCESS(status) && first >= 1 && first <= 7 ? first : 1;
}

std::vector<std::string> Calendar::shortStandaloneWeekdaySymbols() const {
    return weekdayNames(locale_, icu::DateFormatSymbols::ABBREVIATED);
}

std::vector<std::string> Calendar::standaloneWeekdaySymbols() const {
    return weekdayNames(locale_, icu::DateFormatSymbols::WIDE);
}

Time::Date systemClockNow() {
    if (auto clocks = Sim::currentClocks()) return Time::Date::fromUnix(clocks->wallUnixSeconds);
    return Time::HostClock().now();
}

std::string systemTimeZone() {
    const auto state = Sim::snapshot();
    if (!state) return "UTC";
    return sectionOf(*state).value("timeZone", std::string("UTC"));
}

std::string systemLocale() {
    const auto state = Sim::snapshot();
    if (!state) return "en_US";
    return sectionOf(*state).value("locale", std::string("en_US"));
}

Calendar currentCalendar() {
    // Zone and locale come from one snapshot, so a change made between two reads cannot pair a new
    // zone with an old locale.
    const auto state = Sim::snapshot();
    if (!state) return Calendar();
    const auto section = sectionOf(*state);
    return Calendar(section.value("timeZone", std::string("UTC")), section.value("locale", std::string("en_US")));
}

bool setSystemTimeZone(const std::string& identifier) {
    if (!knownZone(identifier)) return false;
    return change("timezone " + identifier, NSSystemTimeZoneDidChangeNotification,
                  [&](Sim::Json& section) { section["timeZone"] = identifier; });
}

bool setSystemLocale(const std::string& identifier) {
    if (identifier.empty() || icu::Locale(identifier.c_str()).isBogus()) return false;
    return change("locale " + identifier, NSCurrentLocaleDidChangeNotification,
                  [&](Sim::Json& section) { section["locale"] = identifier; });
}

bool jumpSystemClock(double seconds) {
    if (!std::isfinite(seconds)) return false;
    // Jumps add up: 60 and then -20 leave an offset 40 higher than before. A non-finite value is
    // refused above because no later jump could bring the sum back to a finite one.
    return change("clock jump " + std::to_string(seconds), NSSystemClockDidChangeNotification,
                  [&](Sim::Json& section) { section["wallOffset"] = section.value("wallOffset", 0.0) + seconds; });
}

bool setSystemClock(Time::Date date) {
    if (!std::isfinite(date.sinceReferenceDate)) return false;
    ensureRegistered();
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.section(sectionName);
        if (!section.is_object()) section = Sim::Json::object();
        const double now = tx.wallSeconds();
        // Counts on wallSeconds() already including the stored offset: with an offset of 100 and a
        // reading of 1100, setting the clock to 1500 stores 500. The reading and the edit share
        // one transaction, so they belong to the same state.
        section["wallOffset"] = section.value("wallOffset", 0.0) + (date.unixSeconds() - now);
        tx.traceSim("clock set", Time::internetDateTime(date, false));
        if (tx.takeFailure("calendar.notify")) {
            tx.traceMachine("notification lost", NSSystemClockDidChangeNotification);
            return;
        }
        tx.post("calendar", {{"name", NSSystemClockDidChangeNotification}});
    });
}

// Listens for the kind "calendar" that the setters post under; an event without a name reaches the
// handler as an empty string.
SystemClockObserver::SystemClockObserver(Sim::Executor queue, std::function<void(const std::string&)> handler)
    : observer_("calendar", std::move(queue), [handler = std::move(handler)](const Sim::Event& e) {
          handler(e.data.value("name", std::string()));
      }) {}

void registerCalendarWithSimulatedMac() { ensureRegistered(); }

}  // namespace Foundation
