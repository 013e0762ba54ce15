#pragma once

// The plain values of consent-based analytics: the stored consent decision,
// the queued and sent event, the two request bodies and the vocabulary of
// session problems. The preferences and the wire share one JSON form: ISO
// 8601 dates in whole seconds, upper-case UUIDs, absent optionals left out.

#include "Platform/Time/Clock.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The consent version under which a decision is in force.
inline constexpr std::int64_t analyticsConsentVersion = 1;

struct AnalyticsConsentDecision {
    std::int64_t version = analyticsConsentVersion;
    Time::Date selectedAt;
    bool granted = false;
    std::optional<QUuid> analyticsID;

    // Granted under the current version (with or without an identity).
    bool inForce() const { return granted && version == analyticsConsentVersion; }
    bool operator==(const AnalyticsConsentDecision&) const = default;
};

struct AnalyticsWireEvent {
    QUuid eventId;
    std::string dedupeKey;
    QUuid analyticsId;
    std::int64_t consentVersion = analyticsConsentVersion;
    Time::Date consentedAt;
    std::string eventName;
    Time::Date occurredAt;
    std::string appVersion;
    std::optional<std::string> problemKind;
    std::optional<std::string> problemCategory;
    bool operator==(const AnalyticsWireEvent&) const = default;
};

struct AnalyticsBatch {
    std::vector<AnalyticsWireEvent> events;
    bool operator==(const AnalyticsBatch&) const = default;
};

struct AnalyticsWithdrawal {
    QUuid analyticsId;
    bool operator==(const AnalyticsWithdrawal&) const = default;
};

enum class SessionProblem : std::uint8_t {
    thermalArmBlocked = 0,
    thermalDisarm = 1,
    lowBatteryDisarm = 2,
    batteryTelemetryDisarm = 3,
    externalDisplayPause = 4,
    displayCheckFailed = 5,
    kernelArmFailed = 6,
    kernelRestoreFailed = 7,
    powerReapplyFailed = 8,
};

enum class SessionProblemClass : std::uint8_t {
    safetyIntervention = 0,
    failure = 1,
};

std::optional<SessionProblem> sessionProblemFromRaw(std::uint8_t raw);
std::optional<SessionProblemClass> sessionProblemClassFromRaw(std::uint8_t raw);
std::string text(SessionProblem problem);
std::string text(SessionProblemClass problemClass);

// "yyyy-MM-dd" of the UTC day holding `date` (Gregorian calendar).
std::string analyticsDayKey(Time::Date date);

// Canonical upper-case form, 36 characters.
std::string analyticsUUIDString(const QUuid& uuid);
// Only the canonical 36-character form (either case); nothing otherwise.
std::optional<QUuid> analyticsUUIDFromString(std::string_view text);

// Internet date-time in UTC with whole seconds; reading accepts an offset
// and a fraction, and drops the fraction.
std::string analyticsDateString(Time::Date date);
std::optional<Time::Date> analyticsDateFromString(std::string_view text);

// JSON writers (compact) and readers. A reader fails when a non-optional
// member is missing or of another type; for an array, one bad element fails
// the whole array. Unknown members are ignored.
std::string encodeJSON(const AnalyticsConsentDecision& decision);
std::string encodeJSON(const AnalyticsWireEvent& event);
std::string encodeJSON(const std::vector<AnalyticsWireEvent>& events);
std::string encodeJSON(const AnalyticsBatch& batch);
std::string encodeJSON(const AnalyticsWithdrawal& withdrawal);

std::optional<AnalyticsConsentDecision> decodeConsentDecision(std::string_view json);
std::optional<AnalyticsWireEvent> decodeWireEvent(std::string_view json);
std::optional<std::vector<AnalyticsWireEvent>> decodeWireEvents(std::string_view json);
std::optional<AnalyticsBatch> decodeBatch(std::string_view json);
std::optional<AnalyticsWithdrawal> decodeWithdrawal(std::string_view json);
