/*
 * Turns the analytics records into compact JSON and back, along with the text forms of dates,
 * UUIDs and problems that the JSON carries. Writers build events through toObject, so an event has
 * the same members alone, in a list or in a batch. Readers go through parse, then the typed read
 * helpers. A failure at any depth of reading comes back as nullopt and is passed up, so a caller
 * gets a whole record or none. The functions share no changing state and need no order of calls.
 */
#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Indexed by the numeric value of SessionProblem, so the order must follow the enum: value 3,
// batteryTelemetryDisarm, picks "battery_telemetry_disarm". A new problem needs an entry here and
// a higher limit in sessionProblemFromRaw.
constexpr std::array<const char*, 9> problemTexts = {
    "thermal_arm_blocked",  "thermal_disarm",      "low_battery_disarm",
    "battery_telemetry_disarm", "external_display_pause", "display_check_failed",
    "kernel_arm_failed",    "kernel_restore_failed", "power_reapply_failed",
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<QJsonDocument> parse(std::string_view json) {
    QJsonParseError error;
    // The length is passed explicitly because a string_view need not end in a zero byte.
    auto doc = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

// A missing key yields an undefined value, which is not a string, so absence and a wrong type fail
// alike.
std::optional<std::string> readString(const QJsonObject& o, const char* key) {
    auto v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<std::int64_t> readInteger(const QJsonObject& o, const char* key) {
    auto v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    double d = v.toDouble();
    // A fraction or a value beyond 64 bits is not an integer member.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.2e18) return std::nullopt;
    // The limit above lies just under 2^63, about 9.223e18, so this cast cannot overflow. Having
    // passed through a double, whole numbers above 2^53 may come out rounded.
    return static_cast<std::int64_t>(d);
}

std::optional<QUuid> readUUID(const QJsonObject& o, const char* key) {
    auto s = readString(o, key);
    return s ? analyticsUUIDFromString(*s) : std::nullopt;
}

std::optional<Time::Date> readDate(const QJsonObject& o, const char* key) {
    auto s = readString(o, key);
    return s ? analyticsDateFromString(*s) : std::nullopt;
}

QJsonObject toObject(const AnalyticsWireEvent& e) {
    QJsonObject o;
    o.insert("eventId", qs(analyticsUUIDString(e.eventId)));
    o.insert("dedupeKey", qs(e.dedupeKey));
    o.insert("analyticsId", qs(analyticsUUIDString(e.analyticsId)));
    o.insert("consentVersion", QJsonValue(static_cast<qint64>(e.consentVersion)));
    o.insert("consentedAt", qs(analyticsDateString(e.consentedAt)));
    o.insert("eventName", qs(e.eventName));
    // Written in whole seconds, so an event whose time has a fraction does not compare equal to
    // its decoded copy.
    o.insert("occurredAt", qs(analyticsDateString(e.occurredAt)));
    o.insert("appVersion", qs(e.appVersion));
    if (e.problemKind) o.insert("problemKind", qs(*e.problemKind));
    if (e.problemCategory) o.insert("problemCategory", qs(*e.problemCategory));
    return o;
}

QJsonArray toArray(const std::vector<AnalyticsWireEvent>& events) {
    QJsonArray a;
    for (const auto& e : events) a.append(toObject(e));
    return a;
}

// Checks presence and type, not meaning: an event with an empty name or another consent version
// still decodes.
std::optional<AnalyticsWireEvent> eventFrom(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    QJsonObject o = value.toObject();
    auto eventId = readUUID(o, "eventId");
    auto dedupeKey = readString(o, "dedupeKey");
    auto analyticsId = readUUID(o, "analyticsId");
    auto consentVersion = readInteger(o, "consentVersion");
    auto consentedAt = readDate(o, "consentedAt");
    auto eventName = readString(o, "eventName");
    auto occurredAt = readDate(o, "occurredAt");
    auto appVersion = readString(o, "appVersion");
    if (!eventId || !dedupeKey || !analyticsId || !consentVersion || !consentedAt || !eventName ||
        !occurredAt || !appVersion)
        return std::nullopt;
    AnalyticsWireEvent e{*eventId, *dedupeKey, *analyticsId, *consentVersion, *consentedAt,
                         *eventName, *occurredAt, *appVersion, std::nullopt, std::nullopt};
    // Optional members may be missing; present ones must still be strings.
    if (o.contains("problemKind")) {
        // Stores and tests in one step. An explicit JSON null counts as present, is not a string
        // and so fails the event.
        if (!(e.problemKind = readString(o, "problemKind"))) return std::nullopt;
    }
    if (o.contains("problemCategory")) {
        if (!(e.problemCategory = readString(o, "problemCategory"))) return std::nullopt;
    }
    return e;
}

// An empty array gives an empty vector, which callers can tell from the nullopt of an unreadable
// one.
std::optional<std::vector<AnalyticsWireEvent>> eventsFrom(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<AnalyticsWireEvent> events;
    for (const auto& element : value.toArray()) {
        auto e = eventFrom(element);
        if (!e) return std::nullopt;
        events.push_back(std::move(*e));
    }
    return events;
}

// Reads exactly `count` ASCII digits, with no sign or blank, and checks the bounds itself. `out`
// may hold a partial number after a failure, so use it only when the result is true.
bool digits(std::string_view s, std::size_t from, std::size_t count, int& out) {
    if (from + count > s.size()) return false;
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<SessionProblem> sessionProblemFromRaw(std::uint8_t raw) {
    // 8 is the highest enum value; checking before the cast keeps the table lookup in text()
    // within range.
    if (raw > 8) return std::nullopt;
    return static_cast<SessionProblem>(raw);
}

std::optional<SessionProblemClass> sessionProblemClassFromRaw(std::uint8_t raw) {
    if (raw > 1) return std::nullopt;
    return static_cast<SessionProblemClass>(raw);
}

std::string text(SessionProblem problem) {
    return problemTexts.at(static_cast<std::size_t>(problem));
}

std::string text(SessionProblemClass problemClass) {
    return problemClass == SessionProblemClass::failure ? "failure" : "safety_intervention";
}

std::string analyticsDayKey(Time::Date date) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so times before 1970 keep their day: -0.5 becomes -1 and
    // gives 1969-12-31, where truncation would give 1970-01-01.
    auto seconds = static_cast<std::int64_t>(std::floor(date.unixSeconds()));
    year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

std::string analyticsUUIDString(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> analyticsUUIDFromString(std::string_view text) {
    // Qt also reads the 38-character form in braces; the length test turns it away.
    if (text.size() != 36) return std::nullopt;
    QUuid uuid = QUuid::fromString(QLatin1String(text.data(), static_cast<qsizetype>(text.size())));
    // A failed parse and the all-zero UUID both come back as null, so the text itself decides
    // which one it was.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return uuid;
}

std::string analyticsDateString(Time::Date date) { return Time::internetDateTime(date, false); }

std::optional<Time::Date> analyticsDateFromString(std::string_view s) {
    int year, month, day, hour, minute, second;
    // Twenty characters are the 19 of date and time plus at least one for the zone, which makes
    // the direct indexing here valid. The numbers are used only after every digits call has
    // succeeded.
    if (s.size() < 20 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A point needs at least one digit after it. The digits are skipped without rounding, so
        // "07.999" stays second 7.
        if (i == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh, om;
        // The colon is required: "+02:30" is read, "+0230" is refused.
        if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // "+02:30" gives 9,000 and is subtracted below to reach UTC: 12:00:00 is 43,200, less
        // 9,000 is 34,200, or 09:30:00.
        offsetSeconds = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Text left after the zone fails the date. Second 60 is let through for leap seconds and
    // counts as the next minute, so 23:59:60 equals midnight of the following day.
    if (i != s.size() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    // Must come before the conversion to sys_days, which would turn 30 February into a day in
    // March instead of failing.
    if (!ymd.ok()) return std::nullopt;
    // Dividing two durations gives a plain number, here the seconds up to midnight: 1970-01-02
    // gives 86,400.
    auto unix = sys_days{ymd}.time_since_epoch() / std::chrono::seconds{1};
    return Time::Date::fromUnix(static_cast<double>(unix + hour * 3600 + minute * 60 + second - offsetSeconds));
}

std::string encodeJSON(const AnalyticsConsentDecision& d) {
    QJsonObject o;
    o.insert("version", QJsonValue(static_cast<qint64>(d.version)));
    o.insert("selectedAt", qs(analyticsDateString(d.selectedAt)));
    o.insert("granted", d.granted);
    // The key ends in "ID" here but in "Id" in events and withdrawals. Lookups are case-sensitive,
    // so changing only this side would make decisions decode without their identity.
    if (d.analyticsID) o.insert("analyticsID", qs(analyticsUUIDString(*d.analyticsID)));
    return compact(o);
}

std::string encodeJSON(const AnalyticsWireEvent& event) { return compact(toObject(event)); }

std::string encodeJSON(const std::vector<AnalyticsWireEvent>& events) {
    return QJsonDocument(toArray(events)).toJson(QJsonDocument::Compact).toStdString();
}

// Wraps the event array in an object. The two forms are not interchangeable: decodeWireEvents
// refuses this one and decodeBatch refuses a bare array.
std::string encodeJSON(const AnalyticsBatch& batch) {
    QJsonObject o;
    o.insert("events", toArray(batch.events));
    return compact(o);
}

std::string encodeJSON(const AnalyticsWithdrawal& w) {
    QJsonObject o;
    o.insert("analyticsId", qs(analyticsUUIDString(w.analyticsId)));
    return compact(o);
}

// Does not compare the version: a decision made under another one decodes, and inForce() then
// reports false.
std::optional<AnalyticsConsentDecision> decodeConsentDecision(std::string_view json) {
    auto doc = parse(json);
    if (!doc || !doc->isObject()) return std::nullopt;
    QJsonObject o = doc->object();
    auto version = readInteger(o, "version");
    auto selectedAt = readDate(o, "selectedAt");
    auto granted = o.value("granted");
    // `granted` must be a JSON boolean; 1 or "true" fails the decision instead of counting as
    // consent.
    if (!version || !selectedAt || !granted.isBool()) return std::nullopt;
    AnalyticsConsentDecision d{*version, *selectedAt, granted.toBool(), std::nullopt};
    if (o.contains("analyticsID")) {
        // A malformed identity fails the whole decision; it is not treated as an absent one.
        if (!(d.analyticsID = readUUID(o, "analyticsID"))) return std::nullopt;
    }
    return d;
}

std::optional<AnalyticsWireEvent> decodeWireEvent(std::string_view json) {
    auto doc = parse(json);
    if (!doc || !doc->isObject()) return std::nullopt;
    return eventFrom(doc->object());
}

std::optional<std::vector<AnalyticsWireEvent>> decodeWireEvents(std::string_view json) {
    auto doc = parse(json);
    if (!doc || !doc->isArray()) return std::nullopt;
    return eventsFrom(doc->array());
}

std::optional<AnalyticsBatch> decodeBatch(std::string_view json) {
    auto doc = parse(json);
    if (!doc || !doc->isObject()) return std::nullopt;
    // A missing "events" is not an array and fails, while an empty array gives an empty batch.
    auto events = eventsFrom(doc->object().value("events"));
    if (!events) return std::nullopt;
    return AnalyticsBatch{std::move(*events)};
}

std::optional<AnalyticsWithdrawal> decodeWithdrawal(std::string_view json) {
    auto doc = parse(json);
    if (!doc || !doc->isObject()) return std::nullopt;
    auto id = readUUID(doc->object(), "analyticsId");
    if (!id) return std::nullopt;
    return AnalyticsWithdrawal{*id};
}
