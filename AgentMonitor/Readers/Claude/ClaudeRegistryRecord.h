#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "AgentMonitor/Model/AgentModel.h"

// One Claude Code session registry file (`<configDir>/sessions/*.json`):
// the session's process and id, the status it last announced, when, and a
// few descriptive keys.
struct ClaudeRegistryRecord {
    std::int32_t pid = 0;
    std::string sessionId;
    std::optional<std::string> status;
    std::optional<std::string> waitingFor;
    std::optional<std::string> kind;
    std::optional<std::string> entrypoint;
    std::optional<std::int64_t> processStart;  // whole seconds since 1970
    // The start as Linux counts it (clock ticks since boot), where the
    // record gives it so: exact, it tells a reused pid from the session's.
    std::optional<std::int64_t> processStartTicks;
    std::optional<double> statusUpdatedAt;     // milliseconds since 1970, as stored
    std::optional<std::string> pidDomain;
    std::optional<std::string> version;
    std::optional<std::string> cwd;
    std::optional<std::string> name;
    std::optional<std::string> nameSource;
    std::set<std::string> fields;  // every top-level key of the file

    // The whole file; none when it is not a record (not a JSON object, no
    // numeric "pid", no non-empty string "sessionId").
    static std::optional<ClaudeRegistryRecord> parse(std::string_view bytes);

    // The activity the status claims.
    AgentActivity claimedActivity() const;
    // The name the user chose: a non-empty name whose source is given and not "derived".
    std::optional<std::string> chosenName() const;

    static const std::set<std::string, std::less<>>& knownStatuses();
    static const std::set<std::string, std::less<>>& knownWaitingFor();

    bool operator==(const ClaudeRegistryRecord&) const = default;
};
