/*
 * Turns the rollout files that live Codex processes hold open into thread records. A scan finds
 * the held files, gives each new one an entry with its own reader, reads every entry and
 * classifies its activity. It then corrects that activity for lost holders, stale evidence,
 * subagents and usage limits before publishing. Entries, holders and the snapshot cache carry over
 * between scans, so a thread can keep its start time and stay listed for a while after its holder
 * is gone. usageSnapshots reports what the readers held after their latest read.
 */
#include "AgentMonitor/Readers/Codex/CodexTracker.h"

#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Support/TimeBase.h"

#include <algorithm>

namespace {

// These ages are in seconds. After 10 minutes without a write a running thread is marked
// uncertain, and after an hour it is stopped as interrupted.
constexpr double kStaleAfter = 600;
constexpr double kAbandonedAfter = 3600;
constexpr double kRecentOutputWithoutBoundary = 120;
constexpr std::int64_t kOutputsWithoutBoundary = 20;
constexpr std::string_view kSnapshotMarker = "__codex_snapshot_command";

bool isCompressedPath(std::string_view path) { return path.ends_with(".zst"); }

// The stops that a usage limit may explain. An exited thread is not among them, so scan never asks
// for its limit.
bool isStoppedFinishedInterruptedOrFailed(const AgentActivity& a) {
    auto reason = a.stopReason();
    return reason && (*reason == StopReason::finished || *reason == StopReason::interrupted ||
                      *reason == StopReason::failed);
}

} // namespace

CodexTracker::CodexTracker(const std::vector<std::string>& homes, bool restrictToHomes, double retention,
                           CodexRolloutReader::Clock readerClock)
    : restrictToHomes_(restrictToHomes), retention_(retention), readerClock_(std::move(readerClock)) {
    // Both the normalized and the resolved spelling are kept, so a held path matches whichever of
    // the two it carries. When they are equal the home is simply listed twice, which does not
    // change the answer of the prefix test.
    for (const auto& home : homes) {
        std::string normal = AgentProcessScanner::normalizedPath(home);
        auto resolved = ReaderFiles::resolvedPath(normal);
        homes_.push_back(normal);
        if (resolved) homes_.push_back(*resolved);
    }
}

bool CodexTracker::isTrackedRolloutPath(std::string_view path) const {
    // The file name as a view (this runs for every file every Codex process holds);
    // a path ending in "/" goes the long way.
    const auto slash = path.rfind('/');
    const bool plain = !path.empty() && path.back() != '/';
    if (plain ? !CodexRolloutReader::isRolloutName(slash == std::string_view::npos ? path : path.substr(slash + 1))
              : !CodexRolloutReader::isRolloutName(ReaderFiles::lastPathComponent(path)))
        return false;
    if (path.find("/sessions/") == std::string_view::npos) return false;
    if (!restrictToHomes_) return true;
    return std::any_of(homes_.begin(), homes_.end(), [&](const std::string& home) {
        // The slash after the home is part of the test, so a sibling folder with the same
        // beginning does not match. With home "/u/.codex" (9 characters), "/u/.codex2/sessions/x"
        // has a "2" at index 9 and is refused. The size test comes first because it keeps that
        // index inside the path.
        return path.size() > home.size() + 1 && path.starts_with(home) && path[home.size()] == '/';
    });
}

// A shortcut for entries without subagents: the entry is already at hand, so latestWrite need not
// look it up by path. Both ways give the same time.
std::optional<double> CodexTracker::latestWriteOf(const Entry& entry, const std::string& path,
                                                  const std::map<std::string, std::vector<std::string>>& children) const {
    if (children.empty() || !children.contains(path)) return entry.reader->modifiedAt;
    return latestWrite(path, children);
}

// Takes the id from the end of the file name: first ".zst" goes, then the last extension, then the
// final 36 characters are kept, the length of a UUID in text form. "a.jsonl.zst" becomes "a.jsonl"
// and then "a", which is shorter than 36 and returned whole. A compressed file and its plain twin
// thus give the same id, which the duplicate test in scan needs when the reader has no thread id.
std::string CodexTracker::sessionId(std::string_view rolloutPath) {
    std::string name = ReaderFiles::lastPathComponent(rolloutPath);
    if (std::string_view(name).ends_with(".zst")) name.resize(name.size() - 4);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name.size() >= 36 ? name.substr(name.size() - 36) : name;
}

// Live work or an unknown write time counts as fresh. Both bounds are inclusive, and the longer
// one must be tested first or it would never be reached. With a last write at 1000, the answer is
// fresh at 1599, stale at 1600 and abandoned at 4600. The abandoned date is the write plus an
// hour, not the time of the scan that noticed it.
CodexTracker::Staleness CodexTracker::staleness(std::optional<double> lastWrite, bool hasLiveWork, double now) {
    if (hasLiveWork || !lastWrite) return Staleness::fresh();
    const double elapsed = now - *lastWrite;
    if (elapsed >= kAbandonedAfter) return Staleness::abandoned(*lastWrite + kAbandonedAfter);
    if (elapsed >= kStaleAfter) return Staleness::stale();
    return Staleness::fresh();
}

// The answer is cached under the pid together with the start time, because the system reuses pids.
// A mere pid match would give a new process the answer of an old one.
bool CodexTracker::isSnapshotProcess(const ProcessInspector::Info& process) {
    auto cached = snapshotCache_.find(process.pid);
    if (cached != snapshotCache_.end() && cached->second.first == process.startSeconds) return cached->second.second;
    bool snapshot = false;
    if (auto arguments = ProcessInspector::arguments(process.pid)) {
        snapshot = std::any_of(arguments->argv.begin(), arguments->argv.end(), [](const std::string& a) {
            return a.find(kSnapshotMarker) != std::string::npos;
        });
    }
    snapshotCache_[process.pid] = {process.startSeconds, snapshot};
    return snapshot;
}

// Collects each snapshot shell below `pid` and everything beneath it. The shell name is checked
// first, so arguments are fetched only for shells, and a shell already covered by an outer one is
// skipped.
std::set<std::int32_t> CodexTracker::snapshotProcessIds(std::int32_t pid, const ProcessTable& table) {
    std::set<std::int32_t> result;
    for (const auto& d : table.descendants(pid, AgentTime::distantPast)) {
        if (d.name != "zsh" && d.name != "bash" && d.name != "sh") continue;
        if (result.contains(d.pid) || !isSnapshotProcess(d)) continue;
        result.insert(d.pid);
        for (const auto& below : table.descendants(d.pid, AgentTime::distantPast)) result.insert(below.pid);
    }
    return result;
}

// The latest write in the whole subagent tree under `path`, so a parent that waits silently counts
// as active while a subagent still writes. Empty when no rollout in the tree has a known write
// time.
std::optional<double> CodexTracker::latestWrite(const std::string& path,
                                                const std::map<std::string, std::vector<std::string>>& children) const {
    // Most rollouts have no subagents: their own write is the latest.
    if (!children.contains(path)) {
        auto entry = entries_.find(path);
        if (entry == entries_.end()) return std::nullopt;
        return entry->second.reader->modifiedAt;
    }
    std::optional<double> latest;
    std::set<std::string> visited;
    std::vector<std::string> stack{path};
    while (!stack.empty()) {
        std::string current = std::move(stack.back());
        stack.pop_back();
        // Parent links come from the files themselves and may form a loop; without this test two
        // rollouts naming each other would keep the walk going forever.
        if (!visited.insert(current).second) continue;
        auto entry = entries_.find(current);
        if (entry != entries_.end() && entry->second.reader->modifiedAt)
            latest = std::max(latest.value_or(*entry->second.reader->modifiedAt), *entry->second.reader->modifiedAt);
        auto kids = children.find(current);
        if (kids != children.end()) stack.insert(stack.end(), kids->second.begin(), kids->second.end());
    }
    return latest;
}

// The reader's thread id wins as soon as it is known; until then the id from the file name is
// worked out once and kept in the entry. The result refers to a string inside the reader or the
// entry, and scan builds views on it, so neither string may change between the building of those
// views and their last use.
const std::string& CodexTracker::entrySessionId(const std::string& path, const Entry& entry) const {
    if (entry.reader->threadId) return *entry.reader->threadId;
    if (entry.idFromName.empty()) entry.idFromName = sessionId(path);
    return entry.idFromName;
}

// Covers released entries still kept and compressed twins too, not only the published threads. The
// "codex:" prefix gives the same id that scan passes to the reader's limit().
std::vector<std::pair<std::string, CodexUsageSnapshot>> CodexTracker::usageSnapshots() const {
    std::vector<std::pair<std::string, CodexUsageSnapshot>> out;
    for (const auto& [path, entry] : entries_) {
        if (!entry.reader->latestRateLimits) continue;
        out.emplace_back(codexHome(path),
                         CodexUsageSnapshot{*entry.reader->latestRateLimits, "codex:" + entrySessionId(path, entry)});
    }
    return out;
}

std::vector<AgentThread> CodexTracker::scan(const AgentScanContext& context) {
    const double now = context.now;
    const ProcessTable& table = context.processes.table;

    // 1. The rollouts live Codex processes hold open; the lowest pid wins.
    // Which of a process's open files are rollouts is worked out again only when they changed.
    // Views of the holders' rollouts, which stay to the end of the scan, with
    // their holder; sorted by path below, one per path.
    std::vector<std::pair<std::string_view, std::int32_t>> open;
    // Holders met below are stamped with this number; those left with an older one belong to
    // processes no longer listed and are dropped after the loop.
    ++scans_;
    for (const auto& process : context.processes.codex) {
        Holder& holder = holders_[process.pid];
        // Another process under a pid seen before holds files of its own.
        const bool fresh = holder.scan == 0 || holder.startSeconds != process.startSeconds;
        if (fresh) holder.paths.clear();
        // The refresh must stand before `fresh`: it fills the path list, and with the operands
        // swapped a new holder would skip it and end up with no rollouts.
        if (ProcessInspector::refreshOpenFilePaths(process.pid, holder.paths) || fresh) {
            holder.rollouts.clear();
            for (const auto& path : holder.paths)
                if (isTrackedRolloutPath(path)) holder.rollouts.push_back(path);
            holder.startSeconds = process.startSeconds;
        }
        holder.scan = scans_;
        for (const auto& path : holder.rollouts) open.emplace_back(path, process.pid);
    }
    // Pairs sort by path and then by pid, and unique keeps the first of equal paths. Of ("/s/a",
    // 40) and ("/s/a", 12) the pair with 12 remains.
    std::sort(open.begin(), open.end());
    open.erase(std::unique(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               open.end());
    std::erase_if(holders_, [this](const auto& item) { return item.second.scan != scans_; });
    // 2. New entries. Both maps are in path order: they are walked side by side.
    auto at = entries_.begin();
    for (const auto& [path, pid] : open) {
        while (at != entries_.end() && at->first < path) ++at;
        // `at` now stands at the first key not below `path`, which is either the entry itself or
        // the right hint for inserting it. Existing entries keep their reader and so their
        // position in the file.
        if (at == entries_.end() || at->first != path)
            at = entries_.emplace_hint(at, std::string(path), Entry{std::make_shared<CodexRolloutReader>(std::string(path), readerClock_),
                                                       std::nullopt, std::nullopt, {}});
    }
    // 3. Snapshot helper shells.
    std::vector<std::int32_t> holders;
    holders.reserve(open.size());
    for (const auto& [path, pid] : open) holders.push_back(pid);
    // A process may hold several rollouts; its descendants need to be walked only once.
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    std::set<std::int32_t> snapshotPids;
    for (std::int32_t pid : holders) {
        auto ids = snapshotProcessIds(pid, table);
        snapshotPids.insert(ids.begin(), ids.end());
    }
    // Runs after the lookups above and drops answers for processes that are gone or whose pid now
    // belongs to another process, so the cache does not grow without end.
    for (auto it = snapshotCache_.begin(); it != snapshotCache_.end();) {
        auto process = table.processes.find(it->first);
        const bool keep = process != table.processes.end() && process->second.startSeconds == it->second.first;
        it = keep ? std::next(it) : snapshotCache_.erase(it);
    }
    // 4. MCP servers.
    const std::set<std::string> mcpNames = mcpServerNames();

    // 5. Read and classify every entry.
    struct Result {
        AgentActivity activity;
        std::optional<std::int32_t> pid;
        const std::string* path = nullptr;  // the key in `entries_`
        const Entry* entry = nullptr;
        std::optional<AgentUncertainty> uncertainty;
        std::optional<double> stopDate;
    };
    // One per entry, in the entries' order. Readers whose entries go in this
    // scan are kept to its end, as their results may still be looked up.
    std::vector<Result> results;
    results.reserve(entries_.size());
    std::vector<std::shared_ptr<CodexRolloutReader>> retired;
    // Whether any rollout is compressed or names a parent, noted on the way.
    bool anyCompressed = false, anyParent = false;
    // Both maps are in path order, and every open rollout has an entry: they are walked side by side.
    auto opened = open.begin();
    for (auto& [path, entry] : entries_) {
        // The returned events are not needed here: classify and the later steps work from the
        // state that read() leaves in the reader, so reading must come first.
        entry.reader->read();
        std::optional<std::int32_t> pid;
        while (opened != open.end() && opened->first < path) ++opened;
        if (opened != open.end() && opened->first == path) pid = opened->second;
        AgentActivity activity =
            classify(*entry.reader, pid, table, now, entry.callsWithProcess, snapshotPids, mcpNames);
        // Without a holder nothing can still be running, while other activities stay as
        // classified. The release time is set only once and cleared when a process holds the file
        // again, so retention counts from the latest release.
        if (!pid) {
            if (activity.isRunning()) activity = AgentActivity::stopped(StopReason::exited);
            if (!entry.releasedAt) entry.releasedAt = now;
        } else {
            entry.releasedAt.reset();
        }
        // Results are in the order of `entries_` and point into it. The later steps walk both side
        // by side, so no entry may be added or removed before step 11.
        results.push_back(Result{activity, pid, &path, &entry, std::nullopt, std::nullopt});
        anyCompressed = anyCompressed || isCompressedPath(entry.reader->path);
        anyParent = anyParent || entry.reader->parentThreadId.has_value();
    }

    // 6. A compressed rollout whose plain twin is followed publishes nothing.
    // Only compressed rollouts ask: without any, the set stays empty.
    std::set<std::string_view> plainSessionIds;
    if (anyCompressed)
        for (const auto& [path, entry] : entries_)
            if (!isCompressedPath(entry.reader->path)) plainSessionIds.insert(entrySessionId(path, entry));
    auto isDuplicate = [&](const std::string& path, const Entry& entry) {
        return isCompressedPath(entry.reader->path) && plainSessionIds.contains(entrySessionId(path, entry));
    };
    // 7, 8. Session ids and the subagent tree.
    // Only subagents' rollouts name a parent: without one there is no tree to build.
    std::map<std::string_view, std::string_view> pathOfSession;
    // When two rollouts share a session id, emplace keeps the first path, and subagents naming
    // that id are attached to it.
    if (anyParent)
        for (const auto& [path, entry] : entries_)
            if (!isDuplicate(path, entry)) pathOfSession.emplace(entrySessionId(path, entry), path);
    std::map<std::string, std::vector<std::string>> children;
    for (const auto& [path, entry] : entries_) {
        if (isDuplicate(path, entry) || !entry.reader->parentThreadId) continue;
        auto parent = pathOfSession.find(*entry.reader->parentThreadId);
        // A subagent whose parent is not followed is left out of the tree and stands as a thread
        // of its own. A rollout that names itself as parent is not made its own child.
        if (parent != pathOfSession.end() && parent->second != path) children[std::string(parent->second)].push_back(path);
    }

    // 9. Rollouts without turn boundaries, and stale evidence.
    for (auto& result : results) {
        const std::string& path = *result.path;
        const CodexRolloutReader& reader = *result.entry->reader;
        // Much output but no turn event means the activity cannot be told from turns. A held file
        // written less than 120 seconds ago then counts as running; otherwise the classified
        // activity stays and only the uncertainty is noted.
        if (!reader.lastTurnEvent && reader.outputWithoutBoundary >= kOutputsWithoutBoundary) {
            result.uncertainty = AgentUncertainty::missingTurnBoundaries;
            if (reader.modifiedAt && result.pid && now - *reader.modifiedAt < kRecentOutputWithoutBoundary)
                result.activity = AgentActivity::running();
        }
        if (result.activity.isRunning() && result.pid) {
            std::optional<double> lastWrite = latestWriteOf(*result.entry, path, children);
            // The turn event may carry a later time than the known writes; the later of the two is
            // the evidence whose age counts.
            if (reader.lastTurnEventAt)
                lastWrite = std::max(lastWrite.value_or(*reader.lastTurnEventAt), *reader.lastTurnEventAt);
            bool hasLiveWork = false;
            for (const auto& kid : table.descendants(*result.pid, reader.lastTurnEventAt.value_or(AgentTime::distantPast))) {
                // A long command may write nothing to the rollout, so one descendant that counts
                // as work keeps the thread fresh however old the last write is.
                if (countsAsWork(kid, *result.pid, table, snapshotPids, mcpNames)) {
                    hasLiveWork = true;
                    break;
                }
            }
            const Staleness s = staleness(lastWrite, hasLiveWork, now);
            if (s.kind == Staleness::Case::stale) {
                result.uncertainty = AgentUncertainty::staleEvidence;
            } else if (s.kind == Staleness::Case::abandoned) {
                result.uncertainty = AgentUncertainty::staleEvidence;
                result.activity = AgentActivity::stopped(StopReason::interrupted);
                result.stopDate = s.abandonedAt;
            }
        }
    }

    // 10. Diagnostics of the rollouts live processes hold.
    issues_.clear();
    // Issues and versions describe the current scan and are rebuilt each time, whereas `shapes_`
    // gathers keys across scans.
    versions_.clear();
    // `results` holds every entry, in the same order (keyed by the same texts).
    auto resultOf = results.begin();
    for (auto& [path, entry] : entries_) {
        // The step forward belongs before the `continue`; otherwise every entry after one without
        // a holder would be paired with the wrong result.
        const bool held = (resultOf++)->pid.has_value();  // a live process holds it open
        if (!held) continue;
        const CodexRolloutReader& reader = *entry.reader;
        const std::string& file = path;  // clang 14 captures no structured binding
        auto name = [&file] { return ReaderFiles::lastPathComponent(file); };
        if (reader.cliVersion) versions_.insert(*reader.cliVersion);
        if (reader.untypedLines >= 1)
            issues_.insert({AgentProvider::codex, AgentDiagnostic::Kind::untypedRolloutLines, name()});
        if (reader.outputWithoutBoundary >= kOutputsWithoutBoundary)
            issues_.insert({AgentProvider::codex, AgentDiagnostic::Kind::rolloutWithoutTurnBoundaries, name()});
        if (reader.unreadableLimitRecords >= 1)
            issues_.insert({AgentProvider::codex, AgentDiagnostic::Kind::unreadableLimitRecord, name()});
        for (const auto& kind : reader.unknownRecordKinds)
            issues_.insert({AgentProvider::codex, AgentDiagnostic::Kind::unknownRecordKind, kind});
        const std::string version = reader.cliVersion.value_or("unknown");
        // `shapes` only grows, and so do a reader's keys until it starts over:
        // the same count of keys since the last look are the same keys.
        auto noted = std::make_tuple(reader.resets, reader.shapeCounts.size(), reader.cliVersion);
        // The version is part of the comparison because keys are filed by version. Keys first
        // noted under "unknown" are noted again once the reader learns its version, even if their
        // number is unchanged.
        if (entry.shapesNoted != noted) {
            auto& shapeSet = shapes_[version];
            for (const auto& [key, count] : reader.shapeCounts) shapeSet.insert(key);
            entry.shapesNoted = std::move(noted);
        }
        // The missing fields are worked out again only when the reader has moved on or started
        // over. The reset count tells apart a restarted reader that has come back to the same
        // offset.
        const std::pair<std::uint64_t, std::uint64_t> asOf{reader.resets, reader.offset};
        if (entry.missingAsOf != asOf) {
            entry.missing = reader.missingFields();
            entry.missingAsOf = asOf;
        }
        for (const auto& field : entry.missing) {
            const auto kind = field == "token_count.rate_limits" ? AgentDiagnostic::Kind::unreadableLimitRecord
                                                                 : AgentDiagnostic::Kind::expectedFieldMissing;
            issues_.insert({AgentProvider::codex, kind, field + " " + version});
        }
    }

    // 11. Threads.
    // Looked up by path only along the subagent tree.
    std::map<std::string_view, const Result*> resultByPath;
    // The keys view the reader's own path, not the key in `entries_`: the loop below erases
    // entries while lookups go on, and `retired` keeps those readers and their paths alive.
    if (!children.empty())
        for (const auto& result : results) resultByPath.emplace(result.entry->reader->path, &result);
    const ActivityLookup lookup = [&](const std::string& path) -> std::optional<AgentActivity> {
        auto it = resultByPath.find(path);
        if (it == resultByPath.end()) return std::nullopt;
        return it->second->activity;
    };
    std::vector<AgentThread> threads;
    auto nextResult = results.begin();  // in step with the entries, as above
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::string& path = it->first;
        Entry& entry = it->second;
        // Moves on for every entry, including duplicates and those about to be erased, so that
        // each thread gets its own result.
        auto resultIt = nextResult == results.end() ? results.end() : nextResult++;
        if (resultIt == results.end()) {
            ++it;
            continue;
        }
        if (isDuplicate(path, entry)) {
            // A compressed twin that no process holds is dropped at once, without waiting for the
            // retention time.
            if (entry.releasedAt) {
                retired.push_back(entry.reader);
                it = entries_.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        const Result& result = *resultIt;
        const CodexRolloutReader& reader = *entry.reader;
        const std::string& sid = entrySessionId(path, entry);
        const AgentActivity act0 = result.activity;
        // act0 is the thread's own activity and `act` the one that takes its subagents into
        // account. They differ, for instance, when the thread's turn has ended but a subagent
        // keeps it running, which is what the last argument of the record tells.
        AgentActivity act = activityOverSubagents(act0, path, children, lookup);
        std::optional<AgentLimit> limit;
        if (isStoppedFinishedInterruptedOrFailed(act)) {
            limit = reader.limit("codex:" + sid, now);
            // A limit still in force turns even a finished turn into a failed one. Once it lapses,
            // a later scan falls back to the activity found above.
            if (limit) act = AgentActivity::stopped(StopReason::failed);
        }
        std::optional<std::int32_t> pid = result.pid;
        // After the holder is gone the thread keeps the last pid it was published with.
        if (!pid && entry.thread) pid = entry.thread->pid;

        AgentThread record(AgentProvider::codex, sid, pid, reader.originator, act, now,
                           reader.source && *reader.source == "subagent", act.isRunning() && act0.isStopped());
        record.lastEvidenceAt = latestWriteOf(entry, path, children);
        if (!act.isStopped()) record.display = reader.displayActivity();
        record.workingDirectory = reader.cwd;
        record.activeSubagents = activeSubagentCount(path, children, lookup);
        record.signal = AgentSignal::eventLog;
        record.uncertainty = result.uncertainty;
        if (!entry.home) entry.home = codexHome(path);
        record.accountScope = *entry.home;
        record.limit = limit;

        // A reference to the record of the previous scan, so it must be read before `entry.thread`
        // is overwritten below.
        const auto& previous = entry.thread;
        if (previous && previous->activity == act) {
            record.since = previous->since;
        } else if (previous && previous->limit && !record.limit && isStoppedFinishedInterruptedOrFailed(act)) {
            // A lapsed limit is not a new stop, so the time goes back to the turn's end. If the
            // turn ended at 1000 and the limit lapsed at 5000, the thread counts as stopped since
            // 1000.
            record.since = reader.lastTurnEventAt.value_or(previous->since);
        } else if (result.stopDate && act == act0) {
            // An abandoned thread is dated by its evidence: with a last write at 1000 and a scan
            // at 4610 it stopped at 4600. This holds only if neither subagents nor a limit changed
            // the activity.
            record.since = *result.stopDate;
        } else if (previous) {
            // A change between two scans has no better date than this scan. A thread met for the
            // first time takes the time of its last turn event if its activity follows from that
            // event or from a limit.
            record.since = now;
        } else if (act == turnActivity(reader.lastTurnEvent) || record.limit) {
            record.since = reader.lastTurnEventAt.value_or(now);
        }
        entry.thread = record;

        // An entry is dropped in the first scan at least `retention_` seconds after its release,
        // and that scan no longer publishes it. With a retention of 0 it goes in the very scan
        // that finds the holder gone.
        if (entry.releasedAt && now - *entry.releasedAt >= retention_) {
            // From here on the result's `path` and `entry` pointers for this entry are invalid.
            // Subagent lookups may still reach the result, but they read only its activity, which
            // is held by value.
            retired.push_back(entry.reader);
            it = entries_.erase(it);
            continue;
        }
        threads.push_back(std::move(record));
        ++it;
    }
    return threads;
}
