/*
 * Builds a fake process environment for tests, with times given as seconds after a fixed epoch.
 * ProcessWorld writes processes into a shared FakeProcessTable, and table() turns its current
 * content into the snapshot that a scan takes. agent() makes a matching session process
 * separately, so a test passes the same pid and start to both add() and agent().
 */
#pragma once

// A small process world for tracker tests: processes live in a fake table
// installed as the process source, and each scan gets a context built from it.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AgentMonitor/Process/FakeProcessTable.h"
#include "AgentMonitor/Scan/AgentProviderAdapter.h"
#include "AgentMonitor/Support/TimeBase.h"

namespace ReaderTest {

// 2026-01-01T00:00:00Z.
inline constexpr double kEpochUnix = 1767225600.0;
inline double at(double seconds) { return AgentTime::fromUnix(kEpochUnix + seconds); }

// ISO 8601 text of `seconds` after the epoch above (millisecond precision).
inline std::string iso(double seconds) {
    // Rounds to the nearest millisecond: 1.2346 becomes 1235, printed as 01.235. The month is
    // fixed, so `seconds` must lie between 0 and the end of January; 90000 gives day 02 at
    // 01:00:00.
    const long long total = static_cast<long long>(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5));
    const long long s = total / 1000, ms = total % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "2026-01-%02lldT%02lld:%02lld:%02lld.%03lldZ", 1 + s / 86400, (s / 3600) % 24,
                  (s / 60) % 60, s % 60, ms);
    return buf;
}

class ProcessWorld {
public:
    ProcessWorld() : table_(std::make_shared<FakeProcessTable>()), scope_(table_) {}

    // Adds a process started `startedAt` seconds after the epoch.
    FakeProcessTable::Process& add(std::int32_t pid, std::int32_t parent, const std::string& name, double startedAt,
                                   std::vector<std::string> argv = {}) {
        FakeProcessTable::Process p;
        p.info.pid = pid;
        p.info.parentPid = parent;
        p.info.uid = 0;
        const double unix = kEpochUnix + startedAt;
        p.info.startSeconds = static_cast<std::int64_t>(unix);
        // The fraction of the start second goes into the microseconds: a start of 2.5 gives epoch
        // + 2 and 500000.
        p.info.startMicroseconds = static_cast<std::int64_t>((unix - static_cast<double>(p.info.startSeconds)) * 1e6);
        p.info.name = name;
        p.argv = std::move(argv);
        table_->put(p);
        // The returned reference is to the entry in processes_, which std::map keeps in place
        // until remove() erases it.
        return processes_[pid] = p;
    }
    void setOpenFiles(std::int32_t pid, std::vector<std::string> files) {
        table_->update(pid, [&](FakeProcessTable::Process& p) { p.openFiles = files; });
    }
    void remove(std::int32_t pid) {
        table_->remove(pid);
        processes_.erase(pid);
    }

    ProcessTable table() const {
        ProcessTable t;
        for (std::int32_t pid : table_->allPids()) {
            auto info = table_->info(pid);
            // A pid without info is left out of both the process map and its parent's child list.
            if (!info) continue;
            t.processes[pid] = *info;
            t.children[info->parentPid].push_back(pid);
        }
        return t;
    }

    static AgentProcess agent(std::int32_t pid, double startedAt) {
        AgentProcess p;
        p.pid = pid;
        // Truncated to whole seconds just as in add(), so both describe the same start.
        p.startSeconds = static_cast<std::int64_t>(kEpochUnix + startedAt);
        p.isSession = true;
        return p;
    }

    FakeProcessTable& fake() { return *table_; }

private:
    std::shared_ptr<FakeProcessTable> table_;
    // Declared after table_ because members are initialised in that order and this one is built
    // from table_; it is also destroyed first.
    ScopedProcessSource scope_;
    std::map<std::int32_t, FakeProcessTable::Process> processes_;
};

} // namespace ReaderTest
