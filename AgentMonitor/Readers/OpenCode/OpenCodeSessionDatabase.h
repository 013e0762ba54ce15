#pragma once

#include <optional>
#include <string>
#include <vector>

// The latest user or assistant message of an OpenCode session.
struct OpenCodeMessage {
    std::optional<std::string> role;
    double createdMs = 0;
    std::optional<double> completedMs;
    std::optional<std::string> finish;
    std::optional<std::string> errorName;

    bool operator==(const OpenCodeMessage&) const = default;
};

// One OpenCode session as read from its database. Times are milliseconds
// since 1970, as OpenCode stores them.
struct OpenCodeSessionRow {
    std::string id;
    std::optional<std::string> parentId;
    std::optional<std::string> directory;
    std::optional<std::string> title;
    std::optional<std::string> version;
    double updatedMs = 0;
    std::optional<OpenCodeMessage> last;

    bool operator==(const OpenCodeSessionRow&) const = default;
};

// What one read of an `opencode.db` gives: the rows of the first table
// generation followed by those of the second, and whether the second
// generation exists but could not be queried.
struct OpenCodeSessionRead {
    std::vector<OpenCodeSessionRow> rows;
    bool sessionV2Failed = false;

    bool operator==(const OpenCodeSessionRead&) const = default;
};

namespace OpenCodeSessionDatabase {

// Opens the database read-only (never creating it, never as a URI, waiting at
// most 100 ms for a lock), reads the sessions updated at or after the cutoff
// with their latest message, and closes it. None when the database cannot be
// read at all. The path must be absolute.
std::optional<OpenCodeSessionRead> read(const std::string& databasePath, double updatedSinceMs);

} // namespace OpenCodeSessionDatabase
