/*
 * Builds SQLite files for the OpenCode reader tests, with the tables of either schema generation
 * or of both in one file. The connection stays open until the fixture is destroyed, so a test can
 * hold a lock or keep a write-ahead log alive while the reader opens the same file.
 */
#pragma once

// OpenCode databases laid out the way OpenCode lays out its tables.

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace OpenCodeFixture {

// A database written the way OpenCode lays its tables out.
class Fixture {
public:
    explicit Fixture(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~Fixture() { sqlite3_close(db_); }
    // Takes several statements in one string. ASSERT_EQ needs a function returning void, and a
    // failure ends exec, not the calling test.
    void exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }
    void firstGeneration() {
        exec("CREATE TABLE session (id TEXT, parent_id TEXT, directory TEXT, title TEXT, version TEXT, "
             "time_updated INTEGER, time_archived INTEGER);"
             "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT);");
    }
    void secondGeneration(bool withMessages = true) {
        exec("CREATE TABLE session_v2 (id TEXT, parent_id TEXT, directory TEXT, title TEXT, version TEXT, "
             "time_updated INTEGER, time_archived INTEGER);");
        if (withMessages)
            exec("CREATE TABLE session_message (id TEXT, session_id TEXT, type TEXT, seq INTEGER, "
                 "time_created INTEGER, data TEXT);");
    }
    sqlite3* db() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace OpenCodeFixture
