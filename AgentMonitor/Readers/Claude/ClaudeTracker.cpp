/*
 * Turns the session records found under each configuration folder's "sessions" directory into one
 * thread per session, with an activity, a title and the latest signs of life. Each scan first
 * reads the records through a cache keyed by path, checks whether their processes still live and
 * keeps one record per session id. It then walks those records beside the previous scan's threads
 * and the transcript tails, all in id order, to settle what each session is doing. Last it handles
 * sessions whose record has gone, and drops the tails that no live session needs. The order
 * matters: the later passes hold views into the file cache, and a session's tail has to outlast
 * the choice between finished and exited.
 */
#include "AgentMonitor/Readers/Claude/ClaudeTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/TimeBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Seconds since the last modification before an unparsable record is reported: modified at 1000,
// it is an issue from 1005 on.
constexpr double kUnreadableAfter = 5.0;
// The comparison is strict, so starts 0 or 1 second apart match and 2 seconds apart do not.
constexpr std::int64_t kStartMatch = 2;
constexpr double kGraceForMissingFields = 30.0;
// Counts scans in a row for one session; the scan after these goes on with the record as read.
constexpr std::int64_t kTornRepublications = 3;
constexpr std::string_view kSnapshotMarker = "/shell-snapshots/snapshot-";

// Names are compared whole, so a name with a path or a leading dash does not match.
bool isSnapshotShellName(std::string_view name) {
    return name == "zsh" || name == "bash" || name == "sh" || name == "fish";
}

} // namespace

ClaudeTracker::ClaudeTracker(const std::vector<std::string>& configDirs, double retention) : retention_(retention) {
    addConfigDirs(configDirs);
}

// Normalising comes before the comparison, so two spellings that normalise alike are one folder
// and its records are not read twice. Folders keep the order in which they were added, which
// decides between records that are otherwise equal.
void ClaudeTracker::addConfigDir(const std::string& dir) {
    std::string normal = AgentProcessScanner::normalizedPath(dir);
    // Folders announced in other processes' environments are used only as absolute paths.
    if (!ReaderFiles::isAbsolutePath(normal)) return;
    for (const auto& existing : configDirs_)
        if (existing == normal) return;
    configDirs_.push_back(std::move(normal));
}

// Sets up the list of freshly read pids for the length of one scan. The scan overload that takes
// bare maps leaves that list alone, so with an empty list each liveness check there asks the
// system.
std::vector<AgentThread> ClaudeTracker::scan(const AgentScanContext& context) {
    addConfigDirs(context.processes.claudeConfigDirs);
    // The scanner reads every Claude Code process afresh on each scan.
    freshPids_.clear();
    for (const auto& p : context.processes.claude) freshPids_.push_back(p.pid);
    // isLiveNow searches this list by bisection, which needs it sorted.
    if (!std::is_sorted(freshPids_.begin(), freshPids_.end())) std::sort(freshPids_.begin(), freshPids_.end());
    auto threads = scanTable(context.now, context.processes.table);
    // Cleared so that a later call cannot take this scan's process table for a fresh one.
    freshPids_.clear();
    pruneShellCache(context.processes.table.processes, context.processes.table.children);
    return threads;
}

void ClaudeTracker::pruneShellCache(const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                    const std::map<std::int32_t, std::vector<std::int32_t>>&) {
    for (auto it = shellCache_.begin(); it != shellCache_.end();) {
        auto p = processes.find(it->first);
        // A pid can be reused, so an entry stays only while the process with that pid also has the
        // start second it was cached with.
        it = p != processes.end() && p->second.startSeconds == it->second.first ? std::next(it) : shellCache_.erase(it);
    }
}

std::optional<ClaudeRegistryRecord> ClaudeTracker::readRecord(const std::string& path, double now, bool* read) {
    const FileState* entry = readEntry(path, now, read);
    if (!entry) return std::nullopt;
    return entry->record;
}

// Returns the cached state of a record file, reading the file again only when its time or size
// differs. Null means that stat failed or that there is no usable record, old or new. `read` tells
// whether this call had to go to the file, even if parsing then failed. The pointers handed out
// lead into `files_` and are kept by scanTable while more files are added.
ClaudeTracker::FileState* ClaudeTracker::readEntry(const std::string& path, double now, bool* read,
                                                   const std::string** listedKey) {
    if (read) *read = false;
    // One look-up per file: the paths share a long prefix.
    auto known = files_.find(path);
    // Listed: its cached state stays, even when it cannot be read now.
    if (listedKey && known != files_.end()) {
        // Stamped before stat, because scanTable drops the entries that do not carry the current
        // scan's number.
        known->second.listedIn = scans_;
        *listedKey = &known->first;
    }
    auto status = ReaderFiles::statPath(path);
    if (!status) return nullptr;
    if (known != files_.end() && known->second.modifiedSeconds == status->modifiedSeconds &&
        known->second.modifiedNanoseconds == status->modifiedNanoseconds &&
        known->second.size == static_cast<std::int64_t>(status->size))
        return known->second.record ? &known->second : nullptr;
    if (read) *read = true;
    if (auto bytes = ReaderFiles::readWholeFile(path, 1024 * 1024)) {
        if (auto record = ClaudeRegistryRecord::parse(*bytes)) {
            // The time and size stored are those taken before the read. A write that lands during
            // the read therefore leaves the file different from its entry, and the next call reads
            // it again.
            FileState state{status->modifiedSeconds, status->modifiedNanoseconds,
                            static_cast<std::int64_t>(status->size), std::move(record), scans_};
            if (known != files_.end()) {
                known->second = std::move(state);
                return &known->second;
            }
            const auto added = files_.emplace(path, std::move(state)).first;
            if (listedKey) *listedKey = &added->first;
            return &added->second;
        }
    }
    // Caught mid-write, or damaged: report it only once it has stood still.
    if (AgentTime::toUnix(now) - static_cast<double>(status->modifiedSeconds) >= kUnreadableAfter)
        issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::unreadableRegistry,
                        ReaderFiles::lastPathComponent(path)});
    // The last good record stays in use with its old time and size, so the file is tried again on
    // the next call.
    if (known != files_.end() && known->second.record) return &known->second;
    return nullptr;
}

namespace {

// Whether the process is still the one that wrote the record: a start in
// clock ticks must be the same, a start in seconds within the match.
bool startMatches(const ClaudeRegistryRecord& record, const ProcessInspector::Info& info) {
    // Ticks are compared only when both sides have them, and then exactly. Otherwise a start in
    // seconds decides, with 100 against 101 a match and 100 against 102 none.
    if (record.processStartTicks && info.startTicks) return *record.processStartTicks == *info.startTicks;
    // With no start to compare, the pid alone has to do.
    if (!record.processStart) return true;
    return std::llabs(info.startSeconds - *record.processStart) < kStartMatch;
}

}  // namespace

// Asks the system at the time of the call instead of using a process table. A zombie counts as not
// live.
bool ClaudeTracker::isLive(const ClaudeRegistryRecord& record) {
    auto info = ProcessInspector::info(record.pid);
    return info && !info->isZombie && startMatches(record, *info);
}

// Uses the table only for pids known to have been read afresh for this scan; for others, or for a
// pid missing from the table, it asks the system again through isLive.
bool ClaudeTracker::isLiveNow(const ClaudeRegistryRecord& record,
                              const std::map<std::int32_t, ProcessInspector::Info>& processes) const {
    if (!std::binary_search(freshPids_.begin(), freshPids_.end(), record.pid)) return isLive(record);
    auto info = processes.find(record.pid);
    if (info == processes.end()) return isLive(record);
    return !info->second.isZombie && startMatches(record, info->second);
}

// For a record without a cache entry to remember that its fields were noted, so they are added on
// each call.
void ClaudeTracker::audit(const ClaudeRegistryRecord& record, double now) {
    bool shapeNoted = false;
    audit(record, now, shapeNoted);
}

// Collects the versions, field names and oddities of a live record. `shapeNoted` belongs to the
// cached file, which spares adding the same fields on every scan. `processes` may be null; it only
// saves a system call when the start in seconds is looked up.
void ClaudeTracker::audit(const ClaudeRegistryRecord& record, double now, bool& shapeNoted,
                          const std::map<std::int32_t, ProcessInspector::Info>* processes) {
    if (record.version) versions_.insert(*record.version);
    // `shapes` only grows: a record's fields need adding once.
    if (!shapeNoted) shapes_[record.version.value_or("unknown")].insert(record.fields.begin(), record.fields.end());
    shapeNoted = true;
    // How old the process is matters only for a record that lacks a field.
    if (!record.status || !record.statusUpdatedAt) {
        const std::string shapeKey = record.version.value_or("unknown");
        // A start in clock ticks is the live process's own, whose seconds are known.
        std::optional<std::int64_t> started = record.processStart;
        if (!started && record.processStartTicks) {
            const auto known = processes ? processes->find(record.pid) : std::map<std::int32_t, ProcessInspector::Info>::const_iterator{};
            if (processes && known != processes->end()) started = known->second.startSeconds;
            else if (auto info = ProcessInspector::info(record.pid)) started = info->startSeconds;
        }
        // A process younger than the grace period may not have written the field yet: started 10
        // seconds ago it is not reported, at 30 seconds it is. An unknown start counts as old
        // enough.
        const bool oldEnough =
            !started || AgentTime::toUnix(now) - static_cast<double>(*started) >= kGraceForMissingFields;
        if (oldEnough && !record.status)
            issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::expectedFieldMissing, "status " + shapeKey});
        if (oldEnough && !record.statusUpdatedAt)
            issues_.insert(
                {AgentProvider::claude, AgentDiagnostic::Kind::expectedFieldMissing, "statusUpdatedAt " + shapeKey});
    }
    if (record.status && !ClaudeRegistryRecord::knownStatuses().contains(*record.status))
        issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::unknownStatus, *record.status});
    // An absent status is unequal to any text, so the reason for waiting is looked at only for a
    // record that says it waits.
    if (record.status == "waiting" && record.waitingFor &&
        !ClaudeRegistryRecord::knownWaitingFor().contains(*record.waitingFor))
        issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::unknownWaitingFor, *record.waitingFor});
    if (!record.processStart && !record.processStartTicks)
        issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::missingProcessStart, std::to_string(record.pid)});
}

// Compares the file on disk with what readEntry cached. A path not in the cache counts as
// unchanged, and a cached file that can no longer be queried counts as changed.
bool ClaudeTracker::fileChanged(const std::string& path) const {
    auto known = files_.find(path);
    if (known == files_.end()) return false;
    auto status = ReaderFiles::statPath(path);
    if (!status) return true;
    return static_cast<std::int64_t>(status->size) != known->second.size ||
           status->modifiedSeconds != known->second.modifiedSeconds ||
           status->modifiedNanoseconds != known->second.modifiedNanoseconds;
}

// Reads the transcript once more so that lines written just before the process ended count. It
// creates no tail: a session without one gives false, as does a transcript that has not settled
// the question.
bool ClaudeTracker::mainTurnEnded(std::string_view sessionId, double now) {
    auto it = tails_.find(sessionId);
    if (it == tails_.end()) return false;
    it->second->refresh(configDirs_, now, AgentTime::distantPast);
    return it->second->mainTurnEnded == true;
}

// Looks among all descendants of the process for a shell with the snapshot marker in one of its
// arguments.
bool ClaudeTracker::hasSnapshotShell(std::int32_t pid, const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                     const std::map<std::int32_t, std::vector<std::int32_t>>& children) {
    bool any = false;
    for (const auto& d : ProcessTable::descendants(processes, children, pid, AgentTime::distantPast)) {
        if (!isSnapshotShellName(d.name)) continue;
        bool flag;
        auto cached = shellCache_.find(d.pid);
        // Arguments are read once per process. The start second guards against a pid that has
        // passed to another process.
        if (cached != shellCache_.end() && cached->second.first == d.startSeconds) {
            flag = cached->second.second;
        } else {
            flag = false;
            if (auto arguments = ProcessInspector::arguments(d.pid))
                for (const auto& a : arguments->argv)
                    if (a.find(kSnapshotMarker) != std::string::npos) flag = true;
            shellCache_[d.pid] = {d.startSeconds, flag};
        }
        any = any || flag;
    }
    return any;
}

// Finds or creates the session's slot; scanTable does the same with its own cursor to save the
// look-up.
std::shared_ptr<ClaudeToolTail> ClaudeTracker::tail(const ClaudeRegistryRecord& record, double now) {
    auto found = tails_.find(record.sessionId);
    if (found == tails_.end()) found = tails_.emplace(record.sessionId, nullptr).first;
    return refreshedTail(found->second, record, now);
}

std::shared_ptr<ClaudeToolTail> ClaudeTracker::refreshedTail(std::shared_ptr<ClaudeToolTail>& slot,
                                                             const ClaudeRegistryRecord& record, double now) {
    // Several requests within one scan share the same `now`, so the transcript is read for the
    // first of them only.
    if (slot && slot->updatedAt == now) return slot;
    if (!slot) slot = std::make_shared<ClaudeToolTail>(record.sessionId);
    // The bound lies one second before the recorded start: a start of 1000 gives 999. Without a
    // start in seconds there is no lower bound.
    const double since = record.processStart ? AgentTime::fromUnix(static_cast<double>(*record.processStart) - 1.0)
                                             : AgentTime::distantPast;
    slot->refresh(configDirs_, now, since);
    slot->updatedAt = now;
    return slot;
}

// Fills in what the transcript knows about a session. A null tail means the session is not live
// and its stored tail is removed, so whatever needs that tail, such as mainTurnEnded, has to come
// before this call.
void ClaudeTracker::applyTranscript(AgentThread& thread, const ClaudeRegistryRecord& record, ClaudeToolTail* liveTail,
                                    const ProcessTable& processTable, double now) {
    if (!liveTail) {
        tails_.erase(record.sessionId);
        return;
    }
    ClaudeToolTail* t = liveTail;
    // Goes by what the record claims, not by the thread's activity, which a background shell may
    // have turned to running. It precedes displayActivity, so a tool left pending is closed before
    // the display is worked out.
    if (record.claimedActivity().isStopped()) t->endPendingTools(now);
    thread.display = thread.activity.isStopped() ? std::nullopt : t->displayActivity();
    thread.activeSubagents = record.status == "busy" ? t->openSubagents : 0;
    // The main turn is over but its agents still work: with status "busy", an ended main turn and
    // two open subagents the thread waits on them. While the main turn goes on it does not,
    // however many are open.
    thread.isWaitingOnSubagents = thread.activity.isRunning() && !thread.isBackgroundOnly &&
                                  thread.activeSubagents >= 1 && t->mainTurnEnded == true;
    thread.generatedTitle = t->aiTitle;
    thread.accountScope = t->configDir;
    t->applyLimit(thread, record, now);

    // The latest of three signs: the status time, the last transcript write and the start of any
    // descendant process. It stays absent when none is known.
    std::optional<double> evidence;
    auto consider = [&](double value) { evidence = evidence ? std::max(*evidence, value) : value; };
    // The record holds milliseconds, so 1500 becomes 1.5 Unix seconds; zero or less is taken as
    // unknown.
    if (record.statusUpdatedAt && *record.statusUpdatedAt > 0)
        consider(AgentTime::fromUnix(*record.statusUpdatedAt / 1000.0));
    if (t->lastWrite) consider(*t->lastWrite);
    for (const auto& d : processTable.descendants(record.pid, AgentTime::distantPast)) consider(d.startDate());
    thread.lastEvidenceAt = evidence;
}

std::vector<AgentThread> ClaudeTracker::scan(double now,
                                             const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                             const std::map<std::int32_t, std::vector<std::int32_t>>& children) {
    return scanTable(now, ProcessTable{processes, children});
}

// Reads the scan's table in place: copying it per scan, let alone per
// session, would make the cost grow with every process of the user.
std::vector<AgentThread> ClaudeTracker::scanTable(double now, const ProcessTable& table) {
    const auto& processes = table.processes;
    const auto& children = table.children;
    issues_.clear();
    versions_.clear();
    // Gathered in a list and sorted: the set is replaced only when they changed.
    std::vector<std::int32_t> recordPids;
    recordPids.reserve(recordPids_.size());
    // Session ids and paths are views into `files_`, whose entries for the
    // files listed in this scan stay to its end. In listing order first,
    // then sorted by id with one entry per id.
    std::vector<std::pair<std::string_view, RegistryEntry>> entries;
    entries.reserve(seen_.size());
    const ProcessInspector::PidHost host = ProcessInspector::pidHost();
    // Raised before any file is read, since readEntry stamps entries with this number and the
    // sweep after the registry pass keeps only those.
    ++scans_;

    // Registry pass.
    std::string path;
    for (const auto& dir : configDirs_) {
        const std::string folder = dir + "/sessions";
        auto names = ReaderFiles::listDirectory(folder);
        // Files of a folder that cannot be listed go unstamped, so sessions known only from there
        // are treated as vanished below.
        if (!names) continue;
        for (const auto& name : *names) {
            if (!std::string_view(name).ends_with(".json")) continue;
            path.assign(folder).append("/").append(name);
            bool read = false;
            const std::string* filePath = nullptr;
            FileState* file = readEntry(path, now, &read, &filePath);
            if (!file) continue;
            const ClaudeRegistryRecord* record = &*file->record;
            // A pid of another host's domain names no process of this table.
            if (record->pidDomain && !ProcessInspector::isOwnPidDomain(*record->pidDomain, host)) continue;
            // Includes pids of processes that are not live, as liveness is checked only
            // afterwards.
            recordPids.push_back(record->pid);
            const bool live = isLiveNow(*record, processes);
            if (live) audit(*record, now, file->shapeNoted, &processes);
            entries.emplace_back(record->sessionId, RegistryEntry{record, live, filePath, read});
        }
    }
    std::sort(recordPids.begin(), recordPids.end());
    recordPids.erase(std::unique(recordPids.begin(), recordPids.end()), recordPids.end());
    // With both ends given, ranges of different length also compare as unequal.
    if (!std::equal(recordPids.begin(), recordPids.end(), recordPids_.begin(), recordPids_.end()))
        recordPids_ = std::set<std::int32_t>(recordPids.begin(), recordPids.end());
    // Records of one session, in listing order: a live one wins over one
    // that is not, else the newer status wins, else the first listed.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].first == entries[i].first) {
            const RegistryEntry& old = entries[kept - 1].second;
            const RegistryEntry& next = entries[i].second;
            // A missing status time counts as 0. Two live records with times 5 and 7 leave the
            // second; with 5 and 5 the first stays, because the comparison is strict and the sort
            // was stable.
            const bool replace = old.live != next.live
                                     ? next.live
                                     : next.record->statusUpdatedAt.value_or(0) > old.record->statusUpdatedAt.value_or(0);
            // The key stays a view into the first record's id, which is equal and lives as long.
            if (replace) entries[kept - 1].second = next;
            continue;
        }
        // Closes the gaps left by duplicates in place; `kept` does not pass `i`, so no unread
        // entry is overwritten.
        if (kept != i) entries[kept] = entries[i];
        ++kept;
    }
    entries.resize(kept);
    // Safe for the pointers in `entries`, because these come only from files stamped in this scan.
    std::erase_if(files_, [&](const auto& item) { return item.second.listedIn != scans_; });

    std::vector<AgentThread> result;
    result.reserve(entries.size());

    // Session pass. `entries`, `seen_` and `tails_` are all in id order: they are walked side by side.
    // The tails' cursor is placed at the first live session and rests on the
    // last live session's own tail, which no later session removes (a
    // session that is not live removes only its own).
    auto seenCursor = seen_.begin();
    std::optional<decltype(tails_)::iterator> tailAt;
    for (const auto& [sessionId, entry] : entries) {
        const ClaudeRegistryRecord& record = *entry.record;
        const bool live = entry.live;
        std::shared_ptr<ClaudeToolTail> t;
        if (live) {
            if (!tailAt) tailAt = tails_.lower_bound(sessionId);
            auto& tailCursor = *tailAt;
            while (tailCursor != tails_.end() && std::string_view(tailCursor->first) < sessionId) ++tailCursor;
            // The new slot is null only until the next statement fills it; the later loop over
            // `tails_` follows each pointer without a check.
            if (tailCursor == tails_.end() || tailCursor->first != sessionId)
                tailCursor = tails_.emplace_hint(tailCursor, std::string(sessionId), nullptr);
            t = refreshedTail(tailCursor->second, record, now);
        }
        while (seenCursor != seen_.end() && std::string_view(seenCursor->first) < sessionId) ++seenCursor;
        auto seenIt = seenCursor != seen_.end() && seenCursor->first == sessionId ? seenCursor : seen_.end();

        // Only a record read in this scan can have been caught mid-write.
        if (live && seenIt != seen_.end() && entry.read && fileChanged(*entry.path)) {
            // The file changed again after it was read, so the record may be half written. The
            // previous thread is published instead for up to three scans in a row and counts as
            // live; the fourth uses the record despite the change.
            auto torn = tornReads_.find(sessionId);
            if (torn == tornReads_.end()) torn = tornReads_.emplace(std::string(sessionId), 0).first;
            const std::int64_t count = ++torn->second;
            if (count <= kTornRepublications) {
                result.push_back(seenIt->second.thread);
                seenIt->second.lastLive = now;
                continue;
            }
        }
        // A scan without such a change ends the run, so the next one counts from 1 again.
        if (!tornReads_.empty())
            if (auto torn = tornReads_.find(sessionId); torn != tornReads_.end()) tornReads_.erase(torn);

        AgentActivity activity = record.claimedActivity();
        if (!live) {
            // The process is gone, so a claim to be running cannot stand. A stop already reported
            // keeps its reason, and a session first seen now keeps a stop it claims. A first-seen
            // session that claims to be running has no tail and thus comes out as exited.
            if (seenIt != seen_.end() && seenIt->second.thread.activity.isStopped()) {
                activity = seenIt->second.thread.activity;
            } else if (seenIt == seen_.end() && activity.isStopped()) {
                // keeps the claimed stopped activity
            } else if (seenIt != seen_.end() && seenIt->second.thread.isBackgroundOnly) {
                // Tested before the transcript: here only a shell was still at work, and the main
                // turn may long have ended, which would give finished.
                activity = AgentActivity::stopped(StopReason::exited);
            } else if (mainTurnEnded(sessionId, now)) {
                activity = AgentActivity::stopped(StopReason::finished);
            } else {
                activity = AgentActivity::stopped(StopReason::exited);
            }
        }
        const AgentActivity finished = AgentActivity::stopped(StopReason::finished);
        // Done before the search for a shell below, which looks only at finished: an interrupted
        // session is not turned back to running by a leftover shell.
        if (live && activity == finished && t && t->mainTurnInterrupted)
            activity = AgentActivity::stopped(StopReason::interrupted);
        const bool shell = live && record.status == "shell";
        bool backgroundOnly = shell;
        if (live && activity == finished) {
            // The turn is over, but a shell it started still runs. The thread then counts as
            // running, marked as background only.
            const bool snapshot = hasSnapshotShell(record.pid, processes, children);
            backgroundOnly = snapshot || shell;
            if (snapshot) activity = AgentActivity::running();
        }

        AgentThread thread(AgentProvider::claude, record.sessionId, record.pid, record.entrypoint, activity, now, false,
                           backgroundOnly);
        // An unchanged activity keeps its starting time across scans. A change in a live session
        // takes the record's status time when there is one; otherwise the value from the
        // constructor stays.
        if (seenIt != seen_.end() && seenIt->second.thread.activity == activity) {
            thread.since = seenIt->second.thread.since;
        } else if (live && record.statusUpdatedAt && *record.statusUpdatedAt > 0) {
            thread.since = AgentTime::fromUnix(*record.statusUpdatedAt / 1000.0);
        }
        thread.workingDirectory = record.cwd;
        thread.title = record.chosenName();

        if (live) {
            if (record.status && !ClaudeRegistryRecord::knownStatuses().contains(*record.status))
                thread.uncertainty = AgentUncertainty::unrecognizedState;
            applyTranscript(thread, record, t.get(), table, now);
        } else {
            applyTranscript(thread, record, nullptr, table, now);
            // The tail has just been removed, so these values can come only from the previous
            // thread, and are carried over while the activity is the same.
            if (seenIt != seen_.end() && seenIt->second.thread.activity == activity) {
                thread.limit = seenIt->second.thread.limit;
                thread.generatedTitle = seenIt->second.thread.generatedTitle;
                thread.accountScope = seenIt->second.thread.accountScope;
            }
        }

        if (seenIt == seen_.end()) {
            auto tailIt = tails_.find(sessionId);
            const bool transcriptFound = tailIt != tails_.end() && tailIt->second->hasTranscript();
            // A session not seen before that claims to have stopped is left out until a transcript
            // is found. It goes by the claim, so a background shell does not bring it in. Being
            // left out of `seen_`, it is judged anew on each scan.
            if (record.claimedActivity().isStopped() && !transcriptFound) {
                if (!live && tailIt != tails_.end()) tails_.erase(tailIt);
                continue;
            }
        }
        const double lastLive = live ? now : (seenIt != seen_.end() ? seenIt->second.lastLive : now);
        // With a retention of 60 and a last live time of 100, a dead session is published while
        // `now` is below 160. One first seen dead starts its retention now. Its entry stays in
        // `seen_` as long as the file is listed; were it dropped, the next scan would take the
        // session for new and start the time again.
        const bool publish = live || now - lastLive < retention_;
        if (seenIt != seen_.end()) {
            // Copied over the kept thread, whose texts have the room already; the thread itself moves on.
            seenIt->second.thread = thread;
            seenIt->second.lastLive = lastLive;
            if (publish) result.push_back(std::move(thread));
        } else {
            // The copy comes first, since the next statement moves the thread away.
            if (publish) result.push_back(thread);
            // The cursor stands at the first id not below this one, so the hint is exact; it then
            // rests on the new entry.
            seenCursor = seen_.emplace_hint(seenCursor, record.sessionId, Seen{std::move(thread), lastLive});
        }
    }

    // Forgets the counts of sessions that no longer have a record, by bisection in the sorted
    // `entries`.
    std::erase_if(tornReads_, [&](const auto& item) {
        const auto at = std::lower_bound(entries.begin(), entries.end(), std::string_view(item.first),
                                         [](const auto& entry, std::string_view id) { return entry.first < id; });
        return at == entries.end() || at->first != item.first;
    });
    for (const auto& [id, t] : tails_) {
        if (t->unreadableLimit) {
            // One report covers all sessions, as its text names none of them.
            issues_.insert({AgentProvider::claude, AgentDiagnostic::Kind::unreadableLimitRecord, "rate_limit"});
            break;
        }
    }

    // Vanished sessions: their registry file is gone. Walked side by side with `entries`.
    auto listed = entries.begin();
    for (auto it = seen_.begin(); it != seen_.end();) {
        while (listed != entries.end() && listed->first < std::string_view(it->first)) ++listed;
        if (listed != entries.end() && listed->first == it->first) {
            ++it;
            continue;
        }
        Seen& s = it->second;
        const AgentActivity previous = s.thread.activity;
        // Only the first scan after the record vanished gets here for a session that was running.
        // It sets the stop and restarts the retention; later scans find it stopped and let the
        // time run out. A session already stopped keeps counting from when it was last live.
        if (!previous.isStopped()) {
            AgentActivity next = AgentActivity::stopped(StopReason::exited);
            if (!s.thread.isBackgroundOnly && mainTurnEnded(it->first, now))
                next = AgentActivity::stopped(StopReason::finished);
            s.thread.activity = next;
            s.thread.since = now;
            s.thread.display.reset();
            s.thread.limit.reset();
            s.lastLive = now;
        }
        if (now - s.lastLive < retention_) {
            result.push_back(s.thread);
            ++it;
        } else {
            it = seen_.erase(it);
        }
    }
    auto sessionOf = entries.begin();
    // Comes last because mainTurnEnded above still needs the tails of vanished sessions.
    // Afterwards only live sessions have one, and a session that comes back begins with a new
    // tail.
    std::erase_if(tails_, [&](const auto& item) {
        // In key order, as `entries`.
        while (sessionOf != entries.end() && sessionOf->first < std::string_view(item.first)) ++sessionOf;
        return sessionOf == entries.end() || sessionOf->first != item.first || !sessionOf->second.live;
    });
    return result;
}
