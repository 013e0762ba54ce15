/*
 * Builds the JSON text that the reader tests feed in: one registry record per call, or one
 * transcript line per call. The transcript helpers end with a newline, so a test makes a whole
 * transcript by adding their results together. Times, apart from the reset time of limitLine, are
 * given as seconds after the test epoch and turned into the form the field needs. Strings are
 * pasted in unescaped, so a caller has to escape quotes and backslashes itself.
 */
#pragma once

// Claude Code's own files, compact as Claude Code writes them.

#include <cstdio>
#include <string>

#include "AgentMonitor/Readers/tests/AgentTestSupport.h"

namespace ClaudeFixture {

// "Thu Jan 1 HH:MM:SS 2026" for a start `seconds` after the test epoch (same day).
inline std::string procStart(double seconds) {
    // The fraction is cut off: 3725.9 gives 01:02:05. Hours don't wrap, so 86400 would print
    // 24:00:00 on the same date.
    const long long s = static_cast<long long>(seconds);
    char buf[64];
    std::snprintf(buf, sizeof buf, "Thu Jan 1 %02lld:%02lld:%02lld 2026", s / 3600, (s / 60) % 60, s % 60);
    return buf;
}

inline std::string msAt(double seconds) {
    return std::to_string(static_cast<long long>((ReaderTest::kEpochUnix + seconds) * 1000));
}

// A registry record; `extra` is appended inside the object.
inline std::string registry(int pid, const std::string& sessionId, const std::string& status, double updatedAt,
                            double startedAt, const std::string& extra = "") {
    // An empty status leaves the key out altogether; extra has to begin with a comma.
    std::string s = "{\"pid\":" + std::to_string(pid) + ",\"sessionId\":\"" + sessionId + "\"";
    if (!status.empty()) s += ",\"status\":\"" + status + "\"";
    s += ",\"statusUpdatedAt\":" + msAt(updatedAt) + ",\"procStart\":\"" + procStart(startedAt) +
         "\",\"version\":\"2.1.3\",\"cwd\":\"/work/app\",\"entrypoint\":\"cli\"" + extra + "}";
    return s;
}

inline std::string assistant(double t, const std::string& stopReason, const std::string& content = "[]") {
    return "{\"type\":\"assistant\",\"timestamp\":\"" + ReaderTest::iso(t) + "\",\"message\":{\"content\":" + content +
           ",\"stop_reason\":\"" + stopReason + "\"}}\n";
}
inline std::string toolUse(double t, const std::string& id, const std::string& name) {
    // The text block comes first, so a reader can't count on the call being the first content
    // entry.
    return assistant(t, "tool_use",
                     "[{\"type\":\"text\",\"text\":\"on it\"},{\"type\":\"tool_use\",\"id\":\"" + id + "\",\"name\":\"" +
                         name + "\",\"input\":{}}]");
}
inline std::string toolResult(const std::string& id) {
    // The line carries no timestamp, so a reader has to date the end of the call by other means.
    return "{\"type\":\"user\",\"message\":{\"content\":[{\"tool_use_id\":\"" + id +
           "\",\"type\":\"tool_result\",\"content\":\"done\"}]}}\n";
}
inline std::string userPrompt(const std::string& text) {
    return "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"" + text + "\"}]}}\n";
}
inline std::string interrupt() {
    return "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"[Request interrupted by "
           "user]\"}]}}\n";
}
inline std::string aiTitle(const std::string& title) {
    return "{\"type\":\"ai-title\",\"aiTitle\":\"" + title + "\"}\n";
}
inline std::string limitLine(double t, double resetsUnix, const std::string& type = "five_hour") {
    // resetsAt is in whole Unix seconds, unlike the milliseconds msAt writes.
    return "{\"type\":\"assistant\",\"error\":\"rate_limit\",\"timestamp\":\"" + ReaderTest::iso(t) +
           "\",\"quotaLimits\":{\"resetsAt\":" + std::to_string(static_cast<long long>(resetsUnix)) +
           ",\"status\":\"rejected\",\"rateLimitType\":\"" + type + "\"},\"message\":{\"content\":[]}}\n";
}

} // namespace ClaudeFixture
