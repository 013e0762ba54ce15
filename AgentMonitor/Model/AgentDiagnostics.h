/*
 * Defines the problems readers report and the bundle in which the monitor publishes them. Readers'
 * issues merge into one ordered set, while versions and shapes stay grouped by provider.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "AgentMonitor/Model/AgentModel.h"

// One problem a reader met in another program's data.
struct AgentDiagnostic {
    enum class Kind : std::uint8_t {
        unknownStatus = 0,
        unknownWaitingFor = 1,
        unreadableRegistry = 2,
        missingProcessStart = 3,
        sessionWithoutRecord = 4,
        untypedRolloutLines = 5,
        rolloutWithoutTurnBoundaries = 6,
        unknownRecordKind = 7,
        unreadableLimitRecord = 8,
        expectedFieldMissing = 9,
    };

    AgentProvider provider = AgentProvider::claude;
    Kind kind = Kind::unknownStatus;
    std::string detail;

    // Whether the problem can make a reported activity wrong.
    bool affectsState() const;

    bool operator==(const AgentDiagnostic&) const = default;
    // Compares provider, then kind, then detail, in declaration order. The set of issues relies on
    // this to sort them and drop exact repeats.
    auto operator<=>(const AgentDiagnostic&) const = default;
};

template <> struct EnumRawTexts<AgentDiagnostic::Kind> {
    // rawValue indexes this table by the enumerator's number, so the order must match Kind:
    // missingProcessStart is 3 and takes the fourth text. A new kind needs its text at the same
    // position.
    static constexpr std::array<std::string_view, 10> texts{
        "unknownStatus",      "unknownWaitingFor",    "unreadableRegistry",           "missingProcessStart",
        "sessionWithoutRecord", "untypedRolloutLines", "rolloutWithoutTurnBoundaries", "unknownRecordKind",
        "unreadableLimitRecord", "expectedFieldMissing"};
};

template <> struct std::hash<AgentDiagnostic> {
    std::size_t operator()(const AgentDiagnostic& d) const noexcept;
};

// Everything the monitor publishes about the quality of its input.
struct AgentDiagnostics {
    std::set<AgentDiagnostic> issues;
    std::map<AgentProvider, std::set<std::string>> versions;
    std::map<AgentProvider, std::map<std::string, std::set<std::string>>> shapes;

    bool operator==(const AgentDiagnostics&) const = default;
};
