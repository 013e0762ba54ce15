/*
 * Runs the title lookup against real SQLite databases, a JSON Lines index and desktop JSON files
 * laid out under a temporary home. A test writes its sources, calls apply with a list of threads
 * and an invented time, then checks the titles that apply put into those threads. Sources are
 * reread only when a refresh is due, so the times passed to apply matter as much as the file
 * contents. The later tests use damaged, locked or unusual sources, which must yield fewer titles
 * without an error or a long wait.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>

#include "AgentMonitor/Titles/AgentTitles.h"
#include "AgentMonitor/tests/TempHome.h"

namespace {

// Opens and closes its own connection, so the rows are in the file and no lock is left when the
// code under test reads it. SQLite creates a missing file but not a missing folder, so the folder
// must exist first. The return type is void because gtest's ASSERT macros need that.
void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

struct TitlesFixture : ::testing::Test {
    TempHome home;
    // Must stay below home, since members are initialised in declaration order and the paths come
    // from it. The final 5 is the refresh interval, in the same unit as the time given to apply.
    AgentTitles titles{{home / ".t3/userdata/statev2.sqlite", home / "Library/Application Support/Claude/claude-code-sessions"}, 5};

    // IF NOT EXISTS lets repeated calls in one test add rows to the same database.
    void t3(const std::string& rows) {
        home.mkdir(".t3/userdata");
        exec(home / ".t3/userdata/statev2.sqlite",
             "CREATE TABLE IF NOT EXISTS orchestration_v2_projection_provider_threads(thread_id TEXT, payload_json TEXT);"
             "CREATE TABLE IF NOT EXISTS orchestration_v2_projection_threads(thread_id TEXT, title TEXT, deleted_at TEXT);" +
                 rows);
    }
    // The two rows share thread_id: one holds the native id inside its JSON, the other the title.
    // The native id is what gets matched with a thread's session. Arguments are pasted into the
    // SQL, so they must not contain quotes.
    void t3Thread(const std::string& id, const std::string& native, const std::string& title, bool deleted = false) {
        t3("INSERT INTO orchestration_v2_projection_provider_threads VALUES('" + id +
           "', '{\"nativeThreadRef\":{\"nativeId\":\"" + native + "\"}}');"
           "INSERT INTO orchestration_v2_projection_threads VALUES('" + id + "', '" + title + "', " +
           (deleted ? "'2025-01-01'" : "NULL") + ");");
    }
    void desktop(const std::string& rel, const std::string& json) {
        home.write("Library/Application Support/Claude/claude-code-sessions/" + rel, json);
    }
};

// For Codex threads the scope is the path of the Codex home whose index and state database are
// consulted.
AgentThread make(AgentProvider p, std::string session, std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> generated = std::nullopt, std::optional<std::string> scope = std::nullopt) {
    AgentThread t(p, std::move(session), std::nullopt, std::nullopt, AgentActivity::running(), 0, false, false);
    t.title = std::move(title);
    t.generatedTitle = std::move(generated);
    t.accountScope = std::move(scope);
    return t;
}

TEST_F(TitlesFixture, ClaudeTitlePrecedence) {
    t3Thread("t1", "s-t3", "From t3");
    t3Thread("t2", "s-gone", "Deleted", true);
    // Shares its session with a t3 row, so the two sources compete for one thread.
    desktop("a/b/local_1.json", R"({"cliSessionId":"s-t3","title":"Desktop loses to t3"})");
    // The \n is a JSON escape that decodes to a real line break; the expected title shows that
    // space at both ends is trimmed.
    desktop("a/b/local_2.json", R"({"cliSessionId":"s-desk","title":"  From desktop \n"})");
    desktop("a/b/local_3.json", R"({"cliSessionId":7,"title":"Numeric id"})");
    desktop("a/b/other.json", R"({"cliSessionId":"s-other","title":"Not a session file"})");
    // Lies one folder higher than the accepted files. The s-top thread has only blank titles of
    // its own, so this one would show if the file were read.
    desktop("a/local_top.json", R"({"cliSessionId":"s-top","title":"Wrong depth"})");
    std::vector<AgentThread> threads{
        make(AgentProvider::claude, "s-t3", std::string("Chosen")),
        make(AgentProvider::claude, "s-t3"),
        make(AgentProvider::claude, "s-desk"),
        make(AgentProvider::claude, "s-gone", std::nullopt, std::string("Generated")),
        make(AgentProvider::claude, "s-top", std::string(" \n "), std::string("\t")),
        make(AgentProvider::grok, "s-desk"),
        make(AgentProvider::opencode, "s-t3"),
    };
    titles.apply(threads, 100);
    // A thread's own title beats the t3 title for the same session.
    EXPECT_EQ(threads[0].title, "Chosen");
    EXPECT_EQ(threads[1].title, "From t3");
    EXPECT_EQ(threads[2].title, "From desktop");
    // The t3 row for s-gone has a deletion date and is ignored, which leaves the generated title
    // as the fallback.
    EXPECT_EQ(threads[3].title, "Generated");
    EXPECT_EQ(threads[3].generatedTitle, "Generated");
    EXPECT_EQ(threads[4].title, std::nullopt);  // only blank candidates
    EXPECT_EQ(threads[5].title, std::nullopt);  // desktop titles are Claude Code's only
    // Titles from t3 are not tied to one provider, so an opencode thread gets one too.
    EXPECT_EQ(threads[6].title, "From t3");
}

TEST_F(TitlesFixture, CodexTitlesFromIndexAndStateDatabase) {
    const std::string codex = home / ".codex";
    // The id "a" occurs twice and the later line wins. The line that is not JSON is skipped
    // without losing the lines after it.
    home.write(".codex/session_index.jsonl",
               "{\"id\":\"a\",\"thread_name\":\"old\"}\n{\"id\":\"a\",\"thread_name\":\"Index name\"}\n"
               "not json\n{\"id\":\"b\",\"thread_name\":\"Index b\"}\n{\"id\":\"c\",\"thread_name\":\"Index c\"}\n");
    exec(codex + "/state_2.sqlite", "CREATE TABLE threads(id TEXT, name TEXT, title TEXT);"
                                    "INSERT INTO threads VALUES('b','From state 2','x');");
    // The file with the highest number is used. The comparison is numeric: as text, state_2 would
    // sort after state_10.
    exec(codex + "/state_10.sqlite", "CREATE TABLE threads(id TEXT, name TEXT, title TEXT);"
                                     "INSERT INTO threads VALUES('b','DB name','DB title b');"
                                     "INSERT INTO threads VALUES('c','','DB title c');"
                                     "INSERT INTO threads VALUES('d',NULL,'DB title d');"
                                     "INSERT INTO threads VALUES(NULL,'x','y');");
    // Has no number in its name, so it is not a candidate.
    home.write(".codex/state_x.sqlite", "");
    EXPECT_EQ(AgentTitles::codexStateDatabase(codex), codex + "/state_10.sqlite");
    t3Thread("t", "e", "t3 for e");
    std::vector<AgentThread> threads{
        make(AgentProvider::codex, "a", std::nullopt, std::nullopt, codex),
        make(AgentProvider::codex, "b", std::nullopt, std::nullopt, codex),
        make(AgentProvider::codex, "c", std::nullopt, std::nullopt, codex),
        make(AgentProvider::codex, "d", std::nullopt, std::string("Own generated"), codex),
        make(AgentProvider::codex, "d", std::nullopt, std::nullopt, codex),
        make(AgentProvider::codex, "e", std::nullopt, std::nullopt, codex),
    };
    titles.apply(threads, 100);
    EXPECT_EQ(threads[0].title, "Index name");
    // The name column of the database beats the index entry "Index b".
    EXPECT_EQ(threads[1].title, "DB name");
    EXPECT_EQ(threads[2].title, "Index c");  // an empty name does not override the index
    // The title column ranks lower than the name column: the thread's own generated title beats
    // "DB title d", which is used for the next thread because that one has none.
    EXPECT_EQ(threads[3].title, "Own generated");
    EXPECT_EQ(threads[4].title, "DB title d");
    // Thread e is in neither the index nor the state database, so t3 fills the gap.
    EXPECT_EQ(threads[5].title, "t3 for e");
}

TEST_F(TitlesFixture, RefreshesOnTheIntervalOrForANewCodexHome) {
    t3Thread("t", "s", "First");
    std::vector<AgentThread> threads{make(AgentProvider::claude, "s")};
    titles.apply(threads, 100);
    EXPECT_EQ(threads[0].title, "First");

    exec(home / ".t3/userdata/statev2.sqlite", "UPDATE orchestration_v2_projection_threads SET title='Second';");
    // Two quick writes could end up with the same modification time, so a clearly different one is
    // set.
    home.touch(".t3/userdata/statev2.sqlite", 2000000000);
    // The list is rebuilt because a title left by the previous apply would count as the thread's
    // own and win over any source.
    threads = {make(AgentProvider::claude, "s")};
    // Only 4 have passed since the refresh at 100, less than the interval of 5.
    titles.apply(threads, 104);
    EXPECT_EQ(threads[0].title, "First");  // not due yet

    // A Codex home seen for the first time forces a refresh at once.
    home.write("cx/session_index.jsonl", "{\"id\":\"k\",\"thread_name\":\"K\"}\n");
    threads = {make(AgentProvider::claude, "s"), make(AgentProvider::codex, "k", std::nullopt, std::nullopt, home / "cx")};
    // At 4.5 the interval still has not passed, so only the new Codex home can have caused this
    // refresh. It rereads the t3 database as well, hence "Second".
    titles.apply(threads, 104.5);
    EXPECT_EQ(threads[0].title, "Second");
    EXPECT_EQ(threads[1].title, "K");
    EXPECT_EQ(titles.codex().size(), 1u);

    // Deleting the database clears its titles at the next refresh; an empty
    // list still refreshes and forgets the Codex home.
    std::filesystem::remove(home / ".t3/userdata/statev2.sqlite");
    std::vector<AgentThread> none;
    // 5.5 have passed since the refresh at 104.5, so this one is due by time alone.
    titles.apply(none, 110);
    EXPECT_TRUE(titles.t3Titles().empty());
    EXPECT_TRUE(titles.codex().empty());
}

TEST_F(TitlesFixture, BrokenSourcesGiveFewerTitlesNeverAStall) {
    home.mkdir(".t3/userdata");
    home.write(".t3/userdata/statev2.sqlite", "this is not a database");
    // Valid JSON, but an array where an object is expected.
    desktop("a/b/local_1.json", "[1,2]");
    EXPECT_TRUE(AgentTitles::readT3Titles(home / ".t3/userdata/statev2.sqlite").empty());
    std::vector<AgentThread> threads{make(AgentProvider::claude, "s")};
    titles.apply(threads, 1);
    EXPECT_EQ(threads[0].title, std::nullopt);

    // A table missing, then a writer holding the lock beyond the busy time-out.
    const std::string db = home / "locked.sqlite";
    exec(db, "CREATE TABLE other(x);");
    EXPECT_TRUE(AgentTitles::readT3Titles(db).empty());
    exec(db, "CREATE TABLE orchestration_v2_projection_provider_threads(thread_id TEXT, payload_json TEXT);"
             "CREATE TABLE orchestration_v2_projection_threads(thread_id TEXT, title TEXT, deleted_at TEXT);");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    // With the default rollback journal an exclusive transaction also shuts out readers, so the
    // read below meets a locked database.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(AgentTitles::readT3Titles(db).empty());
    // The read may wait for the lock briefly but must then give up with an empty result.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    // Relative paths and URI names are never opened.
    int rows = 0;
    // The query needs no table and the file exists, so the callback would run once if this name
    // were opened.
    AgentTitles::queryTextPairs("file:" + db + "?mode=rw", "SELECT 'a','b'", [&](auto, auto) { ++rows; });
    AgentTitles::queryTextPairs("relative.sqlite", "SELECT 'a','b'", [&](auto, auto) { ++rows; });
    EXPECT_EQ(rows, 0);
    // Shows that the same query does give a row through a plain absolute path, so the zero above
    // came from the form of the names.
    AgentTitles::queryTextPairs(db, "SELECT 'a','b'", [&](auto, auto) { ++rows; });
    EXPECT_EQ(rows, 1);

    // A FIFO where a state database should be is skipped, not waited on.
    home.mkdir("cx");
    // Opening a FIFO for reading normally blocks until a writer appears, so code that opened it
    // would hang here.
    ASSERT_EQ(::mkfifo((home / "cx/state_1.sqlite").c_str(), 0600), 0);
    titles.refreshCodexTitles(home / "cx");
    // The home still gets an entry, since at() throws for a missing key; only its titles are
    // empty.
    EXPECT_TRUE(titles.codex().at(home / "cx").generated.empty());
}

TEST_F(TitlesFixture, ReadsWriteAheadLoggedDatabases) {
    home.mkdir(".t3/userdata");
    const std::string db = home / ".t3/userdata/statev2.sqlite";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    // Does not go through exec, because closing the last connection would move the log into the
    // main file and remove it.
    sqlite3_exec(writer,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE orchestration_v2_projection_provider_threads(thread_id TEXT, payload_json TEXT);"
                 "CREATE TABLE orchestration_v2_projection_threads(thread_id TEXT, title TEXT, deleted_at TEXT);"
                 "INSERT INTO orchestration_v2_projection_provider_threads VALUES('t','{\"nativeThreadRef\":{\"nativeId\":\"w\"}}');"
                 "INSERT INTO orchestration_v2_projection_threads VALUES('t','In the log',NULL);",
                 nullptr, nullptr, nullptr);
    // The writer stays open, so the rows live in the -wal file.
    auto t = AgentTitles::readT3Titles(db);
    // The key is the native id "w" from the JSON, not the row's thread id "t".
    EXPECT_EQ(t, (std::map<std::string, std::string>{{"w", "In the log"}}));
    sqlite3_close(writer);
}

}  // namespace
