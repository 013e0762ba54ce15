/*
 * Decodes the bytes of one registry file into a typed record and derives an activity and a display
 * name from the stored texts. Only the pid and the session id decide whether there is a record at
 * all; another key that gives no usable value just leaves its field empty. The activity and the
 * name are worked out from those fields on each call and not stored, so the raw texts stay at hand
 * beside them.
 */
#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"

#include "AgentMonitor/Process/ProcessInspector.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"

#include <nlohmann/json.hpp>

std::optional<ClaudeRegistryRecord> ClaudeRegistryRecord::parse(std::string_view bytes) {
    auto decoded = Json::decode(bytes);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    const nlohmann::json& object = *decoded;
    // An out-of-range pid cannot name a process; the file is no record.
    auto pid = Json::integer32(Json::member(object, "pid"));
    auto sessionId = Json::string(Json::member(object, "sessionId"));
    if (!pid || !sessionId || sessionId->empty()) return std::nullopt;

    ClaudeRegistryRecord r;
    // Keys are collected whatever their values, so a key whose value cannot be used below still
    // shows up in `fields`.
    for (const auto& item : object.items()) r.fields.insert(item.key());
    r.pid = *pid;
    r.sessionId = std::move(*sessionId);
    auto text = [&](std::string_view key) { return Json::string(Json::member(object, key)); };
    r.status = text("status");
    r.waitingFor = text("waitingFor");
    r.kind = text("kind");
    r.entrypoint = text("entrypoint");
    // A start date as a Mac prints it, or on Linux the kernel's start time
    // in clock ticks, as a number or as its decimal text.
    const nlohmann::json* start = Json::member(object, "procStart");
    // At most one of the two start fields gets set: text is tried as a date first, and only text
    // that is no date but all digits is taken as ticks.
    if (auto date = Json::string(start)) {
        r.processStart = ProcessInspector::parseClaudeProcStart(*date);
        long long ticks = 0;
        if (!r.processStart && Text::isAsciiDigits(*date) && Text::parseInt64(*date, ticks)) r.processStartTicks = ticks;
    } else if (auto ticks = Json::integer(start); ticks && *ticks >= 0 && start->is_number_integer()) {
        // Only a non-negative number held as an integer gets here; 12345.0 is a float to the JSON
        // library and leaves the start unknown.
        r.processStartTicks = ticks;
    }
    r.statusUpdatedAt = Json::number(Json::member(object, "statusUpdatedAt"));
    // The fallback is for a missing number only: a stored 0 is kept and "updatedAt" is not
    // consulted.
    if (!r.statusUpdatedAt) r.statusUpdatedAt = Json::number(Json::member(object, "updatedAt"));
    r.pidDomain = text("pidDomain");
    r.version = text("version");
    r.cwd = text("cwd");
    r.name = text("name");
    r.nameSource = text("nameSource");
    return r;
}

AgentActivity ClaudeRegistryRecord::claimedActivity() const {
    // A record without a status reads the same as an idle one.
    if (!status || *status == "idle") return AgentActivity::stopped(StopReason::finished);
    if (*status == "waiting") {
        if (waitingFor) {
            if (*waitingFor == "permission prompt" || *waitingFor == "sandbox request" ||
                *waitingFor == "worker request")
                return AgentActivity::waiting(WaitReason::approval);
            if (*waitingFor == "input needed") return AgentActivity::waiting(WaitReason::input);
            if (*waitingFor == "dialog open") return AgentActivity::waiting(WaitReason::dialog);
        }
        // Reached when the reason is absent or is none of the texts above; the session still
        // counts as waiting.
        return AgentActivity::waiting(WaitReason::other);
    }
    // "busy", "shell" and anything unrecognised.
    return AgentActivity::running();
}

std::optional<std::string> ClaudeRegistryRecord::chosenName() const {
    if (name && !name->empty() && nameSource && *nameSource != "derived") return name;
    return std::nullopt;
}

const std::set<std::string, std::less<>>& ClaudeRegistryRecord::knownStatuses() {
    static const std::set<std::string, std::less<>> statuses{"idle", "busy", "shell", "waiting"};
    return statuses;
}

const std::set<std::string, std::less<>>& ClaudeRegistryRecord::knownWaitingFor() {
    // These are the texts that `claimedActivity` maps to a reason of their own; a text added in
    // one place needs the other too, or it ends as `WaitReason::other`.
    static const std::set<std::string, std::less<>> values{"permission prompt", "sandbox request", "worker request",
                                                           "input needed", "dialog open"};
    return values;
}
