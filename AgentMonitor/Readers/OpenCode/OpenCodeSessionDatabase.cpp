/*
 * Lists recent sessions with their latest message from an SQLite database, over one connection
 * that lasts for a single call. run() drives each statement, sessionRow() and latestMessage() turn
 * columns into structs by position, and read() joins the parts. The session and message tables are
 * queried first, then session_v2 and session_message when session_v2 exists, and rows are appended
 * in that order. Session rows are collected in full before their messages are looked up, so one
 * statement is open at a time.
 */
#include "AgentMonitor/Readers/OpenCode/OpenCodeSessionDatabase.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"

#include <functional>

#include <sqlite3.h>

namespace OpenCodeSessionDatabase {

namespace {

// sessionRow() reads these columns by position, so this list and the one in kSessionsV2 must keep
// the same order. The cutoff is inclusive.
constexpr const char* kSessions =
    "SELECT id, parent_id, directory, title, version, time_updated FROM session\n"
    "WHERE time_updated >= ?1 AND time_archived IS NULL";
// The id settles ties between messages created in the same millisecond. latestMessage() reads the
// five columns by position, as it does for kMessageV2.
constexpr const char* kMessage =
    "SELECT json_extract(data, '$.role'), time_created, json_extract(data, '$.time.completed'),\n"
    "       json_extract(data, '$.finish'), json_extract(data, '$.error.name')\n"
    "FROM message WHERE session_id = ?1 ORDER BY time_created DESC, id DESC LIMIT 1";
constexpr const char* kHasSessionV2 =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'session_v2'";
constexpr const char* kSessionsV2 =
    "SELECT id, parent_id, directory, title, version, time_updated FROM session_v2\n"
    "WHERE time_updated >= ?1 AND time_archived IS NULL";
// Added to the WHERE clause of kSessionsV2 so that a session held in both tables is reported once,
// from the first. The subquery names the session table, so the statement could not be prepared
// where that table is absent.
constexpr const char* kSessionsV2NotInFirst = " AND id NOT IN (SELECT id FROM session)";
// An error gets its name from $.error.name, then from $.error.type; an error object with neither
// still yields 'error', so latestMessage() sets errorName and the message counts as failed.
constexpr const char* kMessageV2 =
    "SELECT type, time_created, json_extract(data, '$.time.completed'), json_extract(data, '$.finish'),\n"
    "       coalesce(json_extract(data, '$.error.name'), json_extract(data, '$.error.type'),\n"
    "                CASE WHEN json_type(data, '$.error') = 'object' THEN 'error' END)\n"
    "FROM session_message WHERE session_id = ?1 AND type IN ('user', 'assistant')\n"
    "ORDER BY seq DESC LIMIT 1";

std::optional<std::string> textColumn(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    if (!text) return std::nullopt;
    // The length is asked for after the text, because sqlite3_column_text() may convert the value
    // and the count must describe the converted form.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

// The value for ?1: callers set one of the two, or neither for a statement without parameters.
struct Parameter {
    std::optional<double> number;
    std::optional<std::string> text;
};

// Prepares, binds ?1, steps while rows come and finalises. False when the
// statement cannot be prepared; rows read before a busy or error step stand.
bool run(sqlite3* db, const std::string& sql, const Parameter& parameter,
         const std::function<void(sqlite3_stmt*)>& onRow) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    if (parameter.number) sqlite3_bind_double(st, 1, *parameter.number);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on the
    // lifetime of the caller's string.
    if (parameter.text) sqlite3_bind_text(st, 1, parameter.text->c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) onRow(st);
    sqlite3_finalize(st);
    return true;
}

OpenCodeSessionRow sessionRow(sqlite3_stmt* st) {
    OpenCodeSessionRow row;
    // A NULL id becomes an empty string, which read() uses to drop the row.
    row.id = textColumn(st, 0).value_or("");
    row.parentId = textColumn(st, 1);
    row.directory = textColumn(st, 2);
    row.title = textColumn(st, 3);
    row.version = textColumn(st, 4);
    row.updatedMs = sqlite3_column_double(st, 5);
    return row;
}

// The latest message of a session; the outer optional is empty when the
// statement cannot be prepared.
std::optional<std::optional<OpenCodeMessage>> latestMessage(sqlite3* db, const char* sql, const std::string& id) {
    std::optional<OpenCodeMessage> message;
    bool prepared = run(db, sql, Parameter{std::nullopt, id}, [&](sqlite3_stmt* st) {
        if (message) return;
        OpenCodeMessage m;
        m.role = textColumn(st, 0);
        m.createdMs = sqlite3_column_double(st, 1);
        // sqlite3_column_double() gives 0 for NULL, so the type check is what keeps "not
        // completed" apart from a time of 0.
        if (sqlite3_column_type(st, 2) != SQLITE_NULL) m.completedMs = sqlite3_column_double(st, 2);
        m.finish = textColumn(st, 3);
        m.errorName = textColumn(st, 4);
        message = m;
    });
    if (!prepared) return std::nullopt;
    return message;
}

// Closes the handle on each return path of read(). That includes a failed open, which can still
// leave a handle to release; closing a null one does nothing.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

} // namespace

std::optional<OpenCodeSessionRead> read(const std::string& databasePath, double updatedSinceMs) {
    // An absolute path can never be taken for a "file:" URI, and the existence
    // check keeps the read-only open from creating anything.
    if (!ReaderFiles::isAbsolutePath(databasePath)) return std::nullopt;
    auto status = ReaderFiles::statPath(databasePath);
    if (!status || !status->isRegular) return std::nullopt;

    Connection connection;
    if (sqlite3_open_v2(databasePath.c_str(), &connection.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return std::nullopt;
    sqlite3 * db = connection.db;
    sqlite3_busy_timeout(db, 100);

    OpenCodeSessionRead result;
    std::vector<OpenCodeSessionRow> first;
    const bool firstPresent = run(db, kSessions, Parameter{updatedSinceMs, std::nullopt}, [&](sqlite3_stmt* st) {
        OpenCodeSessionRow row = sessionRow(st);
        if (!row.id.empty()) first.push_back(std::move(row));
    });
    for (auto& row : first) {
        auto message = latestMessage(db, kMessage, row.id);
        // A message query that cannot be prepared counts as "no message" here, whereas for the
        // second generation it sets sessionV2Failed.
        row.last = message ? *message : std::nullopt;
    }
    result.rows = std::move(first);

    std::int64_t v2Tables = 0;
    bool counted = false;
    run(db, kHasSessionV2, Parameter{}, [&](sqlite3_stmt* st) {
        if (counted) return;
        counted = true;
        v2Tables = sqlite3_column_int64(st, 0);
    });
    bool secondRead = false;
    if (counted && v2Tables >= 1) {
        std::string sql = kSessionsV2;
        if (firstPresent) sql += kSessionsV2NotInFirst;
        std::vector<OpenCodeSessionRow> second;
        const bool prepared = run(db, sql, Parameter{updatedSinceMs, std::nullopt}, [&](sqlite3_stmt* st) {
            OpenCodeSessionRow row = sessionRow(st);
            if (!row.id.empty()) second.push_back(std::move(row));
        });
        if (!prepared) {
            result.sessionV2Failed = true;
        } else {
            secondRead = true;
            for (auto& row : second) {
                auto message = latestMessage(db, kMessageV2, row.id);
                if (!message) {
                    // Rows appended before this point stay in the result, but the flag marks the
                    // second generation as incomplete.
                    result.sessionV2Failed = true;
                    secondRead = false;
                    break;
                }
                row.last = *message;
                result.rows.push_back(std::move(row));
            }
        }
    }

    // A readable first generation is enough for a result, even with sessionV2Failed set. Without
    // it, the second generation must have been read in full, or the caller gets none.
    if (firstPresent) return result;
    if (secondRead && !result.sessionV2Failed) return result;
    return std::nullopt;
}

} // namespace OpenCodeSessionDatabase
