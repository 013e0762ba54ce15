/*
 * Works out which agent accounts exist and how close each one is to its limits. Discovery inspects
 * folders under a home directory and turns those it recognises into accounts; build then merges
 * given accounts, limits found on threads and Codex snapshots into one usage entry per account,
 * and the free limits function flattens those entries into a sorted list. Everything is joined on
 * provider plus canonical scope, so accounts must be made through the two-argument constructor,
 * which resolves the path on disk.
 */
#include "AgentMonitor/Accounts/AgentAccount.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <tuple>

#include "AgentMonitor/Process/AgentProcessScanner.h"
#include "AgentMonitor/Support/TimeBase.h"

AgentAccount::AgentAccount(AgentProvider provider, std::string_view scope)
    : provider(provider), scope(canonical(scope)) {}

// realpath fails for a path that does not exist, and then the normalised text stands in, so a
// missing folder still has a stable key. Given a null buffer, realpath allocates the result, which
// must be freed here.
std::string AgentAccount::canonical(std::string_view path) {
    std::string normal = AgentProcessScanner::normalizedPath(path);
    if (char* resolved = ::realpath(normal.c_str(), nullptr)) {
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    return normal;
}

std::string AgentAccount::key() const { return std::string(rawValue(provider)) + ":" + scope; }

bool AgentAccount::operator<(const AgentAccount& other) const {
    const auto a = rawValue(provider), b = rawValue(other.provider);
    if (a != b) return a < b;
    return scope < other.scope;
}

std::vector<double> AgentAccountUsage::resets(double after) const {
    std::vector<double> out;
    if (limit && limit->resetsAt > after) out.push_back(limit->resetsAt);
    for (const auto& w : windows)
        if (w.resetsAt && *w.resetsAt > after) out.push_back(*w.resetsAt);
    std::sort(out.begin(), out.end());
    // unique drops only neighbouring duplicates, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {
// Keeps the limit reached last; on equal reach the later reset; on a full tie the one held.
bool replaces(const AgentLimit& held, const AgentLimit& candidate) {
    // Reach time outranks reset time: a candidate reached at 200 and resetting at 500 replaces one
    // reached at 100 and resetting at 900.
    return !(std::tie(held.reachedAt, held.resetsAt) >= std::tie(candidate.reachedAt, candidate.resetsAt));
}
}  // namespace

std::vector<AgentAccountUsage> AgentAccountUsage::build(const std::vector<AgentAccount>& accounts,
                                                        const std::vector<AgentThread>& threads,
                                                        const std::map<std::string, CodexUsageSnapshot>& codexSnapshots,
                                                        double now) {
    std::vector<AgentAccount> set(accounts.begin(), accounts.end());
    std::map<std::string, AgentLimit> limitsByKey;
    for (const auto& t : threads) {
        // A limit whose reset equals now is already over. Such a thread adds neither a limit nor
        // an account.
        if (!t.limit || !(t.limit->resetsAt > now)) continue;
        // Building an account resolves the scope, so threads that name one folder through
        // different links share a key.
        AgentAccount account(t.limit->provider, t.limit->scope);
        auto key = account.key();
        set.push_back(std::move(account));
        auto it = limitsByKey.find(key);
        if (it == limitsByKey.end()) limitsByKey.emplace(std::move(key), *t.limit);
        else if (replaces(it->second, *t.limit)) it->second = *t.limit;
    }
    for (const auto& [home, snapshot] : codexSnapshots) set.emplace_back(AgentProvider::codex, home);
    // Sorting brings equal accounts together for unique and also fixes the order of the returned
    // usages.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());

    std::vector<AgentAccountUsage> out;
    out.reserve(set.size());
    for (const auto& account : set) {
        AgentAccountUsage usage;
        usage.account = account;
        if (auto it = limitsByKey.find(account.key()); it != limitsByKey.end()) usage.limit = it->second;
        if (account.provider == AgentProvider::codex) {
            // The lookup uses the resolved scope, so the map has to be keyed by canonical home
            // paths for a snapshot to match.
            if (auto it = codexSnapshots.find(account.scope); it != codexSnapshots.end()) {
                const auto& snapshot = it->second;
                for (const auto& w : snapshot.limits.windows) {
                    Window window;
                    window.window = AgentLimit::windowFromMinutes(w.minutes);
                    // A window without a reset time counts as live. Once the reset has passed, the
                    // percentage belongs to a finished period and is left empty: with a reset at
                    // 500 and now at 600, only the time 500 is kept.
                    const bool live = w.resetsAt.value_or(AgentTime::distantFuture) > now;
                    if (live) window.usedPercent = w.usedPercent;
                    window.resetsAt = w.resetsAt;
                    usage.windows.push_back(window);
                }
                usage.windowsAt = snapshot.limits.at;
                // activeLimit returns only windows that have a reset time, which is why it can be
                // dereferenced below. A record without its own time counts as reached now when
                // compared with the thread's limit.
                if (auto active = snapshot.limits.activeLimit(now)) {
                    AgentLimit candidate(AgentProvider::codex, snapshot.threadId, account.scope, *active->resetsAt,
                                         AgentLimit::windowFromMinutes(active->minutes),
                                         snapshot.limits.at.value_or(now));
                    if (!usage.limit || replaces(*usage.limit, candidate)) usage.limit = candidate;
                }
            }
        }
        out.push_back(std::move(usage));
    }
    return out;
}

std::vector<AgentLimit> limits(const std::vector<AgentAccountUsage>& usages) {
    std::vector<AgentLimit> out;
    for (const auto& u : usages)
        if (u.limit) out.push_back(*u.limit);
    std::stable_sort(out.begin(), out.end(), [](const AgentLimit& a, const AgentLimit& b) {
        if (a.resetsAt != b.resetsAt) return a.resetsAt < b.resetsAt;
        return a.account() < b.account();
    });
    return out;
}

namespace AgentAccountDiscovery {

const std::set<std::string, std::less<>>& excludedHomeEntries() {
    static const std::set<std::string, std::less<>> set{".Trash", ".cache", ".npm", ".cargo",
                                                        ".rustup", ".gradle", ".m2", ".git"};
    return set;
}

namespace {
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
std::vector<std::string> listNames(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            // Both names start with a dot and would otherwise pass the hidden-entry filter in
            // discover, making the home and its parent candidates.
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    return names;
}
}  // namespace

std::optional<AgentProvider> provider(std::string_view directory) {
    const std::string dir(directory);
    if (!isFolder(dir)) return std::nullopt;
    // A projects folder points to Claude and a sessions folder to Codex, but each needs a second
    // sign. Projects with sessions and no config.toml gives Claude; sessions with config.toml
    // gives Codex; sessions alone gives nothing.
    const bool s = isFolder(dir + "/sessions"), p = isFolder(dir + "/projects"), t = exists(dir + "/config.toml");
    if (p && !t) {
        if (s || exists(dir + "/settings.json") || exists(dir + "/.claude.json")) return AgentProvider::claude;
        return std::nullopt;
    }
    // Projects can still be true here only beside config.toml, a mix that is assigned to neither
    // provider.
    if (p || !s) return std::nullopt;
    if (t || exists(dir + "/version.json") || exists(dir + "/history.jsonl")) return AgentProvider::codex;
    return std::nullopt;
}

std::vector<AgentAccount> discover(std::string_view home) {
    const std::string h = AgentProcessScanner::normalizedPath(home);
    std::vector<std::string> candidates;
    for (auto& name : listNames(h))
        if (name.starts_with(".") && !excludedHomeEntries().contains(name)) candidates.push_back(h + "/" + name);
    for (auto& name : listNames(h + "/.config")) candidates.push_back(h + "/.config/" + name);
    std::vector<AgentAccount> out;
    for (const auto& c : candidates)
        if (auto p = provider(c)) out.emplace_back(*p, c);
    std::sort(out.begin(), out.end());
    // Entries that link to the same folder have equal resolved scopes and collapse into one
    // account.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace AgentAccountDiscovery
