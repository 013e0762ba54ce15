#include "AgentMonitor/Monitor/AgentMonitor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "AgentMonitor/Accounts/CodexUsageReader.h"
#include "AgentMonitor/Readers/Claude/ClaudeTracker.h"
#include "AgentMonitor/Readers/Codex/CodexTracker.h"
#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/Grok/GrokTracker.h"
#include "AgentMonitor/Readers/OpenCode/OpenCodeTracker.h"
#include "AgentMonitor/Titles/AgentTitles.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "Platform/Time/Clock.h"

namespace {
double currentTime() { return Time::now().sinceReferenceDate; }

// The timer needs a finite positive period; anything else scans once a second.
double usableInterval(double interval) {
    if (!std::isfinite(interval) || !(interval > 0)) return 1.0;
    return std::min(interval, 86400.0 * 365);
}
}  // namespace

struct AgentMonitor::Core {
    Configuration configuration;
    std::string home;
    Dispatch::Queue queue;

    // On `queue`.
    Dispatch::Timer timer;
    bool hasTimer = false;
    Handler handler;
    Dispatch::Queue handlerQueue = Dispatch::Queue::main();

    // Under `lock`.
    mutable std::mutex lock;
    std::shared_ptr<const std::vector<AgentThread>> published = std::make_shared<const std::vector<AgentThread>>();
    AgentDiagnostics publishedDiagnostics;
    std::vector<AgentAccountUsage> publishedAccounts;

    // Account and usage state, on `queue`.
    std::vector<AgentAccount> discoveredAccounts;
    std::optional<double> discoveredAt;
    std::set<std::string> processCodexHomes;
    CodexUsageReader usageReader;
    std::map<std::string, CodexUsageSnapshot> diskUsage;
    std::optional<double> diskUsageReadAt;

    PublishFilter filter;
    std::set<AgentProcess> recorded;
    // What `recorded` and `mayLackRecord` were last worked out from.
    struct RecordedInputs {
        std::vector<AgentProcess> claude;
        std::set<std::int32_t> recordPids;
        std::size_t watched = 0;
        std::string defaultClaude;
    };
    std::optional<RecordedInputs> recordedInputs;
    // Claude Code sessions, not nested, without a record seen, in a watched folder.
    std::vector<AgentProcess> mayLackRecord;
    std::map<AgentProcess, double> missingSince;
    AgentProcessScanner processes;
    std::unique_ptr<ClaudeTracker> claude;
    std::unique_ptr<CodexTracker> codex;
    std::unique_ptr<GrokTracker> grok;
    std::unique_ptr<OpenCodeTracker> openCode;
    std::vector<AgentProviderAdapter*> adapters;
    std::optional<AgentTitles> titles;
    // The last published threads by id, refilled whenever another list was published (its buckets stay).
    std::unordered_map<std::string_view, const AgentThread*> previousById;
    // The list `previousById` was built for (its keys are views into it): an
    // unchanged list is kept as it was published, and so is the map.
    std::shared_ptr<const std::vector<AgentThread>> previousByIdOf;
    // For each thread kept by the publish filter, the one last published under its id (or none).
    std::vector<const AgentThread*> lastOf;

    explicit Core(Configuration c);

    void installTimer(const std::weak_ptr<Core>& self, Handler onChange, Dispatch::Queue onQueue);
    void cancelTimer();
    void tick(bool& first);
    bool scan();
    // `AgentMonitor::sortForPublish`, taking the last published order where it still holds.
    // `lastOf[i]` is the thread last published under the id of `threads[i]`, or none.
    static void sortForPublish(std::vector<AgentThread>& threads, const std::vector<const AgentThread*>& lastOf,
                               const std::vector<AgentThread>& before);
    AgentDiagnostics collectDiagnostics(const AgentProcessScanner::Result& result, double now);
    std::vector<AgentAccountUsage> refreshAccounts(const AgentProcessScanner::Result& result,
                                                   const std::vector<AgentThread>& threads, double now);
};

AgentMonitor::Core::Core(Configuration c)
    : configuration(std::move(c)), queue(Dispatch::Queue::serial("agent-monitor")) {
    home = configuration.homeDirectory.value_or(AgentProcessScanner::homeDirectory());
    auto claudeDirs = configuration.claudeConfigDirs;
    auto codexHomes = configuration.codexHomes;
    auto grokHomes = configuration.grokHomes;
    auto openCodeDirs = configuration.openCodeDataDirs;
    if (configuration.includeDefaultDirs) {
        claudeDirs.push_back(home + "/.claude");
        codexHomes.push_back(home + "/.codex");
        grokHomes.push_back(home + "/.grok");
        openCodeDirs.push_back(home + "/.local/share/opencode");
    }
    const double retention = configuration.exitedRetention;
    claude = std::make_unique<ClaudeTracker>(claudeDirs, retention);
    codex = std::make_unique<CodexTracker>(codexHomes, configuration.restrictCodexToHomes, retention, currentTime);
    grok = std::make_unique<GrokTracker>(grokHomes, !configuration.discoverFromProcesses, retention);
    openCode = std::make_unique<OpenCodeTracker>(openCodeDirs, !configuration.discoverFromProcesses,
                                                 home + "/.local/share/opencode", retention);
    adapters = {claude.get(), codex.get(), grok.get(), openCode.get()};
    filter.stopConfirmation = configuration.stopConfirmation;
    if (configuration.readTitles)
        titles.emplace(AgentTitles::Sources{home + "/.t3/userdata/statev2.sqlite",
                                            home + "/Library/Application Support/Claude/claude-code-sessions"},
                       5.0);
}

void AgentMonitor::Core::installTimer(const std::weak_ptr<Core>& self, Handler onChange, Dispatch::Queue onQueue) {
    if (hasTimer) return;
    handler = std::move(onChange);
    handlerQueue = std::move(onQueue);
    const double interval = usableInterval(configuration.interval);
    auto first = std::make_shared<bool>(true);
    timer = Dispatch::Timer::repeating(
        queue, interval,
        [self, first] {
            if (auto core = self.lock()) core->tick(*first);
        },
        interval / 10);
    hasTimer = true;
    tick(*first);  // the timer's first deadline is now
}

void AgentMonitor::Core::cancelTimer() {
    timer.cancel();
    timer = Dispatch::Timer();
    hasTimer = false;
    handler = nullptr;
}

void AgentMonitor::Core::tick(bool& first) {
    const bool changed = scan();
    if (!changed && !first) return;
    first = false;
    std::shared_ptr<const std::vector<AgentThread>> snap;
    {
        std::lock_guard guard(lock);
        snap = published;
    }
    if (handlerQueue)
        handlerQueue.async([h = handler, snap] {
            if (h) h(*snap);
        });
}

bool AgentMonitor::Core::scan() {
    const double now = currentTime();
    AgentScanContext context;
    context.now = now;
    context.processes = processes.scan(configuration.discoverFromProcesses);

    // Only this queue publishes: the last published list stays as it is through the scan.
    std::shared_ptr<const std::vector<AgentThread>> before;
    {
        std::lock_guard guard(lock);
        before = published;
    }
    // Keys into `before`, which stays alive to the end of the scan; the
    // first of a repeated id is the one found.
    if (previousByIdOf != before) {
        previousById.clear();
        previousById.reserve(before->size());
        for (const auto& t : *before) previousById.emplace(t.id, &t);
        previousByIdOf = before;
    }

    std::vector<std::vector<AgentThread>> found(adapters.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        try {
            found[i] = adapters[i]->scan(context);
            total += found[i].size();
        } catch (...) {
            // A reader that fails on input it did not expect contributes nothing this scan.
        }
    }
    // The lists are joined once, each thread with what it was last published as.
    // When every thread was published last time, each under an id of its own,
    // they are joined in that order: the publishing order then mostly stands
    // as it is, instead of every thread being moved once more to sort them.
    std::vector<const AgentThread*> lastFound;
    lastFound.reserve(total);
    bool asBefore = total > 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots(asBefore ? before->size() : 0, {0, 0});  // (list + 1, index)
    for (std::size_t l = 0; l < found.size(); ++l)
        for (std::size_t i = 0; i < found[l].size(); ++i) {
            auto it = previousById.find(found[l][i].id);
            const AgentThread* last = it != previousById.end() ? it->second : nullptr;
            lastFound.push_back(last);
            if (!asBefore) continue;
            if (!last) {
                asBefore = false;
                continue;
            }
            auto& slot = slots[static_cast<std::size_t>(last - before->data())];
            if (slot.first != 0) {
                asBefore = false;
                continue;
            }
            slot = {static_cast<std::uint32_t>(l + 1), static_cast<std::uint32_t>(i)};
        }
    std::vector<AgentThread> threads;
    threads.reserve(total);
    if (asBefore) {
        lastFound.clear();
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const auto [list, index] = slots[k];
            if (list == 0) continue;
            lastFound.push_back(&(*before)[k]);
            threads.push_back(std::move(found[list - 1][index]));
        }
    } else {
        for (auto& list : found)
            threads.insert(threads.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    found.clear();
    if (titles) titles->apply(threads, now);

    auto diagnostics = collectDiagnostics(context.processes, now);
    {
        std::lock_guard guard(lock);
        publishedDiagnostics = std::move(diagnostics);
    }

    // Only ids held back before this scan can have gone unreported: the
    // ids of this scan are kept aside for them, as the threads move on.
    std::vector<std::string> reportedIds;
    const bool mayForget = !filter.pendingStops.empty() || !filter.pendingFirstSights.empty();
    if (mayForget)
        for (const auto& t : threads) reportedIds.push_back(t.id);

    // Filtered in place: a thread that is published as it is stays where it is.
    // What each kept thread was last published as is noted for the ordering.
    std::size_t kept = 0;
    lastOf.clear();
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const AgentThread* last = lastFound[i];
        switch (filter.decide(threads[i], last, now)) {
        case PublishFilter::Verdict::thread:
            if (kept != i) threads[kept] = std::move(threads[i]);
            ++kept;
            lastOf.push_back(last);
            break;
        case PublishFilter::Verdict::previous:
            threads[kept++] = *last;
            lastOf.push_back(last);
            break;
        case PublishFilter::Verdict::none: break;
        }
    }
    threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(kept), threads.end());
    std::vector<AgentThread> output = std::move(threads);
    if (mayForget) filter.keepOnly(std::set<std::string_view>(reportedIds.begin(), reportedIds.end()));
    sortForPublish(output, lastOf, *before);

    auto accounts = refreshAccounts(context.processes, output, now);
    processes.recycle(std::move(context.processes.table));
    std::lock_guard guard(lock);
    const bool threadsChanged = output != *published;
    const bool changed = threadsChanged || accounts != publishedAccounts;
    // An equal list leaves the published one in place, for the next scan's look-ups too.
    if (threadsChanged) published = std::make_shared<const std::vector<AgentThread>>(std::move(output));
    publishedAccounts = std::move(accounts);
    return changed;
}

AgentMonitor::PublishFilter::Verdict AgentMonitor::PublishFilter::decide(const AgentThread& thread,
                                                                        const AgentThread* previous, double now) {
    const bool freshStop = thread.activity.isStopped() && thread.activity != AgentActivity::stopped(StopReason::exited);
    if (!previous && freshStop && now - thread.since < 10) {
        auto [it, inserted] = pendingFirstSights.emplace(thread.id, now);
        if (now - it->second < stopConfirmation) return Verdict::none;
        return Verdict::thread;
    }
    if (!pendingFirstSights.empty()) pendingFirstSights.erase(thread.id);
    if (freshStop && previous && !previous->activity.isStopped()) {
        auto [it, inserted] = pendingStops.emplace(thread.id, now);
        if (now - it->second >= stopConfirmation) {
            pendingStops.erase(it);
            return Verdict::thread;
        }
        return Verdict::previous;
    }
    if (!pendingStops.empty()) pendingStops.erase(thread.id);
    return Verdict::thread;
}

std::optional<AgentThread> AgentMonitor::PublishFilter::filterForPublish(const AgentThread& thread,
                                                                        const AgentThread* previous, double now) {
    switch (decide(thread, previous, now)) {
    case Verdict::thread: return thread;
    case Verdict::previous: return *previous;
    case Verdict::none: break;
    }
    return std::nullopt;
}

void AgentMonitor::PublishFilter::keepOnly(const std::set<std::string_view>& reported) {
    std::erase_if(pendingStops, [&](const auto& e) { return !reported.contains(e.first); });
    std::erase_if(pendingFirstSights, [&](const auto& e) { return !reported.contains(e.first); });
}

AgentDiagnostics AgentMonitor::Core::collectDiagnostics(const AgentProcessScanner::Result& result, double now) {
    AgentDiagnostics out;
    for (auto* adapter : adapters) {
        auto issues = adapter->issues();
        out.issues.insert(issues.begin(), issues.end());
        if (auto v = adapter->versions(); !v.empty()) out.versions[adapter->provider()] = std::move(v);
        if (auto s = adapter->shapes(); !s.empty()) out.shapes[adapter->provider()] = std::move(s);
    }
    // The folder a Claude Code process uses when it announces none.
    const std::string defaultClaude = AgentProcessScanner::normalizedPath(AgentProcessScanner::homeDirectory() + "/.claude");
    const auto& recordPids = claude->recordPids();
    const auto& watched = claude->configDirs();
    // Which processes may lack a record follows from the Claude processes,
    // the records' pids and the watched folders (which only grow) alone:
    // while none of them changed, they are the ones found last time.
    const bool sameInputs = recordedInputs && recordedInputs->claude == result.claude &&
                            recordedInputs->recordPids == recordPids && recordedInputs->watched == watched.size() &&
                            recordedInputs->defaultClaude == defaultClaude;
    if (!sameInputs) {
        const std::set<AgentProcess> live(result.claude.begin(), result.claude.end());
        std::erase_if(recorded, [&live](const AgentProcess& p) { return !live.contains(p); });
        for (const auto& p : result.claude)
            if (recordPids.contains(p.pid)) recorded.insert(p);
        mayLackRecord.clear();
        for (const auto& p : result.claude) {
            if (!p.isSession || p.isNested || recorded.contains(p)) continue;
            const std::string dir = p.configDir.value_or(defaultClaude);
            if (std::find(watched.begin(), watched.end(), dir) == watched.end()) continue;
            mayLackRecord.push_back(p);
        }
        recordedInputs = RecordedInputs{result.claude, recordPids, watched.size(), defaultClaude};
    }

    const double nowUnix = AgentTime::toUnix(now);
    std::map<AgentProcess, double> newMissing;
    for (const auto& p : mayLackRecord) {
        if (nowUnix - static_cast<double>(p.startSeconds) < 15) continue;
        auto it = missingSince.find(p);
        const double since = it == missingSince.end() ? now : it->second;
        newMissing[p] = since;
        if (now - since >= 30) {
            std::string detail = std::to_string(p.pid);
            if (p.shape) detail += " " + *p.shape;
            out.issues.insert({AgentProvider::claude, AgentDiagnostic::Kind::sessionWithoutRecord, detail});
        }
    }
    missingSince = std::move(newMissing);
    return out;
}

std::vector<AgentAccountUsage> AgentMonitor::Core::refreshAccounts(const AgentProcessScanner::Result& result,
                                                                   const std::vector<AgentThread>& threads, double now) {
    if (configuration.includeDefaultDirs &&
        (!discoveredAt || now - *discoveredAt >= configuration.accountRescanInterval)) {
        discoveredAt = now;
        discoveredAccounts = AgentAccountDiscovery::discover(home);
        for (const auto& a : discoveredAccounts)
            if (a.provider == AgentProvider::claude) claude->addConfigDir(a.scope);
    }
    // A relative CODEX_HOME names a folder relative to the agent's own working
    // folder, which is not ours: only absolute homes are taken.
    if (configuration.discoverFromProcesses)
        for (const auto& announced : result.codexHomes)
            if (ReaderFiles::isAbsolutePath(announced)) processCodexHomes.insert(announced);

    std::vector<AgentAccount> accounts = discoveredAccounts;
    for (const auto& dir : claude->configDirs())
        if (isDirectory(dir)) accounts.emplace_back(AgentProvider::claude, dir);
    std::set<std::string> codexFolders = processCodexHomes;
    if (configuration.includeDefaultDirs) codexFolders.insert(home + "/.codex");
    codexFolders.insert(configuration.codexHomes.begin(), configuration.codexHomes.end());
    for (const auto& folder : codexFolders) {
        // Normalised before the test, so that a configured "~/…" home counts as the tracker watches it.
        const std::string normal = AgentProcessScanner::normalizedPath(folder);
        if (isDirectory(normal)) accounts.emplace_back(AgentProvider::codex, normal);
    }

    std::map<std::string, CodexUsageSnapshot> usage;
    for (const auto& [codexHomePath, snapshot] : codex->usageSnapshots()) {
        const std::string key = AgentAccount::canonical(codexHomePath);
        auto it = usage.find(key);
        usage.insert_or_assign(key, newerUsage(it == usage.end() ? std::nullopt : std::optional(it->second), snapshot));
    }

    std::set<AgentAccount> codexAccounts;
    for (const auto& a : accounts)
        if (a.provider == AgentProvider::codex) codexAccounts.insert(a);
    for (const auto& [key, snapshot] : usage) codexAccounts.emplace(AgentProvider::codex, key);

    if (!diskUsageReadAt || now - *diskUsageReadAt >= configuration.usageReadInterval) {
        diskUsageReadAt = now;
        std::map<std::string, CodexUsageSnapshot> disk;
        for (const auto& a : codexAccounts)
            if (auto snapshot = usageReader.read(a.scope)) disk.insert_or_assign(a.scope, std::move(*snapshot));
        diskUsage = std::move(disk);
    }
    for (const auto& [key, snapshot] : diskUsage) {
        auto it = usage.find(key);
        usage.insert_or_assign(key, newerUsage(it == usage.end() ? std::nullopt : std::optional(it->second), snapshot));
    }
    return AgentAccountUsage::build(accounts, threads, usage, now);
}

// ---------------------------------------------------------------------------

AgentMonitor::AgentMonitor() : AgentMonitor(Configuration{}) {}

AgentMonitor::AgentMonitor(Configuration configuration) : core_(std::make_shared<Core>(std::move(configuration))) {}

AgentMonitor::~AgentMonitor() {
    // Serial: this waits for a scan in progress, and no tick runs after it.
    core_->queue.sync([core = core_.get()] { core->cancelTimer(); });
}

const AgentMonitor::Configuration& AgentMonitor::configuration() const { return core_->configuration; }

void AgentMonitor::start(Dispatch::Queue queue, Handler onChange) {
    std::weak_ptr<Core> weak = core_;
    core_->queue.async([weak, queue = std::move(queue), onChange = std::move(onChange)]() mutable {
        if (auto core = weak.lock()) core->installTimer(weak, std::move(onChange), std::move(queue));
    });
}

void AgentMonitor::stop() {
    core_->queue.sync([core = core_.get()] { core->cancelTimer(); });
}

std::vector<AgentThread> AgentMonitor::snapshot() const {
    std::shared_ptr<const std::vector<AgentThread>> snap;
    {
        std::lock_guard guard(core_->lock);
        snap = core_->published;
    }
    return *snap;
}

AgentDiagnostics AgentMonitor::diagnostics() const {
    std::lock_guard guard(core_->lock);
    return core_->publishedDiagnostics;
}

std::vector<AgentAccountUsage> AgentMonitor::accounts() const {
    std::lock_guard guard(core_->lock);
    return core_->publishedAccounts;
}

std::vector<AgentThread> AgentMonitor::scanNow() {
    core_->queue.sync([core = core_.get()] { core->scan(); });
    return snapshot();
}

namespace {
// Puts the threads in publishing order through the order they were last
// published in, when each was published before with the same `since` (ids
// are unique there): the order of those keys cannot have changed. False,
// leaving the list as it was, when that does not hold.
bool sortAsBefore(std::vector<AgentThread>& threads, const std::vector<const AgentThread*>& lastOf,
                  const std::vector<AgentThread>& before) {
    std::vector<std::int32_t> slot(before.size(), -1);
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const AgentThread* last = lastOf[i];
        if (!last || !(last->since == threads[i].since)) return false;
        auto& at = slot[static_cast<std::size_t>(last - before.data())];
        if (at >= 0) return false;
        at = static_cast<std::int32_t>(i);
    }
    std::erase(slot, -1);
    bool same = true;
    for (std::size_t i = 0; i < slot.size() && same; ++i) same = slot[i] == static_cast<std::int32_t>(i);
    if (same) return true;
    std::vector<AgentThread> sorted;
    sorted.reserve(threads.size());
    for (const auto i : slot) sorted.push_back(std::move(threads[static_cast<std::size_t>(i)]));
    threads = std::move(sorted);
    return true;
}
}  // namespace

void AgentMonitor::Core::sortForPublish(std::vector<AgentThread>& threads, const std::vector<const AgentThread*>& lastOf,
                                        const std::vector<AgentThread>& before) {
    if (!sortAsBefore(threads, lastOf, before)) AgentMonitor::sortForPublish(threads);
}

void AgentMonitor::sortForPublish(std::vector<AgentThread>& threads) {
    // The order is found on indices, and each thread is moved once: sorting
    // the threads themselves moves every one of them about several times.
    std::vector<std::size_t> order(threads.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&threads](std::size_t i, std::size_t j) {
        const AgentThread& a = threads[i];
        const AgentThread& b = threads[j];
        if (a.since != b.since) return a.since > b.since;
        return a.id > b.id;
    });
    if (std::is_sorted(order.begin(), order.end())) return;
    std::vector<AgentThread> sorted;
    sorted.reserve(threads.size());
    for (const std::size_t i : order) sorted.push_back(std::move(threads[i]));
    threads = std::move(sorted);
}

bool AgentMonitor::isDirectory(const std::string& path) { return ReaderFiles::isDirectory(path); }

CodexUsageSnapshot AgentMonitor::newerUsage(const std::optional<CodexUsageSnapshot>& existing,
                                            const CodexUsageSnapshot& fresh) {
    if (!existing) return fresh;
    if (fresh.limits.at.value_or(AgentTime::distantPast) > existing->limits.at.value_or(AgentTime::distantPast))
        return fresh;
    return *existing;
}
