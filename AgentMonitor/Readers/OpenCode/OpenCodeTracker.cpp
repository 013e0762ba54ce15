/*
 * Follows OpenCode sessions across scans and turns them into agent threads. A scan groups
 * processes by data directory, reads each directory's database, picks an owning process for each
 * session row, derives activities, links children to parents and finally builds the threads.
 * sessions_ carries state from one scan to the next, keyed by data directory and session id, while
 * issues_ and versions_ are rebuilt each time. The steps depend on their order: release times need
 * the owners, and threads need the activities of all followed sessions.
 */
#include "AgentMonitor/Readers/OpenCode/OpenCodeTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

#include <algorithm>
#include <limits>

namespace {

// Both limits are in seconds, whereas message and row times are in milliseconds and are divided by
// 1000 before they are compared.
constexpr double kToolCallsRunFor = 10.0;
constexpr double kUnreadableAfter = 15.0;

} // namespace

OpenCodeTracker::OpenCodeTracker(const std::vector<std::string>& dataDirs, bool restrictToDirs,
                                 const std::string& defaultDir, double retention)
    : defaultDir_(AgentProcessScanner::normalizedPath(defaultDir)), retention_(retention),
      restrictToDirs_(restrictToDirs) {
    // Normalised once here, because scan() compares directories as plain strings.
    for (const auto& d : dataDirs) configuredDirs_.push_back(AgentProcessScanner::normalizedPath(d));
}

// A finish outside this set makes scan() raise an unknownRecordKind issue; activity() still treats
// such a message as finished.
const std::set<std::string, std::less<>>& OpenCodeTracker::knownFinishes() {
    static const std::set<std::string, std::less<>> finishes{"stop",  "length", "content-filter", "tool-calls",
                                                             "error", "other",  "unknown"};
    return finishes;
}

const std::set<std::string, std::less<>>& OpenCodeTracker::abortedErrorNames() {
    static const std::set<std::string, std::less<>> names{"MessageAbortedError", "aborted"};
    return names;
}

std::optional<OpenCodeSessionRead> OpenCodeTracker::readSessions(const std::string& databasePath,
                                                                 double updatedSinceMs) {
    return OpenCodeSessionDatabase::read(databasePath, updatedSinceMs);
}

// The order of the checks matters: an error decides the outcome even when no completion time is
// present, and the finish is looked at only for a completed message. A missing role differs from
// "assistant" too, so it counts as running.
AgentActivity OpenCodeTracker::activity(const OpenCodeMessage& m, double now) {
    if (m.role != "assistant") return AgentActivity::running();
    if (m.errorName) {
        return abortedErrorNames().contains(*m.errorName) ? AgentActivity::stopped(StopReason::interrupted)
                                                          : AgentActivity::stopped(StopReason::failed);
    }
    if (!m.completedMs) return AgentActivity::running();
    if (!m.finish) return AgentActivity::stopped(StopReason::finished);
    // Completed tool calls normally lead to another message, so the session stays running for a
    // short while. With completedMs 100000 it is running at Unix time 109 and finished from 110
    // on.
    if (*m.finish == "tool-calls")
        return AgentTime::toUnix(now) - *m.completedMs / 1000.0 < kToolCallsRunFor
                   ? AgentActivity::running()
                   : AgentActivity::stopped(StopReason::finished);
    if (*m.finish == "error") return AgentActivity::stopped(StopReason::failed);
    return AgentActivity::stopped(StopReason::finished);
}

double OpenCodeTracker::since(const OpenCodeMessage& m) {
    return AgentTime::fromUnix(m.completedMs.value_or(m.createdMs) / 1000.0);
}

bool OpenCodeTracker::isDefaultTitle(std::string_view title) {
    return title.starts_with("New session - ") || title.starts_with("Child session - ");
}

bool OpenCodeTracker::isServerShape(const AgentProcess& p) {
    return p.shape == "opencode-server" || p.shape == "opencode-acp";
}

// A server-shaped process matches any directory. For others the session directory must already be
// normalised by the caller, since only the process side is normalised here; a missing directory on
// either side is no match.
bool OpenCodeTracker::processMatches(const AgentProcess& p, const std::optional<std::string>& directory) {
    if (isServerShape(p)) return true;
    if (!directory || !p.cwd) return false;
    return AgentProcessScanner::normalizedPath(*p.cwd) == *directory;
}

// Keys that are no longer followed are skipped, so the result can be shorter than the input or
// empty.
std::vector<double> OpenCodeTracker::updatedTimes(const std::vector<std::string>& keys) const {
    std::vector<double> out;
    for (const auto& key : keys)
        if (auto it = sessions_.find(key); it != sessions_.end()) out.push_back(it->second.row.updatedMs);
    return out;
}

std::vector<AgentThread> OpenCodeTracker::scan(const AgentScanContext& context) {
    const double now = context.now;
    const double nowUnix = AgentTime::toUnix(now);

    // 1. Processes by data directory.
    std::map<std::string, std::vector<AgentProcess>> processesByDir;
    for (const auto& p : context.processes.opencode) {
        const std::string dir = p.configDir.value_or(defaultDir_);
        // A data directory from another process's environment is only ever
        // opened as an absolute path, never as an SQLite URI.
        if (!ReaderFiles::isAbsolutePath(dir)) continue;
        if (restrictToDirs_ && std::find(configuredDirs_.begin(), configuredDirs_.end(), dir) == configuredDirs_.end())
            continue;
        processesByDir[dir].push_back(p);
    }
    // 2. Reset.
    issues_.clear();
    versions_.clear();
    // 3. Directories to read.
    std::set<std::string> dirs;
    for (const auto& [dir, procs] : processesByDir) dirs.insert(dir);
    // A session that has not stopped, or has no thread yet, keeps its directory in the list after
    // the process has gone, so its last row can still be read.
    for (const auto& [key, session] : sessions_)
        if (!session.thread || !session.thread->activity.isStopped()) dirs.insert(session.dataDir);

    // 4. Read each database and attribute sessions to processes.
    std::map<std::string, AgentProcess> live;
    for (const auto& dir : dirs) {
        static const std::vector<AgentProcess> none;
        auto found = processesByDir.find(dir);
        const std::vector<AgentProcess>& procs = found == processesByDir.end() ? none : found->second;
        double cutoff = 0;
        if (!procs.empty()) {
            std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
            for (const auto& p : procs) oldest = std::min(oldest, p.startSeconds);
            // One second of slack before the oldest start: a process started at second 1000 gives
            // a cutoff of 999000 ms.
            cutoff = static_cast<double>(oldest - 1) * 1000.0;
        } else {
            bool any = false;
            for (const auto& [key, session] : sessions_) {
                if (session.dataDir != dir) continue;
                // With no process left, the cutoff is the smallest update time among the
                // directory's followed sessions. As the query is inclusive, their rows are
                // returned again even if nothing changed.
                cutoff = any ? std::min(cutoff, session.row.updatedMs) : session.row.updatedMs;
                any = true;
            }
        }
        auto read = readSessions(dir + "/opencode.db", cutoff);
        if (!read) {
            for (const auto& p : procs) {
                // An unreadable database becomes an issue once some process here has run for 15
                // seconds; a process that has just started may not have created it yet.
                if (nowUnix - static_cast<double>(p.startSeconds) >= kUnreadableAfter) {
                    issues_.insert({provider_, AgentDiagnostic::Kind::unreadableRegistry, "opencode.db"});
                    break;
                }
            }
            continue;
        }
        if (read->sessionV2Failed && !procs.empty())
            issues_.insert({provider_, AgentDiagnostic::Kind::unreadableRegistry, "session_v2"});
        for (const auto& row : read->rows) {
            // The directory is part of the key, so equal session ids in two databases stay apart.
            const std::string key = dir + "#" + row.id;
            auto followed = sessions_.find(key);
            // Followed sessions take the new row even if no process matches below, so a final
            // message still reaches the thread.
            if (followed != sessions_.end()) followed->second.row = row;
            if (row.version) versions_.insert(*row.version);
            if (row.last && row.last->finish && !knownFinishes().contains(*row.last->finish))
                issues_.insert({provider_, AgentDiagnostic::Kind::unknownRecordKind, "finish " + *row.last->finish});
            std::optional<std::string> directory;
            if (row.directory) directory = AgentProcessScanner::normalizedPath(*row.directory);
            std::vector<const AgentProcess*> candidates;
            // A process can own a session only if it started no later than one second after the
            // last update. A start at second 1000 accepts rows updated at 999000 ms or later.
            for (const auto& p : procs)
                if (static_cast<double>(p.startSeconds - 1) * 1000.0 <= row.updatedMs) candidates.push_back(&p);
            std::vector<const AgentProcess*> matches;
            for (const auto* p : candidates)
                if (processMatches(*p, directory)) matches.push_back(p);
            // pwd is a fallback, tried only when no candidate matched by shape or cwd.
            if (matches.empty() && directory)
                for (const auto* p : candidates)
                    if (p->pwd && AgentProcessScanner::normalizedPath(*p->pwd) == *directory) matches.push_back(p);
            if (matches.empty()) continue;
            const AgentProcess* owner = matches.front();
            // The most recently started match wins; on equal start seconds the first one in the
            // list stays.
            for (const auto* p : matches)
                if (p->startSeconds > owner->startSeconds) owner = p;
            live.insert_or_assign(key, *owner);
            // A session starts being followed only when it has an owner, so old rows in the
            // database do not turn into threads.
            if (followed == sessions_.end())
                sessions_.emplace(key, Session{row, std::nullopt, std::nullopt, dir});
        }
    }

    // 5. Activities.
    std::map<std::string, AgentActivity> activities;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        Session& session = it->second;
        const bool owned = live.contains(it->first);
        std::optional<AgentActivity> activity;
        if (!session.row.last) {
            // Without a message there is nothing to derive an activity from. An owned session
            // without a thread waits unreported, an unowned one is forgotten, and a session with a
            // thread keeps its last reported activity.
            if (!session.thread) {
                it = owned ? std::next(it) : sessions_.erase(it);
                continue;
            }
            activity = session.thread->activity;
        } else {
            activity = this->activity(*session.row.last, now);
        }
        if (!owned) {
            // Losing the owner ends an activity that has not stopped, while one already stopped
            // keeps its own reason. releasedAt is set once, so the retention time counts from the
            // first scan without an owner.
            if (!activity->isStopped()) activity = AgentActivity::stopped(StopReason::exited);
            if (!session.releasedAt) session.releasedAt = now;
        } else {
            // A session that has an owner again loses its release time, and a later release starts
            // a new retention period.
            session.releasedAt.reset();
        }
        activities.insert_or_assign(it->first, *activity);
        ++it;
    }
    // 6. Child links.
    SubagentChildren children;
    for (const auto& [key, activity] : activities) {
        const Session& session = sessions_.at(key);
        if (!session.row.parentId) continue;
        const std::string parent = session.dataDir + "#" + *session.row.parentId;
        // A link needs a parent with an activity in this scan. A row that names itself as parent
        // is not linked, which would otherwise make it its own child.
        if (parent != key && activities.contains(parent)) children[parent].push_back(key);
    }
    const ActivityLookup lookup = lookupIn(activities);
    // 7. Threads.
    std::vector<AgentThread> result;
    for (const auto& [key, own] : activities) {
        auto it = sessions_.find(key);
        if (it == sessions_.end()) continue;
        Session& session = it->second;
        const AgentActivity effective = activityOverSubagents(own, key, children, lookup);
        // This is a reference into the session, so everything that compares with the earlier
        // thread must come before session.thread is assigned below.
        const auto& previous = session.thread;
        const auto [pid, host] = threadOwner(live, key, previous);

        AgentThread thread(AgentProvider::opencode, session.row.id, pid, host, effective, now,
                           session.row.parentId.has_value(), false);
        // An unchanged activity keeps its start time across scans. A thread reported for the first
        // time takes the time of its message, so a session that stopped earlier does not appear to
        // have stopped just now.
        if (previous && previous->activity == effective) {
            thread.since = previous->since;
        } else if (!previous && session.row.last) {
            thread.since = since(*session.row.last);
        }
        std::vector<std::string> keys{key};
        if (auto kids = children.find(key); kids != children.end()) keys.insert(keys.end(), kids->second.begin(), kids->second.end());
        const auto times = updatedTimes(keys);
        // The newest update among the session and its direct children counts, so work in a child
        // keeps the parent's evidence fresh.
        if (!times.empty()) thread.lastEvidenceAt = AgentTime::fromUnix(*std::max_element(times.begin(), times.end()) / 1000.0);
        thread.workingDirectory = session.row.directory;
        thread.activeSubagents = activeSubagentCount(key, children, lookup);
        // True when the session's own turn has stopped but the activity worked out with its
        // children is still running.
        thread.isWaitingOnSubagents = effective.isRunning() && own.isStopped();
        thread.signal = AgentSignal::eventLog;
        if (session.row.title) {
            std::string title = Text::trimmed(*session.row.title);
            if (!title.empty() && !isDefaultTitle(title)) thread.generatedTitle = std::move(title);
        }
        thread.accountScope = session.dataDir;

        // Stored as a copy for the next scan's comparison, before the local thread is moved into
        // the result.
        session.thread = thread;
        // With a retention of 30, a session released at 100 is reported until a scan at 130 or
        // later erases it unreported. Erasing here does not disturb the loop, which walks
        // activities and not sessions_.
        if (session.releasedAt && now - *session.releasedAt >= retention_) {
            sessions_.erase(it);
            continue;
        }
        result.push_back(std::move(thread));
    }
    return result;
}
