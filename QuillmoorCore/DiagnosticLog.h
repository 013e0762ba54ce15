#pragma once

// The one append-only text log of the application and the watchdog:
// "diagnostics.log" in the application-support folder, one line per entry,
// "[YYYY-MM-DDThh:mm:ss.sssZ] message\n", each entry also sent to the unified
// log (subsystem "com.orvane.quillmoor", category "diagnostics"). Safe from
// any thread and across processes: a serial queue inside each process and an
// exclusive lock on "diagnostics.lock" across them. Past 262,144 bytes the log
// becomes "diagnostics.1.log" (replacing the older one) before the next line.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace Time {
struct Date;
}

namespace DiagnosticLog {

inline constexpr std::uintmax_t rotationLimit = 262'144;

std::filesystem::path logFile();
std::filesystem::path rotatedFile();
std::filesystem::path lockFile();

// Writes one entry; returns once the line is handed to the file system or
// dropped. Never fails. Not to be called from work on the log's own queue.
void log(std::string_view message);

// The last `maxBytes` bytes of the kept log (rotated file first), starting at
// a whole line when the cut fell inside the text; invalid UTF-8 comes back as
// U+FFFD. "(no log file)" when there is nothing. Takes no file lock.
std::string recentTail(std::ptrdiff_t maxBytes);

// The file line for a message at a time stamp, and at a date (the one the
// writer uses; exposed for tests).
std::string line(std::string_view timestamp, std::string_view message);
std::string line(Time::Date date, std::string_view message);

}  // namespace DiagnosticLog
