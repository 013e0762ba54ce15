#pragma once

// The login accounting database (utmpx) of the simulated Mac. Readers use the
// system's own calls (setutxent, getutxent, endutxent) over the simulated
// Mac's file at the logical path /var/run/utmpx; the records keep the
// system's layout, so what is read is exactly what the system would hand out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct utmpx;

namespace LoginAccounting {

inline constexpr const char* databaseLogicalPath = "/var/run/utmpx";

// The file inside the simulated Mac.
std::filesystem::path databasePath();

// The most a database file may hold to be read (some ten thousand records).
inline constexpr std::uintmax_t databaseLimit = 4 * 1024 * 1024;

// Rewinds the database (pointing the system's reader at the simulated Mac's
// file first), reads the next record (none at the end or when the file is
// missing or unreadable, not a regular file, or larger than databaseLimit)
// and closes it. One reader at a time.
void setutxent();
struct utmpx* getutxent();
void endutxent();

// One record as the simulated Mac writes it.
struct Record {
    std::int16_t type = 7;  // USER_PROCESS
    std::int32_t pid = 0;
    std::string user;
    std::string line;  // terminal name, e.g. "ttys001"
    std::string host;  // raw bytes, cut at the field's 256 bytes (no NUL then)
    double loginTime = 0;
    bool operator==(const Record&) const = default;
};

// Replaces the whole database at once (written beside it and renamed into
// place, so a reader never sees half a file). False when it cannot be written.
bool writeDatabase(const std::vector<Record>& records);
// The raw bytes as the database file, for tests of damaged files.
bool writeDatabaseBytes(const std::string& bytes);

}  // namespace LoginAccounting
