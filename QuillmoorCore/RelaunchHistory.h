#pragma once

// The watchdog's memory of its recent relaunches and the rule that stops a
// crash loop: at most `maxRelaunches` relaunches in any `window` seconds.

#include "Platform/Time/Clock.h"

#include <filesystem>
#include <vector>

struct CrashLoopGuard {
    int maxRelaunches = 3;
    double window = 300.0;
    std::vector<Time::Date> history;  // oldest first, as appended

    // Entries later than `now` count as now; entries at least `window` old
    // are dropped; then a relaunch is permitted (and `now` appended) while
    // fewer than `maxRelaunches` remain. The caller saves `history` after a
    // permitted relaunch.
    bool permitRelaunch(Time::Date now);
};

// "relaunch-history" in the application-support folder: one time per line in
// seconds since 1970 ("1700000000.0"), no line feed after the last.
namespace RelaunchHistoryStore {

std::filesystem::path defaultURL();
// The stored times in file order; blank lines and lines that are not a
// finite decimal number are skipped; a missing or unreadable file gives none.
std::vector<Time::Date> load(const std::filesystem::path& url);
// Replaces the file atomically; a failure is logged and otherwise ignored.
void save(const std::vector<Time::Date>& dates, const std::filesystem::path& url);

}  // namespace RelaunchHistoryStore
