/*
 * Builds test rollout lines by joining strings, without a JSON library, so the exact bytes are
 * under the tests' control. Every builder ends in `line`, which adds the timestamp, the record
 * type and the closing line feed; `event` sits between for event_msg records. No spaces follow the
 * colons, which the parser's byte-level checks depend on. Apart from the arguments of `call`, text
 * is inserted unescaped.
 */
#pragma once

// Rollout lines in Codex's own compact format, timed in seconds after the
// test epoch.

#include <string>

#include "AgentMonitor/Readers/tests/AgentTestSupport.h"

namespace CodexFixture {

// `payload` must be a complete JSON value, since it is inserted as it stands. The line feed
// matters to the reader tests: a line without one counts as unfinished.
inline std::string line(double t, const std::string& type, const std::string& payload) {
    return "{\"timestamp\":\"" + ReaderTest::iso(t) + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
}
// `extra` goes inside the payload after the last field, so it must start with a comma, as in
// ",\"source\":\"cli\"".
inline std::string meta(double t, const std::string& id, const std::string& extra = "") {
    return line(t, "session_meta",
                "{\"id\":\"" + id + "\",\"originator\":\"codex_cli_rs\",\"cwd\":\"/work/app\",\"cli_version\":\"0.63.0\"" +
                    extra + "}");
}
inline std::string event(double t, const std::string& payload) { return line(t, "event_msg", payload); }
inline std::string started(double t, const std::string& turn = "t1") {
    return event(t, "{\"type\":\"task_started\",\"turn_id\":\"" + turn + "\"}");
}
// `extra` follows the same rule as in `meta`; the tests use it to add an error or a long last
// message.
inline std::string completed(double t, const std::string& turn = "t1", const std::string& extra = "") {
    return event(t, "{\"type\":\"task_complete\",\"turn_id\":\"" + turn + "\"" + extra + "}");
}
inline std::string aborted(double t, const std::string& reason) {
    return event(t, "{\"type\":\"turn_aborted\",\"turn_id\":\"t1\",\"reason\":\"" + reason + "\"}");
}
// With no reviewer the key is left out entirely, which is different from writing an empty value.
inline std::string context(double t, const std::string& policy, const std::string& reviewer = "") {
    std::string p = "{\"approval_policy\":\"" + policy + "\"";
    if (!reviewer.empty()) p += ",\"approvals_reviewer\":\"" + reviewer + "\"";
    return line(t, "turn_context", p + "}");
}
// A token count whose primary window is `percent` used and resets at `resetsUnix`.
inline std::string tokenCount(double t, double percent, double resetsUnix, const std::string& limitId = "codex",
                              int minutes = 300) {
    // The percentage is written with six decimals, 100 as 100.000000, and the reset time loses any
    // fraction of a second.
    return event(t, "{\"type\":\"token_count\",\"info\":null,\"rate_limits\":{\"limit_id\":\"" + limitId +
                        "\",\"primary\":{\"used_percent\":" + std::to_string(percent) +
                        ",\"window_minutes\":" + std::to_string(minutes) +
                        ",\"resets_at\":" + std::to_string(static_cast<long long>(resetsUnix)) + "}}}");
}
// The arguments are JSON carried inside a JSON string, so quotes and backslashes get a backslash:
// {"cmd":"ls"} is written as {\"cmd\":\"ls\"}. Control characters are not escaped and must not be
// passed.
inline std::string call(double t, const std::string& callId, const std::string& name, const std::string& arguments = "{}") {
    std::string escaped;
    for (char c : arguments) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return line(t, "response_item",
                "{\"type\":\"function_call\",\"name\":\"" + name + "\",\"arguments\":\"" + escaped +
                    "\",\"call_id\":\"" + callId + "\"}");
}
inline std::string output(double t, const std::string& callId) {
    return line(t, "response_item",
                "{\"type\":\"function_call_output\",\"call_id\":\"" + callId + "\",\"output\":\"ok\"}");
}
// `text` must hold no quotes or backslashes, or the line stops being valid JSON.
inline std::string message(double t, const std::string& text) {
    return line(t, "response_item",
                "{\"type\":\"message\",\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"" +
                    text + "\"}]}");
}

} // namespace CodexFixture
