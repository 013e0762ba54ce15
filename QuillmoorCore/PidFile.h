#pragma once

// The application's pid file, "quillmoor.pid" in the application-support
// folder: the pid in decimal, a line feed, the executable path (no trailing
// line feed), replaced atomically. A file that outlives its process marks an
// unclean exit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct PidFileRecord {
    std::int32_t pid = 0;         // 1 or more in a parsed record
    std::string executablePath;   // may be empty
    bool operator==(const PidFileRecord&) const = default;
};

namespace PidFile {

std::filesystem::path url();
// A pid and one executable path: a larger file is not ours.
inline constexpr std::size_t maximumSize = 65'536;
// Whether the record is now in place (false on a full disk, for one; errno
// tells why).
[[nodiscard]] bool write(std::int32_t pid, std::string_view executablePath);
// Nothing when the file is absent, unreadable, not UTF-8 or does not parse.
std::optional<PidFileRecord> read();
std::optional<PidFileRecord> parse(std::string_view text);
// A missing file is fine.
void remove();
// Whether the recorded process exists and runs the application's
// executable: the kernel's path for the pid equals the recorded one
// (canonically equivalent Unicode counts), or, with no recorded path, ends
// with "/Quillmoor". A process whose executable was replaced on disk while it
// runs is still that executable (Linux reports its path with " (deleted)").
bool isLiveQuillmoor(const PidFileRecord& record);

}  // namespace PidFile
