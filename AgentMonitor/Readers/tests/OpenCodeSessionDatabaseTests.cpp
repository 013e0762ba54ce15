/*
 * Checks which sessions and last messages are read from an OpenCode database, and when the read
 * gives nothing at all. The tests fill files through a Fixture and call read with a cutoff in
 * milliseconds while the fixture's own connection stays open. An empty optional means that the
 * database could not be used. That is kept apart from a result with no rows, and from one flagged
 * sessionV2Failed, where the newer tables could not be read but the older ones could.
 */
#include "AgentMonitor/Readers/OpenCode/OpenCodeSessionDatabase.h"

#include "AgentMonitor/Readers/tests/OpenCodeFixtures.h"
#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sqlite3.h>

using ReaderTest::TempDir;

using OpenCodeFixture::Fixture;

TEST(OpenCodeSessionDatabase, OlderSchemaGivesSessionsWithTheirLatestMessage) {
    TempDir dir;
    const std::string path = dir / "opencode.db";
    Fixture db(path);
    db.firstGeneration();
    // With a cutoff of 1000, ses_old at 999 falls just short. m2 is inserted after m3 with the
    // same time, so taking the row inserted last would give tool-calls in place of stop.
    db.exec("INSERT INTO session VALUES ('ses_a', NULL, '/w/app', 'Fix login', '1.0.3', 5000, NULL),"
            "('ses_b', 'ses_a', '/w/app', 'Child session - x', NULL, 4000, NULL),"
            "('ses_old', NULL, '/w', 't', NULL, 999, NULL),"
            "('ses_arch', NULL, '/w', 't', NULL, 9000, 9100),"
            "('', NULL, '/w', 'no id', NULL, 9000, NULL);"
            "INSERT INTO message VALUES"
            "('m1', 'ses_a', 4500, '{\"role\":\"user\"}'),"
            "('m3', 'ses_a', 4800, '{\"role\":\"assistant\",\"time\":{\"completed\":4900},\"finish\":\"stop\"}'),"
            "('m2', 'ses_a', 4800, '{\"role\":\"assistant\",\"finish\":\"tool-calls\"}'),"
            "('m4', 'ses_b', 3000, '{\"role\":\"assistant\",\"time\":{\"completed\":0},"
            "\"error\":{\"name\":\"MessageAbortedError\"}}');");
    auto read = OpenCodeSessionDatabase::read(path, 1000);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->sessionV2Failed);
    ASSERT_EQ(read->rows.size(), 2u);  // the cutoff, the archived and the id-less rows are left out
    const auto& a = read->rows[0];
    EXPECT_EQ(a.id, "ses_a");
    EXPECT_EQ(a.version, "1.0.3");
    EXPECT_EQ(a.updatedMs, 5000);
    ASSERT_TRUE(a.last);
    // Equal creation times: the greater message id wins.
    EXPECT_EQ(a.last->role, "assistant");
    EXPECT_EQ(a.last->completedMs, 4900);
    EXPECT_EQ(a.last->finish, "stop");
    const auto& b = read->rows[1];
    EXPECT_EQ(b.parentId, "ses_a");
    EXPECT_EQ(b.version, std::nullopt);
    ASSERT_TRUE(b.last);
    EXPECT_EQ(b.last->completedMs, 0);  // a completion time of 0 is kept
    EXPECT_EQ(b.last->errorName, "MessageAbortedError");

    // The cutoff is inclusive.
    auto atCutoff = OpenCodeSessionDatabase::read(path, 5000);
    ASSERT_TRUE(atCutoff);
    ASSERT_EQ(atCutoff->rows.size(), 1u);
    EXPECT_EQ(atCutoff->rows[0].id, "ses_a");
}

TEST(OpenCodeSessionDatabase, NewerSchemaAndBothGenerations) {
    TempDir dir;
    {
        const std::string path = dir / "v2.db";
        Fixture db(path);
        db.secondGeneration();
        // The rows go in out of seq order, and the tool row has the highest seq, 3. It must be
        // passed over, which leaves x1 with seq 2 as the last message.
        db.exec("INSERT INTO session_v2 VALUES ('ses_n', NULL, '/w', 'New', '2.0', 7000, NULL);"
                "INSERT INTO session_message VALUES"
                "('x1', 'ses_n', 'assistant', 2, 6000, '{\"error\":{\"message\":\"boom\"}}'),"
                "('x2', 'ses_n', 'tool', 3, 6100, '{}'),"
                "('x0', 'ses_n', 'user', 1, 5000, '{}');");
        auto read = OpenCodeSessionDatabase::read(path, 0);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->rows.size(), 1u);
        ASSERT_TRUE(read->rows[0].last);
        // The greatest seq among user and assistant messages; an error object
        // without name or type reads as "error".
        EXPECT_EQ(read->rows[0].last->role, "assistant");
        EXPECT_EQ(read->rows[0].last->errorName, "error");
        EXPECT_EQ(read->rows[0].last->completedMs, std::nullopt);
    }
    {
        const std::string path = dir / "both.db";
        Fixture db(path);
        db.firstGeneration();
        db.secondGeneration();
        // ses_1 is in both session tables and has no message, so its last stays empty; ses_2
        // exists only in the newer table. An error with a type but no name takes the type, here
        // rate.
        db.exec("INSERT INTO session VALUES ('ses_1', NULL, '/w', 'old', NULL, 5000, NULL);"
                "INSERT INTO session_v2 VALUES ('ses_1', NULL, '/w', 'dup', NULL, 5000, NULL),"
                "('ses_2', NULL, '/w', 'new', NULL, 5000, NULL);"
                "INSERT INTO session_message VALUES ('y', 'ses_2', 'assistant', 1, 1, "
                "'{\"error\":{\"type\":\"rate\"}}');");
        auto read = OpenCodeSessionDatabase::read(path, 0);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->rows.size(), 2u);
        EXPECT_EQ(read->rows[0].title, "old");  // a session in both tables comes from the first
        EXPECT_EQ(read->rows[0].last, std::nullopt);
        EXPECT_EQ(read->rows[1].id, "ses_2");
        EXPECT_EQ(read->rows[1].last->errorName, "rate");
    }
}

TEST(OpenCodeSessionDatabase, BrokenSecondGeneration) {
    TempDir dir;
    struct Case {
        const char* name;
        bool withFirst;
        bool v2RowSinceCutoff;
        bool expectResult;
        bool expectFailed;
    };
    // The missing message table matters only once session_v2 has a row at or after the cutoff of
    // 1000. A row at 5000 makes the newer half fail: with the older tables present there is still
    // a result, but flagged; without them there is none. A row at 10 needs no messages, so the
    // result is unflagged and empty.
    const Case cases[] = {
        {"first present, v2 without messages", true, true, true, true},
        {"v2 only, without messages", false, true, false, false},
        {"v2 without rows since the cutoff", false, false, true, false},
    };
    for (const auto& c : cases) {
        const std::string path = dir / (std::string(c.name) + ".db");
        Fixture db(path);
        if (c.withFirst) db.firstGeneration();
        db.secondGeneration(/*withMessages=*/false);
        db.exec(std::string("INSERT INTO session_v2 VALUES ('s', NULL, '/w', 't', NULL, ") +
                (c.v2RowSinceCutoff ? "5000" : "10") + ", NULL);");
        auto read = OpenCodeSessionDatabase::read(path, 1000);
        EXPECT_EQ(read.has_value(), c.expectResult) << c.name;
        if (read) {
            EXPECT_EQ(read->sessionV2Failed, c.expectFailed) << c.name;
            EXPECT_TRUE(read->rows.empty()) << c.name;
        }
    }
}

TEST(OpenCodeSessionDatabase, UnreadableDatabasesGiveNothingAndCreateNothing) {
    TempDir dir;
    // Opening a missing file with SQLite's defaults would create it, so the disk is checked after
    // the call as well.
    EXPECT_FALSE(OpenCodeSessionDatabase::read(dir / "opencode.db", 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "opencode.db"));

    // Relative paths and URIs are refused before SQLite sees them.
    EXPECT_FALSE(OpenCodeSessionDatabase::read("opencode.db", 0));
    // Taken as a URI, mode=rwc would ask SQLite to create the file.
    EXPECT_FALSE(OpenCodeSessionDatabase::read("file:" + (dir / "opencode.db") + "?mode=rwc", 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "opencode.db"));

    // Not a database; no session table of either generation.
    ReaderTest::writeFile(dir / "junk.db", "this is not sqlite");
    EXPECT_FALSE(OpenCodeSessionDatabase::read(dir / "junk.db", 0));
    // This one is a valid database; it is the lack of both session tables that leaves nothing to
    // read.
    Fixture empty(dir / "empty.db");
    empty.exec("CREATE TABLE unrelated (x);");
    EXPECT_FALSE(OpenCodeSessionDatabase::read(dir / "empty.db", 0));
}

TEST(OpenCodeSessionDatabase, LockedDatabaseReadsAsUnreadableWithinTheTimeout) {
    TempDir dir;
    const std::string path = dir / "opencode.db";
    Fixture writer(path);
    writer.firstGeneration();
    writer.exec("INSERT INTO session VALUES ('ses_a', NULL, '/w', 't', NULL, 5000, NULL);");
    // Shows first that the file can be read, so that the failure below is down to the lock.
    ASSERT_TRUE(OpenCodeSessionDatabase::read(path, 0));

    // Outside write-ahead mode an exclusive transaction shuts out other connections, readers
    // included. The read has to give up in under 2 seconds, and the new title is seen only after
    // the commit.
    writer.exec("BEGIN EXCLUSIVE; UPDATE session SET title = 'u';");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(OpenCodeSessionDatabase::read(path, 0));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(2));
    writer.exec("COMMIT;");
    auto after = OpenCodeSessionDatabase::read(path, 0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->rows.at(0).title, "u");
}

TEST(OpenCodeSessionDatabase, WriteAheadLogDatabaseWithALiveWriter) {
    TempDir dir;
    const std::string path = dir / "opencode.db";
    Fixture writer(path);
    // The mode is stored in the file, so the reader's connection uses the log too. The writer must
    // stay open during the read: when the last connection closes, SQLite normally moves the log
    // into the database and deletes it.
    writer.exec("PRAGMA journal_mode=WAL;");
    writer.firstGeneration();
    // Rows still only in the log are seen by the read-only reader.
    writer.exec("INSERT INTO session VALUES ('ses_w', NULL, '/w', 'in the log', NULL, 5000, NULL);");
    auto read = OpenCodeSessionDatabase::read(path, 0);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->rows[0].title, "in the log");
}
