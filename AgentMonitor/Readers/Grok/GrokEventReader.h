/*
 * Defines the event of one log line and the reader that folds such events into turn state. A
 * parsed event carries exactly one alternative, and the reader updates its public fields according
 * to which one it is. Those fields are read directly by the tracker, which calls read first and
 * then asks for the activity.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "AgentMonitor/Model/AgentModel.h"

// One line of a Grok session's `events.jsonl`.
struct GrokEvent {
    struct TurnStarted {
        bool primary = true;
        bool operator==(const TurnStarted&) const = default;
    };
    struct TurnEnded {
        std::optional<std::string> outcome;
        bool cancelled = false;
        bool operator==(const TurnEnded&) const = default;
    };
    struct Phase {
        std::string name;
        bool operator==(const Phase&) const = default;
    };
    struct PermissionRequested {
        bool operator==(const PermissionRequested&) const = default;
    };
    struct PermissionResolved {
        bool operator==(const PermissionResolved&) const = default;
    };
    // Stands for a recognised type that has no effect on the turn, though its time still counts as
    // the latest event.
    struct Other {
        bool operator==(const Other&) const = default;
    };
    struct Unknown {
        std::string type;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<TurnStarted, TurnEnded, Phase, PermissionRequested, PermissionResolved, Other, Unknown> value;

    // Gives null when another alternative is held, which lets apply test the kinds in an if chain.
    template <class T> const T* as() const { return std::get_if<T>(&value); }
    bool operator==(const GrokEvent&) const = default;

    // The event and its optional time; none when the line is untyped
    // (65,536 bytes or longer, not a JSON object, or no string "type").
    static std::optional<std::pair<GrokEvent, std::optional<double>>> parse(std::string_view line);

    static const std::set<std::string, std::less<>>& quietTypes();
    static const std::set<std::string, std::less<>>& knownPhases();
    static const std::set<std::string, std::less<>>& knownOutcomes();
};

// Reads one Grok event log incrementally and keeps the turn state.
class GrokEventReader {
public:
    explicit GrokEventReader(std::string path);

    void read();
    void reset();
    void apply(const GrokEvent& event, std::optional<double> at);
    AgentActivity activity() const;

    const std::string path;
    // File position just after the last complete line consumed; 0 makes the next read a first
    // read, limited to the window.
    std::uint64_t offset = 0;
    // Device and inode of the file last read, used to notice that the path was replaced.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
    bool sawTurn = false;
    bool turnOpen = false;
    bool isPrimary = true;
    std::optional<std::string> outcome;
    bool cancelled = false;
    std::optional<std::string> phase;
    std::int64_t pendingPermissions = 0;
    std::optional<double> lastEventAt;
    // Set only by turn starts and ends that carry a time, so it stays empty for a log without
    // boundaries.
    std::optional<double> lastTurnEventAt;
    std::set<std::string> unknownKinds;
    std::set<std::string> unknownPhases;
    std::set<std::string> unknownOutcomes;
    std::int64_t untypedLines = 0;
    std::int64_t phasesWithoutBoundary = 0;
};
