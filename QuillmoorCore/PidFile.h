#pragma once

// The application's pid file, "quillmoor.pid" in the application-support
// folder: the pid in decimal, then (after one space) the process's start
// time in clock ticks after boot, a line feed, the executable path (no
// trailing line feed), replaced atomically. A file that outlives its
// process marks an unclean exit. A file from an older version holds no
// start time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct PidFileRecord {
    std::int32_t pid = 0;         // 1 or more in a parsed record
    std::string executablePath;   // may be empty
    // As the process itself read it; none in a file of an older version.
    std::optional<std::uint64_t> startTime;
    bool operator==(const PidFileRecord&) const = default;
};

namespace PidFile {

std::filesystem::path url();
// A pid and one executable path: a larger file is not ours.
inline constexpr std::size_t maximumSize = 65'536;
// Whether the record is now in place (false on a full disk, for one; errno
// tells why).
[[nodiscard]] bool write(std::int32_t pid, std::string_view executablePath,
                         std::optional<std::uint64_t> startTime = std::nullopt);
// The record of the calling process: its pid and its own start time.
[[nodiscard]] bool writeOwn(std::string_view executablePath);
// Nothing when the file is absent, unreadable, not UTF-8 or does not parse.
std::optional<PidFileRecord> read();
std::optional<PidFileRecord> parse(std::string_view text);
// A missing file is fine.
void remove();
// Whether the recorded process still runs the application, decided from
// what any process of the user may read, since a signed program hides its
// executable link from them: the start time the process recorded equals the
// one the kernel reports for the pid now, and its command name is that of
// the recorded executable ("Quillmoor" with no recorded path), which tells a
// file left from an earlier boot from a process that happens to match.
// A record without a start time (an older version's file) is judged by the
// kernel's path for the pid where it may be read (canonically equivalent
// Unicode counts; an executable replaced on disk while it runs is still
// that executable), else by the command name alone.
bool isLiveQuillmoor(const PidFileRecord& record);

}  // namespace PidFile
