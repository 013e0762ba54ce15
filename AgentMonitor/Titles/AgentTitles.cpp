/*
 * Collects titles from several outside sources into maps keyed by session id and picks one for
 * each thread. `apply` gathers the Codex homes in use, calls `refresh`, and only then looks titles
 * up. `refresh` is limited by an interval, and below that the sources are guarded by modification
 * times, so unchanged files are not read again. Sources that cannot be read yield no titles and
 * raise no error. The maps are plain members changed without locking, so calls on one object must
 * not overlap.
 */
#include "AgentMonitor/Titles/AgentTitles.h"

#include <sqlite3.h>

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"

namespace {

std::optional<double> modified(const std::string& path) { return ReaderFiles::modificationDate(path); }

// A read-only connection to another application's database, or none. Only
// absolute paths are accepted, so that no text can be taken for a URI.
sqlite3* openReadOnly(const std::string& path) {
    if (!ReaderFiles::isAbsolutePath(path)) return nullptr;
    // Only regular files: opening a FIFO planted under the name would block the scan.
    auto status = ReaderFiles::statPath(path);
    if (!status || !status->isRegular) return nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails, and it still has to be
        // closed. Closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // A locked database is retried for about 100 ms before the call gives up, which bounds the
    // wait for the other application.
    sqlite3_busy_timeout(db, 100);
    return db;
}

std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
    // Text is fetched before its size, because this call may convert the value and the size must
    // be that of the converted text. The pointer is valid only until the next step, hence the
    // copy.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text) return std::nullopt;
    const int bytes = sqlite3_column_bytes(statement, column);
    return Text::repairUtf8(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)));
}

}  // namespace

AgentTitles::AgentTitles(Sources sources, double refreshInterval)
    : sources_(std::move(sources)), refreshInterval_(refreshInterval) {}

std::string AgentTitles::trimmed(std::string_view text) { return Text::trimmed(text); }

void AgentTitles::apply(std::vector<AgentThread>& threads, double now) {
    std::set<std::string> homes;
    // The threads of one home mostly come together: a repeat is not looked up.
    const std::string* lastHome = nullptr;
    // Pointers to set elements stay valid while others are inserted, so lastHome can be kept.
    // `insert` returns the existing element for a home already seen.
    for (const auto& t : threads)
        if (t.provider == AgentProvider::codex && t.accountScope && !(lastHome && *lastHome == *t.accountScope))
            lastHome = &*homes.insert(*t.accountScope).first;
    refresh(now, homes);

    auto lookup = [](const std::map<std::string, std::string>& map, const std::string& key) -> const std::string* {
        if (map.empty()) return nullptr;
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    };
    for (auto& t : threads) {
        const CodexTitles* codex = nullptr;
        if (t.provider == AgentProvider::codex && t.accountScope)
            if (auto it = codex_.find(*t.accountScope); it != codex_.end()) codex = &it->second;
        // Views of the candidates: the thread's own title is only replaced when the choice differs from it.
        const std::string* own = t.title ? &*t.title : nullptr;
        // A name chosen in Codex ranks as the thread's own title, but is looked up only when the
        // thread has none.
        if (codex && !own) own = lookup(codex->chosen, t.sessionId);
        const std::string* app = lookup(t3Titles_, t.sessionId);
        // The t3 title goes first for any provider; the desktop title is a fallback for Claude
        // threads only.
        if (!app && t.provider == AgentProvider::claude) app = lookup(desktopTitles_, t.sessionId);
        const std::string* generated = t.generatedTitle ? &*t.generatedTitle : nullptr;
        if (codex && !generated) generated = lookup(codex->generated, t.sessionId);
        std::optional<std::string> chosen;
        bool keep = false;
        // The first candidate that is not blank after trimming wins: own, then app, then
        // generated.
        for (const std::string* candidate : {own, app, generated}) {
            if (!candidate) continue;
            const std::string_view trimmedTitle = Text::trimmedView(*candidate);
            if (trimmedTitle.empty()) continue;
            keep = t.title && *t.title == trimmedTitle;
            // The view may point into t.title itself, so it is copied before that title is
            // overwritten below.
            if (!keep) chosen.emplace(trimmedTitle);
            break;
        }
        // With no usable candidate `chosen` is empty, so a blank title is cleared to none.
        if (!keep) t.title = std::move(chosen);
    }
}

bool AgentTitles::hasCodexTitles(const std::set<std::string>& homes) const {
    for (const auto& h : homes)
        if (!codex_.contains(h)) return false;
    return true;
}

void AgentTitles::refresh(double now, const std::set<std::string>& codexHomes) {
    // A home not seen before breaks through the interval. With an interval of 10 and a check at
    // 100, a call at 105 returns here unless it brings a new home.
    if (checkedAt_ && now - *checkedAt_ < refreshInterval_ && hasCodexTitles(codexHomes)) return;
    checkedAt_ = now;

    // In write-ahead mode new commits land in the -wal file first, so the main file's time alone
    // could miss them. An absent file is recorded as none, so its appearance also counts as a
    // change.
    std::vector<std::optional<double>> stamp{modified(sources_.t3Database), modified(sources_.t3Database + "-wal")};
    if (stamp != t3Stamp_) {
        // The stamp was taken before reading, so a write during the read shows up as a difference
        // at the next refresh.
        t3Stamp_ = stamp;
        t3Titles_ = stamp[0] ? readT3Titles(sources_.t3Database) : std::map<std::string, std::string>{};
    }

    refreshDesktopTitles();

    // Homes no longer in use are dropped, and are read afresh if they come back.
    std::erase_if(codex_, [&codexHomes](const auto& entry) { return !codexHomes.contains(entry.first); });
    for (const auto& home : codexHomes) refreshCodexTitles(home);
}

std::map<std::string, std::string> AgentTitles::readT3Titles(const std::string& database) {
    std::map<std::string, std::string> out;
    // A row without a native id is skipped, since `queryTextPairs` passes on only pairs of
    // non-null texts. For a repeated id the last row wins.
    queryTextPairs(database,
                   "SELECT json_extract(p.payload_json, '$.nativeThreadRef.nativeId'), t.title\n"
                   "FROM orchestration_v2_projection_provider_threads p\n"
                   "JOIN orchestration_v2_projection_threads t ON t.thread_id = p.thread_id\n"
                   "WHERE t.deleted_at IS NULL",
                   [&out](std::string id, std::string title) { out.insert_or_assign(std::move(id), std::move(title)); });
    return out;
}

void AgentTitles::queryTextPairs(const std::string& database, const char* sql,
                                 const std::function<void(std::string, std::string)>& row) {
    sqlite3* db = openReadOnly(database);
    if (!db) return;
    sqlite3_stmt* statement = nullptr;
    // Also fails when a table or column does not exist in this database, which then counts as
    // having no rows.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return;
    }
    // An error or a busy database ends the loop just as the last row does; rows already handed
    // over stay.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        auto a = columnText(statement, 0), b = columnText(statement, 1);
        if (a && b) row(std::move(*a), std::move(*b));
    }
    // The statement must be finalized first, as SQLite refuses to close a connection that still
    // has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

void AgentTitles::refreshDesktopTitles() {
    const std::string& folder = sources_.claudeDesktopSessions;
    auto level1 = ReaderFiles::listDirectory(folder);
    if (!level1) {
        desktopFiles_.clear();
        desktopTitles_.clear();
        return;
    }
    // Built from scratch so that files which have disappeared fall out of the cache.
    std::map<std::string, DesktopFile> next;
    for (const auto& a : *level1) {
        auto level2 = ReaderFiles::listDirectory(folder + "/" + a);
        if (!level2) continue;
        for (const auto& b : *level2) {
            auto names = ReaderFiles::listDirectory(folder + "/" + a + "/" + b);
            if (!names) continue;
            for (const auto& name : *names) {
                if (!name.starts_with("local_") || !name.ends_with(".json")) continue;
                const std::string path = folder + "/" + a + "/" + b + "/" + name;
                auto time = modified(path);
                if (!time) continue;
                // The same modification time means the earlier result is reused without opening
                // the file.
                if (auto it = desktopFiles_.find(path); it != desktopFiles_.end() && it->second.modified == *time) {
                    next.emplace(path, it->second);
                    continue;
                }
                // Stored even if reading or decoding fails, so a broken file is not tried again
                // until its time changes.
                DesktopFile state{*time, std::nullopt, std::nullopt};
                if (auto bytes = ReaderFiles::readWholeFile(path, 16 * 1024 * 1024))
                    if (auto value = Json::decode(*bytes); value && value->is_object()) {
                        state.sessionId = Json::string(Json::member(*value, "cliSessionId"));
                        state.title = Json::string(Json::member(*value, "title"));
                    }
                next.emplace(path, std::move(state));
            }
        }
    }
    desktopFiles_ = std::move(next);
    desktopTitles_.clear();
    // Files are visited in path order, so if two name the same session the later path wins.
    for (const auto& [path, state] : desktopFiles_)
        if (state.sessionId && state.title) desktopTitles_.insert_or_assign(*state.sessionId, *state.title);
}

std::optional<std::string> AgentTitles::codexStateDatabase(const std::string& home) {
    auto names = ReaderFiles::listDirectory(home);
    if (!names) return std::nullopt;
    std::optional<std::string> best;
    long long bestNumber = 0;
    for (const auto& name : *names) {
        // 13 is the length of "state_" plus ".sqlite", so at least one character must stand
        // between them. "state_12.sqlite" has 15 and leaves "12".
        if (!name.starts_with("state_") || !name.ends_with(".sqlite") || name.size() <= 13) continue;
        long long number = 0;
        if (!Text::parseInt64(std::string_view(name).substr(6, name.size() - 13), number)) continue;
        // Compared as numbers, so 10 beats 9, which an ordering by name would reverse.
        if (!best || number > bestNumber) {
            best = name;
            bestNumber = number;
        }
    }
    if (!best) return std::nullopt;
    return home + "/" + *best;
}

std::map<std::string, std::string> AgentTitles::readSessionIndex(const std::string& path) {
    std::map<std::string, std::string> out;
    auto bytes = ReaderFiles::readWholeFile(path);
    if (!bytes) return out;
    for (auto piece : splitBytes(*bytes, '\n')) {
        auto value = Json::decode(piece);
        // Each line is decoded on its own, so a damaged or half-written one costs only itself.
        // Later lines replace earlier ones with the same id.
        if (!value || !value->is_object()) continue;
        auto id = Json::string(Json::member(*value, "id"));
        auto name = Json::string(Json::member(*value, "thread_name"));
        if (id && name) out.insert_or_assign(std::move(*id), std::move(*name));
    }
    return out;
}

void AgentTitles::refreshCodexTitles(const std::string& home) {
    const auto database = codexStateDatabase(home);
    // Holds one entry without a database and three with one, so a database appearing or going away
    // always changes the stamp.
    std::vector<std::optional<double>> stamp{modified(home + "/session_index.jsonl")};
    if (database) {
        stamp.push_back(modified(*database));
        stamp.push_back(modified(*database + "-wal"));
    }
    if (auto it = codex_.find(home); it != codex_.end() && it->second.stamp == stamp) return;
    CodexTitles titles;
    titles.stamp = stamp;
    // The index is read first, so a name from the database replaces the one found here.
    titles.chosen = readSessionIndex(home + "/session_index.jsonl");
    if (database) {
        if (sqlite3* db = openReadOnly(*database)) {
            sqlite3_stmt* statement = nullptr;
            // Databases made before the chosen name existed have no name column.
            if (sqlite3_prepare_v2(db, "SELECT id, name, title FROM threads", -1, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                statement = nullptr;
                // NULL stands in for the name, which keeps the column numbers the same for the
                // loop below. If this fails too, the statement stays null and the loop is skipped.
                sqlite3_prepare_v2(db, "SELECT id, NULL, title FROM threads", -1, &statement, nullptr);
            }
            if (statement) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    auto id = columnText(statement, 0);
                    if (!id) continue;
                    // An empty name is ignored and leaves the one from the index in place.
                    if (auto name = columnText(statement, 1); name && !name->empty()) titles.chosen.insert_or_assign(*id, *name);
                    if (auto title = columnText(statement, 2); title && !title->empty())
                        titles.generated.insert_or_assign(*id, *title);
                }
            }
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }
    }
    // Stored even when no titles were found, so that `hasCodexTitles` accepts this home and the
    // stamp spares the next read.
    codex_.insert_or_assign(home, std::move(titles));
}
