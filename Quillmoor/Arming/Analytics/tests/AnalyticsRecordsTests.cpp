/*
 * Fixes the stored and sent form of the analytics records: the problem words and raw numbers, the
 * day key, dates and UUIDs as text, and the JSON of decisions, events and request bodies. Records
 * are encoded and decoded again, and the JSON is also parsed separately by Qt, so a member name
 * changed alike in encoder and decoder still fails. Malformed input must give an empty optional,
 * not a record filled in part. The tests share only constants and can run in any order.
 */
#include "Quillmoor/Arming/Analytics/AnalyticsPrivacy.h"
#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace {

const QUuid identity = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
// A whole second, so records built from it compare equal after a trip through JSON, which drops
// fractions.
const Time::Date may1 = Time::Date::fromUnix(1714555800);  // 2024-05-01T09:30:00Z

AnalyticsWireEvent sampleEvent() {
    return {QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")),
            "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D:session_problem:thermal_disarm:2024-05-01",
            identity, 1, may1, "session_problem", may1 + 60, "1.2", "safety_intervention", "thermal_disarm"};
}

// Text that is not a JSON object gives an empty object, so a bad encoding shows up as missing
// members.
QJsonObject objectOf(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

}  // namespace

TEST(AnalyticsRecords, ProblemVocabularyAndClasses) {
    // The row number is the raw value, so the order of the rows is part of the check:
    // thermalDisarm is 1 and powerReapplyFailed is 8. Moving a row would give existing raw values
    // another meaning.
    const std::vector<std::pair<SessionProblem, const char*>> table = {
        {SessionProblem::thermalArmBlocked, "thermal_arm_blocked"},
        {SessionProblem::thermalDisarm, "thermal_disarm"},
        {SessionProblem::lowBatteryDisarm, "low_battery_disarm"},
        {SessionProblem::batteryTelemetryDisarm, "battery_telemetry_disarm"},
        {SessionProblem::externalDisplayPause, "external_display_pause"},
        {SessionProblem::displayCheckFailed, "display_check_failed"},
        {SessionProblem::kernelArmFailed, "kernel_arm_failed"},
        {SessionProblem::kernelRestoreFailed, "kernel_restore_failed"},
        {SessionProblem::powerReapplyFailed, "power_reapply_failed"},
    };
    for (std::size_t raw = 0; raw < table.size(); ++raw) {
        EXPECT_EQ(sessionProblemFromRaw(static_cast<std::uint8_t>(raw)), table[raw].first);
        EXPECT_EQ(text(table[raw].first), table[raw].second);
    }
    // 9 is one past the last row. It must come back empty and not be cast to an enumerator that
    // does not exist.
    EXPECT_FALSE(sessionProblemFromRaw(9));
    EXPECT_EQ(text(SessionProblemClass::safetyIntervention), "safety_intervention");
    EXPECT_EQ(text(SessionProblemClass::failure), "failure");
    EXPECT_EQ(sessionProblemClassFromRaw(1), SessionProblemClass::failure);
    EXPECT_FALSE(sessionProblemClassFromRaw(2));
}

TEST(AnalyticsRecords, DayKeyFollowsUtcMidnight) {
    const Time::Date beforeMidnight = Time::Date::fromUnix(1714607999);  // 2024-05-01T23:59:59Z
    EXPECT_EQ(analyticsDayKey(beforeMidnight), "2024-05-01");
    // Two seconds after 23:59:59 is 00:00:01 of the next day.
    EXPECT_EQ(analyticsDayKey(beforeMidnight + 2), "2024-05-02");
    EXPECT_EQ(analyticsDayKey(may1), analyticsDayKey(beforeMidnight));
    // One second before the epoch is still 31 December. The day must be rounded down; cutting
    // toward zero would give 1970-01-01.
    EXPECT_EQ(analyticsDayKey(Time::Date::fromUnix(-1)), "1969-12-31");
    // Time::Date{0} counts from the start of 2001, not from the Unix epoch that fromUnix uses.
    EXPECT_EQ(analyticsDayKey(Time::Date{0}), "2001-01-01");
}

TEST(AnalyticsRecords, DatesAndUuidsInTheirCanonicalForm) {
    // The fraction is cut off, not rounded: 0.75 s past 09:30:00 is still written as 09:30:00.
    EXPECT_EQ(analyticsDateString(may1 + 0.75), "2024-05-01T09:30:00Z");
    EXPECT_EQ(analyticsDateFromString("2024-05-01T09:30:00Z"), may1);
    EXPECT_EQ(analyticsDateFromString("2024-05-01T09:30:00.999Z"), may1);
    // An offset is converted: 11:30 at +02:00 is 09:30 UTC, the same moment as may1.
    EXPECT_EQ(analyticsDateFromString("2024-05-01T11:30:00+02:00"), may1);
    // Refused are a missing time, a missing zone, a day or hour that does not exist, trailing text
    // and a bare number. None of them is corrected to a nearby date.
    for (const char* bad : {"", "2024-05-01", "2024-05-01T09:30:00", "2024-02-30T09:30:00Z",
                            "2024-05-01T25:30:00Z", "2024-05-01T09:30:00Zjunk", "1714555800"})
        EXPECT_FALSE(analyticsDateFromString(bad)) << bad;

    // Written in capitals, read in either case.
    EXPECT_EQ(analyticsUUIDString(identity), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(analyticsUUIDFromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), identity);
    // The form in braces is one that QUuid::fromString accepts, so the strict form needs a check
    // beyond Qt's parser.
    for (const char* bad : {"", "not-a-uuid", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
                            "0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3CZZ"})
        EXPECT_FALSE(analyticsUUIDFromString(bad)) << bad;
}

TEST(AnalyticsRecords, DecisionRoundTripsAndLeavesOutAbsentIdentity) {
    AnalyticsConsentDecision granted{1, may1, true, identity};
    auto json = objectOf(encodeJSON(granted));
    EXPECT_EQ(json.value("analyticsID").toString(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(json.value("selectedAt").toString(), "2024-05-01T09:30:00Z");
    EXPECT_EQ(json.value("version").toInteger(), 1);
    EXPECT_EQ(decodeConsentDecision(encodeJSON(granted)), granted);

    auto declined = decodeConsentDecision(R"({"version":1,"selectedAt":"2024-05-01T09:30:00Z","granted":false})");
    ASSERT_TRUE(declined);
    EXPECT_FALSE(declined->analyticsID);
    // An absent identity is left out altogether, not written as null.
    EXPECT_FALSE(objectOf(encodeJSON(*declined)).contains("analyticsID"));
    EXPECT_EQ(encodeJSON(*declined).find(' '), std::string::npos);

    // The decision spells its key with capital I and D; the event's spelling is not read.
    auto wrongKey = decodeConsentDecision(
        R"({"version":1,"selectedAt":"2024-05-01T09:30:00Z","granted":true,"analyticsId":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})");
    // An unknown member is ignored, so the decision still decodes; the identity under the wrong
    // spelling is simply not found.
    ASSERT_TRUE(wrongKey);
    EXPECT_FALSE(wrongKey->analyticsID);

    // Types are strict: "1" and 1.5 are no version, and 1 is not true. An identity that is present
    // but malformed spoils the whole decision, while an absent one is allowed.
    for (const char* bad : {R"({"selectedAt":"2024-05-01T09:30:00Z","granted":true})",
                            R"({"version":"1","selectedAt":"2024-05-01T09:30:00Z","granted":true})",
                            R"({"version":1.5,"selectedAt":"2024-05-01T09:30:00Z","granted":true})",
                            R"({"version":1,"selectedAt":1714555800,"granted":true})",
                            R"({"version":1,"selectedAt":"2024-05-01T09:30:00Z","granted":1})",
                            R"({"version":1,"selectedAt":"2024-05-01T09:30:00Z","granted":true,"analyticsID":"x"})",
                            "[]", "not json"})
        EXPECT_FALSE(decodeConsentDecision(bad)) << bad;
}

TEST(AnalyticsRecords, ConsentInForceOnlyWhenGrantedUnderVersionOne) {
    EXPECT_TRUE((AnalyticsConsentDecision{1, may1, true, identity}.inForce()));
    // The identity does not matter here: a client that may not collect stores a grant without one.
    EXPECT_TRUE((AnalyticsConsentDecision{1, may1, true, std::nullopt}.inForce()));
    EXPECT_FALSE((AnalyticsConsentDecision{2, may1, true, identity}.inForce()));
    EXPECT_FALSE((AnalyticsConsentDecision{0, may1, true, identity}.inForce()));
    EXPECT_FALSE((AnalyticsConsentDecision{1, may1, false, std::nullopt}.inForce()));
}

TEST(AnalyticsRecords, EventCarriesExactlyItsTenMembers) {
    auto json = objectOf(encodeJSON(sampleEvent()));
    std::set<QString> keys;
    for (const auto& key : json.keys()) keys.insert(key);
    // Comparing whole sets catches an added member as well as a missing one, so nothing further
    // can slip into what is sent.
    EXPECT_EQ(keys, (std::set<QString>{"eventId", "dedupeKey", "analyticsId", "consentVersion", "consentedAt",
                                       "eventName", "occurredAt", "appVersion", "problemKind", "problemCategory"}));
    EXPECT_EQ(json.value("problemKind").toString(), "safety_intervention");
    EXPECT_EQ(json.value("problemCategory").toString(), "thermal_disarm");
    EXPECT_EQ(json.value("analyticsId").toString(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(json.value("occurredAt").toString(), "2024-05-01T09:31:00Z");

    auto bare = sampleEvent();
    // The two problem members are optional: when empty they are left out, and the event still
    // decodes to an equal one.
    bare.problemKind.reset();
    bare.problemCategory.reset();
    EXPECT_FALSE(objectOf(encodeJSON(bare)).contains("problemKind"));
    EXPECT_EQ(decodeWireEvent(encodeJSON(bare)), bare);
}

TEST(AnalyticsRecords, StoredEventsDropExtraMembersAndFailWholeOnAMissingOne) {
    auto event = sampleEvent();
    auto withExtra = objectOf(encodeJSON(event));
    withExtra.insert("legacyField", 42);
    std::string list = "[" + QJsonDocument(withExtra).toJson(QJsonDocument::Compact).toStdString() + "]";
    auto decoded = decodeWireEvents(list);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0], event);
    EXPECT_FALSE(objectOf(encodeJSON((*decoded)[0])).contains("legacyField"));

    // One event without a required member makes the whole list fail, including the good event
    // before it. A caller cannot get a shortened list and take it for the complete one.
    auto lacking = objectOf(encodeJSON(event));
    lacking.remove("appVersion");
    std::string mixed = "[" + encodeJSON(event) + "," +
                        QJsonDocument(lacking).toJson(QJsonDocument::Compact).toStdString() + "]";
    EXPECT_FALSE(decodeWireEvents(mixed));
    // An object is an error, while an empty array is a valid list of no events; the caller can
    // tell the two apart.
    EXPECT_FALSE(decodeWireEvents("{}"));
    EXPECT_EQ(decodeWireEvents("[]"), std::vector<AnalyticsWireEvent>{});
}

TEST(AnalyticsRecords, RequestBodies) {
    AnalyticsBatch batch{{sampleEvent(), sampleEvent()}};
    auto json = objectOf(encodeJSON(batch));
    EXPECT_EQ(json.keys(), QStringList{"events"});
    EXPECT_EQ(json.value("events").toArray().size(), 2);
    EXPECT_EQ(decodeBatch(encodeJSON(batch)), batch);

    AnalyticsWithdrawal withdrawal{identity};
    EXPECT_EQ(encodeJSON(withdrawal), R"({"analyticsId":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})");
    EXPECT_EQ(decodeWithdrawal(encodeJSON(withdrawal)), withdrawal);
    // The withdrawal spells its member analyticsId like the event; the decision's analyticsID is
    // not accepted here, although the two differ only in case.
    EXPECT_FALSE(decodeWithdrawal(R"({"analyticsID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})"));
}

TEST(AnalyticsRecords, FractionOfASecondIsLostThroughJson) {
    AnalyticsConsentDecision decision{1, may1 + 0.4, true, identity};
    auto back = decodeConsentDecision(encodeJSON(decision));
    ASSERT_TRUE(back);
    // A decision kept in memory can therefore differ from its stored copy by less than a second.
    EXPECT_EQ(back->selectedAt, may1);
}

TEST(AnalyticsPrivacy, LinkFollowsTheSiteAddress) {
    EXPECT_EQ(analyticsPrivacyURL("https://example.com"), "https://example.com/privacy#app-analytics");
    // A trailing slash on the site address is not doubled in the link.
    EXPECT_EQ(analyticsPrivacyURL("https://example.com/"), "https://example.com/privacy#app-analytics");
    EXPECT_FALSE(analyticsPrivacyURL(""));
}
