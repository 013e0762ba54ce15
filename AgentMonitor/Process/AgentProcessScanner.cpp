/*
 * Turns the system's process list into lists of running claude, codex, grok and opencode agents,
 * plus a parent-to-children table of the user's own processes. Each scan walks the sorted pid
 * listing beside the caches left by the scan before, and `mustRead` decides which pids are read
 * anew. A process is classified from its executable path, then its arguments and environment, and
 * the outcome is kept until its start time or name changes. The caller may hand the table back
 * through `recycle` so that the next scan updates it in place. Scans change the shared caches
 * without a lock here, so calls must not overlap.
 */
#include "AgentMonitor/Process/AgentProcessScanner.h"

#include "Platform/Host/StateDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "AgentMonitor/Support/TimeBase.h"
#include "Platform/Time/Clock.h"

// A field hashed here must also take part in equality, or two equal values could land in different
// buckets. An absent string mixes in the constant 7 instead of a string hash, so absent and empty
// are treated as different inputs.
std::size_t std::hash<AgentProcess>::operator()(const AgentProcess& p) const noexcept {
    std::size_t h = std::hash<std::int32_t>()(p.pid);
    // Each step folds in the running hash, so order counts: the same text in `cwd` and in `pwd`
    // leads to different results.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>()(p.startSeconds));
    mix(p.isSession);
    mix(p.isNested);
    for (const auto* s : {&p.configDir, &p.shape, &p.cwd, &p.pwd}) mix(s->has_value() ? std::hash<std::string>()(**s) : 7);
    return h;
}

std::vector<ProcessInspector::Info> ProcessTable::descendants(std::int32_t pid, double startedSince) const {
    return descendants(processes, children, pid, startedSince);
}

// Walks the child lists depth first with an explicit stack. The starting pid is not pushed, so it
// turns up only if the lists lead back to it. The result is in walk order, not pid order.
std::vector<ProcessInspector::Info> ProcessTable::descendants(
    const std::map<std::int32_t, ProcessInspector::Info>& processes,
    const std::map<std::int32_t, std::vector<std::int32_t>>& children, std::int32_t pid, double startedSince) {
    std::vector<ProcessInspector::Info> out;
    std::vector<std::int32_t> stack;
    if (auto it = children.find(pid); it != children.end()) stack = it->second;
    std::set<std::int32_t> visited;
    // Converted once, because `startUnix` is compared on the Unix scale.
    const double since = AgentTime::toUnix(startedSince);
    while (!stack.empty()) {
        const auto c = stack.back();
        stack.pop_back();
        // Keeps a loop in the parent links, such as a process listed as its own parent, from
        // running forever.
        if (!visited.insert(c).second) continue;
        auto info = processes.find(c);
        // A pid missing from the table ends its branch: its own children are not visited through
        // it.
        if (info == processes.end()) continue;
        // The start time filters what is returned, not what is walked. With a limit of 100, a
        // child started at 90 is left out, but its own child started at 120 is still found.
        if (info->second.startUnix() >= since) out.push_back(info->second);
        if (auto it = children.find(c); it != children.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// Takes the effective user; `scan` reports processes of this uid and leaves out the rest.
AgentProcessScanner::AgentProcessScanner() : uid_(::geteuid()) {}

// A non-empty `HOME` wins, then the password entry of the real user, and last the root folder, so
// the result is not empty for want of a `HOME`.
std::string AgentProcessScanner::homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Works on the text alone: links, `..` and relative paths stay as they are. Trailing slashes go,
// but a lone `/` survives because the loop stops at one character. With home `/Users/a`, `~/x/`
// becomes `/Users/a/x`.
std::string AgentProcessScanner::normalizedPath(std::string_view path) {
    std::string out;
    // Only "~" and "~/…" name the user's own home; "~user" is left as written.
    if (path == "~" || path.starts_with("~/")) {
        out = homeDirectory();
        out.append(path.substr(1));
    } else {
        out = std::string(path);
    }
    while (out.size() >= 2 && out.back() == '/') out.pop_back();
    return out;
}

namespace {
// The view points into the caller's text and must not outlive it. A path ending in a slash gives
// an empty name.
std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A variable set to nothing comes back as an empty string, not as none; callers that treat the two
// alike must check for it.
std::optional<std::string> environmentValue(const ProcessInspector::Arguments& args, const char* key) {
    auto it = args.environment.find(key);
    if (it == args.environment.end()) return std::nullopt;
    return it->second;
}

// The variables the simulated Mac's folder is found from, in one text.
std::string simulatedMacEnvironment() {
    std::string key;
    for (const char* name : {"QUILLMOOR_SIM_DIR", "XDG_STATE_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        // `=` marks a set variable and `-` an unset one, so unset and empty differ. The closing
        // zero byte cannot occur inside a value, which keeps neighbours apart: with only `HOME=/a`
        // set, the text is `-`, zero, `-`, zero, `=/a`, zero.
        key += value ? '=' : '-';
        if (value) key += value;
        key += '\0';
    }
    return key;
}

// Compares whole arguments, so `--help=x` does not match `--help`. Callers start at 1 to skip the
// program name; a start past the end finds nothing.
bool anyIn(const std::vector<std::string>& argv, std::size_t from, const std::set<std::string, std::less<>>& set) {
    for (std::size_t i = from; i < argv.size(); ++i)
        if (set.contains(argv[i])) return true;
    return false;
}
}  // namespace

// A process started for another simulated Mac (another test's, say) is not
// on ours; a process that names none is the real world's and counts.
bool AgentProcessScanner::onAnotherSimulatedMac(const ProcessInspector::Arguments& args) const {
    const auto theirs = environmentValue(args, "QUILLMOOR_SIM_DIR");
    // An empty value counts as naming none.
    if (!theirs || theirs->empty()) return false;
    // Our folder follows our environment only: it is looked up (which also
    // creates it) once for each environment, not for every agent classified.
    std::string environment = simulatedMacEnvironment();
    // One remembered pair is enough, as the environment rarely changes: a different text replaces
    // both the key and the folder.
    if (!ourSimulatedMac_ || ourSimulatedMac_->first != environment)
        ourSimulatedMac_.emplace(std::move(environment), normalizedPath(Host::stateDirectory().string()));
    // Both sides went through `normalizedPath`, so a trailing slash alone does not make two
    // folders differ.
    return normalizedPath(*theirs) != ourSimulatedMac_->second;
}

// Judges by path alone. A file such as `/x/claude/versions/1.2.3` is claude although its name is a
// number, while a `grok-` name counts only under `/.grok/downloads/` or `/.grok/bin/`.
AgentProcessScanner::Kind AgentProcessScanner::kind(std::string_view path) {
    const auto file = fileName(path);
    if (file == "claude" || path.find("/claude/versions/") != std::string_view::npos) return Kind::claude;
    if (file == "codex") return Kind::codex;
    if (file == "grok" || path.find("/.grok/bin/") != std::string_view::npos ||
        (file.starts_with("grok-") && path.find("/.grok/downloads/") != std::string_view::npos))
        return Kind::grok;
    if (file == "opencode") return Kind::opencode;
    return Kind::other;
}

const std::set<std::string, std::less<>>& AgentProcessScanner::claudeSubcommands() {
    static const std::set<std::string, std::less<>> set{
        "agents", "attach", "auth",    "auto-mode", "doctor",      "gateway", "import",
        "install", "logs",  "mcp",     "plugin",    "plugins",     "purge",   "respawn",
        "rm",     "setup-token", "stop", "kill",    "ultrareview", "update",  "upgrade"};
    return set;
}
const std::set<std::string, std::less<>>& AgentProcessScanner::grokSubcommands() {
    static const std::set<std::string, std::less<>> set{"inspect", "worktree", "login",      "logout", "plugin",
                                                        "doctor",  "update",   "mcp",        "sessions", "du",
                                                        "disk-usage", "usage", "models",     "export", "dashboard"};
    return set;
}
// `serve`, `web`, `acp` and `run` are left out on purpose of the check in `openCodeIsSession`:
// they count as sessions, and `openCodeShape` gives them their own shapes.
const std::set<std::string, std::less<>>& AgentProcessScanner::openCodeSubcommands() {
    static const std::set<std::string, std::less<>> set{
        "completion", "mcp",    "attach", "debug",  "providers", "auth",    "agent",  "upgrade", "uninstall",
        "models",     "stats",  "export", "import", "github",    "session", "plugin", "plug",    "db"};
    return set;
}
// Unlike the subcommands, these are looked for at any position after the program name.
const std::set<std::string, std::less<>>& AgentProcessScanner::claudeExitFlags() {
    static const std::set<std::string, std::less<>> set{"--chrome-native-host", "--claude-in-chrome-mcp", "-v",
                                                        "--version", "-h", "--help"};
    return set;
}
const std::set<std::string, std::less<>>& AgentProcessScanner::grokExitFlags() {
    static const std::set<std::string, std::less<>> set{"-v", "-V", "--version", "-h", "--help"};
    return set;
}
const std::set<std::string, std::less<>>& AgentProcessScanner::openCodeExitFlags() {
    static const std::set<std::string, std::less<>> set{"-v", "--version", "-h", "--help"};
    return set;
}

// A program name starting with a digit is accepted because the executable may be named after its
// version. Subcommands count only as the first argument: `claude mcp` is no session, but `claude
// --debug mcp` is. An empty argument list passes as a plain `claude`.
bool AgentProcessScanner::claudeIsSession(const std::vector<std::string>& argv) {
    const std::string_view program = argv.empty() ? std::string_view("claude") : fileName(argv.front());
    const bool numeric = !program.empty() && program.front() >= '0' && program.front() <= '9';
    if (program != "claude" && !numeric) return false;
    if (argv.size() >= 2 && claudeSubcommands().contains(argv[1])) return false;
    return !anyIn(argv, 1, claudeExitFlags());
}

bool AgentProcessScanner::grokIsSession(const std::vector<std::string>& argv) {
    if (argv.size() >= 2 && grokSubcommands().contains(argv[1])) return false;
    return !anyIn(argv, 1, grokExitFlags());
}

// Expects the program name to be stripped already, since it would otherwise be the answer itself.
std::optional<std::string> AgentProcessScanner::firstPositionalArgument(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (!a.starts_with("-")) return a;
    return std::nullopt;
}

namespace {
// The empty case needs its own branch, because `begin() + 1` would point past the end.
std::vector<std::string> withoutProgram(const std::vector<std::string>& argv) {
    return argv.empty() ? std::vector<std::string>{} : std::vector<std::string>(argv.begin() + 1, argv.end());
}
}  // namespace

// The subcommand may follow flags here, unlike for claude and grok: `opencode --print-logs stats`
// is still recognised as `stats` and is no session.
bool AgentProcessScanner::openCodeIsSession(const std::vector<std::string>& argv) {
    if (auto first = firstPositionalArgument(withoutProgram(argv)); first && openCodeSubcommands().contains(*first))
        return false;
    return !anyIn(argv, 1, openCodeExitFlags());
}

// Builds a text that does not depend on flag order or repeats, since the set sorts and merges
// them. Under a parent named `zsh`, `claude -p --model=x --model=y` gives `parent zsh flags
// --model,-p`. A parent that cannot be read is written as `?`.
std::string AgentProcessScanner::claudeShape(const std::vector<std::string>& argv, std::int32_t parent) {
    std::set<std::string> flags;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!argv[i].starts_with("-")) continue;
        // Drops the value after `=`. Without one, `find` returns `npos` and the whole flag is
        // kept.
        flags.insert(argv[i].substr(0, argv[i].find('=')));
    }
    std::string list;
    for (const auto& f : flags) {
        if (!list.empty()) list += ',';
        list += f;
    }
    if (list.empty()) list = "none";
    auto parentInfo = ProcessInspector::info(parent);
    return "parent " + (parentInfo ? parentInfo->name : std::string("?")) + " flags " + list;
}

// The acp test comes first, so `grok agent -p` is `grok-acp` and not `grok-headless`.
std::string AgentProcessScanner::grokShape(const std::vector<std::string>& argv) {
    if (!argv.empty() && fileName(argv.front()) == "agent") return "grok-acp";
    const auto args = withoutProgram(argv);
    auto agent = std::find(args.begin(), args.end(), "agent");
    // As the first argument, `agent` is enough. Further back it might be the value of an option,
    // so a later `stdio` is required as well.
    if (agent != args.end() && (agent == args.begin() || std::find(agent + 1, args.end(), "stdio") != args.end()))
        return "grok-acp";
    for (const auto& a : args)
        if (a == "-p" || a == "--single" || a.starts_with("--single=")) return "grok-headless";
    return "grok-tui";
}

// An absent argument equals none of these words and so ends as `opencode-tui`.
std::string AgentProcessScanner::openCodeShape(const std::vector<std::string>& argv) {
    const auto first = firstPositionalArgument(withoutProgram(argv));
    if (first == "serve" || first == "web") return "opencode-server";
    if (first == "acp") return "opencode-acp";
    if (first == "run") return "opencode-run";
    return "opencode-tui";
}

// The first usable `--cwd` wins; one at the very end, with no value after it, is passed over. The
// value is returned as written, so it may be relative.
std::optional<std::string> AgentProcessScanner::grokWorkingDirectory(const std::vector<std::string>& argv) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (argv[i] == "--cwd" && i + 1 < argv.size()) return argv[i + 1];
        if (argv[i].starts_with("--cwd=")) return argv[i].substr(6);
    }
    return std::nullopt;
}

// Returns an entry for non-agents too, with start and name filled in, so that `scan` can remember
// the verdict. The working directory and environment are those of the moment of classifying, not
// of each scan.
AgentProcessScanner::Entry AgentProcessScanner::classify(const ProcessInspector::Info& info, bool discover) const {
    Entry entry;
    entry.start = info.startSeconds;
    entry.name = info.name;
    const auto exe = ProcessInspector::executablePath(info.pid);
    entry.kind = exe ? kind(*exe) : Kind::other;
    // Leaves before the arguments are read, which spares that read for the many processes that are
    // no agents.
    if (entry.kind == Kind::other) return entry;

    std::optional<ProcessInspector::Arguments> args;
    // Kept apart from `args`, because a failed read also leaves `args` empty and would otherwise
    // be tried again at each use.
    bool argsRead = false;
    auto arguments = [&]() -> const std::optional<ProcessInspector::Arguments>& {
        if (!argsRead) {
            args = ProcessInspector::arguments(info.pid);
            argsRead = true;
        }
        return args;
    };
    if (discover && arguments() && arguments()->environment.contains("QUILLMOOR_AGENT_LAB")) {
        entry.kind = Kind::other;
        return entry;
    }
    // When the arguments cannot be read, neither this test nor the one before it applies, and the
    // process keeps its kind.
    if (arguments() && onAnotherSimulatedMac(*arguments())) {
        entry.kind = Kind::other;
        return entry;
    }
    switch (entry.kind) {
    case Kind::claude:
        // Without arguments it is still listed as claude, only not as a session; grok and opencode
        // entries in that state are left out by `scan`.
        if (!arguments()) {
            entry.isSession = false;
            break;
        }
        entry.configDir = environmentValue(*args, "CLAUDE_CONFIG_DIR");
        entry.isSession = claudeIsSession(args->argv);
        entry.isNested = args->environment.contains("CLAUDE_CODE_CHILD_SESSION");
        entry.shape = claudeShape(args->argv, info.parentPid);
        break;
    case Kind::codex:
        // Only discovery needs the home. `scan` counts each codex process as a session, so nothing
        // else is read from the arguments.
        if (discover && arguments()) entry.configDir = environmentValue(*args, "CODEX_HOME");
        break;
    case Kind::grok:
        if (!arguments()) {
            entry.isSession = false;
            entry.cwd = ProcessInspector::currentDirectory(info.pid);
            break;
        }
        entry.configDir = environmentValue(*args, "GROK_HOME");
        entry.shape = grokShape(args->argv);
        entry.isSession = grokIsSession(args->argv);
        entry.cwd = grokWorkingDirectory(args->argv);
        // The folder asked for on the command line goes before the one the process is actually in.
        if (!entry.cwd) entry.cwd = ProcessInspector::currentDirectory(info.pid);
        break;
    case Kind::opencode:
        if (!arguments()) {
            entry.isSession = false;
            entry.cwd = ProcessInspector::currentDirectory(info.pid);
            break;
        }
        // The data folder is a subfolder of the variable's value: `/d` gives `/d/opencode`.
        if (auto xdg = environmentValue(*args, "XDG_DATA_HOME")) entry.configDir = *xdg + "/opencode";
        entry.shape = openCodeShape(args->argv);
        entry.isSession = openCodeIsSession(args->argv);
        entry.cwd = ProcessInspector::currentDirectory(info.pid);
        entry.pwd = environmentValue(*args, "PWD");
        break;
    case Kind::other: break;
    }
    // Gives one spelling per folder, so `/a/` and `/a` do not become two entries in the sets that
    // `scan` fills.
    if (entry.configDir) entry.configDir = normalizedPath(*entry.configDir);
    return entry;
}

bool AgentProcessScanner::isNewPid(std::int32_t pid, std::optional<std::int64_t> newest) const {
    // Without both ends of the range any pid may have been handed out anew.
    if (!newest || !lastNewest_) return true;
    // The range leaves out the old end and includes the new one. From 200 to 210, pid 210 is new
    // and 200 is not. After a wrap from 99990 to 105, pids 99995 and 50 are new, but 500 is not.
    const std::int64_t from = *lastNewest_, to = *newest;
    if (from == to) return false;
    return from < to ? pid > from && pid <= to : pid > from || pid <= to;  // the second wraps around
}

// Decides whether the cached facts of a pid may stand for one more scan. The tests run from
// certain to cheap to approximate, and an earlier answer settles it.
bool AgentProcessScanner::mustRead(ProcessSource& source, std::int32_t pid, const ProcessInspector::Info* cached,
                                   bool newPid, bool watched, double nowUnix) const {
    if (!cached || newPid || watched) return true;
    // Spreads the full refresh over the scans instead of doing it all at once. If the period were
    // 10, pid 123 would be due on scans 7, 17 and 27.
    if ((static_cast<std::uint64_t>(pid) + scans_) % refreshEvery == 0) return !cached->isKernelThread;
    // Only the user's own processes can turn into one of the user's agents,
    // and a kernel thread never runs a program.
    if (cached->uid != uid_ || cached->isKernelThread) return false;
    // An empty answer means the source cannot tell, and the process's age decides instead.
    if (const auto same = source.runsSameProgram(pid, *cached)) return !*same;
    // Without the cheap check a young process may still exec into an agent.
    return nowUnix - cached->startUnix() < youngSeconds;
}

// The pointer leads into the cache, so it must not be kept across a scan, which may drop or
// replace the entry. Null means the pid is unlisted or was left unclassified; a process classified
// as no agent still has an entry.
const AgentProcessScanner::Entry* AgentProcessScanner::known(std::int32_t pid) const {
    auto it = lastInfo_.find(pid);
    return it != lastInfo_.end() && it->second.entry ? &*it->second.entry : nullptr;
}

// The caller gives the table up here. Without this call the next scan simply starts from an empty
// one.
void AgentProcessScanner::recycle(ProcessTable&& table) {
    spare_ = std::move(table);
}

AgentProcessScanner::Result AgentProcessScanner::scan(bool discover) {
    Result result;
    // Last scan's table, handed back, is updated in place: in a steady
    // state every entry stays and nothing is allocated. Its child lists
    // are emptied (keeping their room) and filled again in scan order.
    result.table = std::move(spare_);
    // A moved-from table has unspecified contents, so it is set to a known empty state.
    spare_ = ProcessTable();
    for (auto& [parent, list] : result.table.children) list.clear();
    auto& table = result.table.processes;
    auto tabled = table.begin();
    const double nowUnix = Time::now().unixSeconds();
    // Taken before the listing: a process started between the two counts as new next time too.
    const auto newest = ProcessInspector::newestPid();
    // Raised before the walk, because both the refresh turn in `mustRead` and the stamps on the
    // entries use the new number.
    ++scans_;
    auto pids = ProcessInspector::allPids();
    // The walk below needs rising pids: out of order, it would erase cache entries of processes
    // that are still listed. The check spares the sort when the listing is already in order.
    if (!std::is_sorted(pids.begin(), pids.end())) std::sort(pids.begin(), pids.end());
    // The listing and both caches are in pid order: they are walked side by
    // side, and what a cache holds for pids no longer listed, or for
    // processes left out, goes as the walk passes it.
    auto cached = lastInfo_.begin();
    auto watched = watched_.begin();
    // One source for the whole pass, rather than one look-up of it per process.
    const std::shared_ptr<ProcessSource> source = ProcessInspector::source();
    // Most processes share their parent with the one listed before them.
    std::int32_t lastParent = 0;
    // Null until the first parent is looked up, as 0 can itself be a parent pid. The pointer stays
    // good while other parents are added, because map elements do not move.
    std::vector<std::int32_t>* siblings = nullptr;
    result.claude.reserve(lastCounts_[0]);
    result.codex.reserve(lastCounts_[1]);
    // The agents of this scan, in pid order: what is watched next time follows from them.
    std::vector<std::int32_t> agents;
    agents.reserve(watched_.size());
    for (const auto pid : pids) {
        while (cached != lastInfo_.end() && cached->first < pid) cached = lastInfo_.erase(cached);
        while (tabled != table.end() && tabled->first < pid) tabled = table.erase(tabled);
        while (watched != watched_.end() && *watched < pid) ++watched;
        const bool have = cached != lastInfo_.end() && cached->first == pid;
        const ProcessInspector::Info* known = have ? &cached->second.info : nullptr;
        const bool isWatched = watched != watched_.end() && *watched == pid;
        if (mustRead(*source, pid, known, known && isNewPid(pid, newest), isWatched, nowUnix)) {
            auto fresh = pid >= 1 ? source->info(pid) : std::nullopt;
            if (!fresh) {
                // The process went away between the listing and the read. Erasing returns the next
                // element, so the walk stays in step.
                if (have) cached = lastInfo_.erase(cached);
                continue;
            }
            if (have) {
                // The old classification stays in place for now; the comparison of start and name
                // further down decides whether it still holds.
                cached->second.info = std::move(*fresh);
                cached->second.scan = scans_;
            } else {
                // The cursor stands at the first greater pid, which is the right hint. It then
                // points at the new element, just as in the case of a cached one.
                cached = lastInfo_.emplace_hint(cached, pid, Listed{std::move(*fresh), scans_, std::nullopt});
            }
        } else {
            cached->second.scan = scans_;
        }
        Listed& listed = cached->second;
        const ProcessInspector::Info& info = listed.info;
        ++cached;
        // Such processes stay in the cache, which saves reading them again, but get no place in
        // the table or the child lists. Clearing the entry makes `known` return null for them.
        if (info.uid != uid_ || info.isZombie) {
            listed.entry.reset();
            continue;
        }
        if (tabled != table.end() && tabled->first == pid) {
            if (!(tabled->second == info)) tabled->second = info;
            ++tabled;
        } else {
            table.emplace_hint(tabled, pid, info);
        }
        if (!siblings || lastParent != info.parentPid) {
            siblings = &result.table.children[info.parentPid];
            lastParent = info.parentPid;
        }
        siblings->push_back(pid);

        // A changed start time reveals a reused pid, a changed name a process that now runs
        // another program.
        if (!listed.entry || listed.entry->start != info.startSeconds || listed.entry->name != info.name)
            listed.entry = classify(info, discover);
        const Entry& e = *listed.entry;
        if (e.kind == Kind::other) continue;
        // Comes before the session checks, so a grok or opencode process that is no session is
        // still watched.
        agents.push_back(pid);

        AgentProcess p;
        p.pid = pid;
        p.startSeconds = info.startSeconds;
        switch (e.kind) {
        case Kind::claude:
            p.isSession = e.isSession;
            p.isNested = e.isNested;
            p.configDir = e.configDir;
            p.shape = e.shape;
            result.claude.push_back(std::move(p));
            if (discover && e.configDir) result.claudeConfigDirs.insert(*e.configDir);
            break;
        case Kind::codex:
            p.isSession = true;
            result.codex.push_back(std::move(p));
            if (discover && e.configDir) result.codexHomes.insert(*e.configDir);
            break;
        case Kind::grok:
            if (!e.isSession) break;
            p.isSession = true;
            p.configDir = e.configDir;
            p.shape = e.shape;
            p.cwd = e.cwd;
            result.grok.push_back(std::move(p));
            break;
        case Kind::opencode:
            if (!e.isSession) break;
            p.isSession = true;
            p.configDir = e.configDir;
            p.shape = e.shape;
            p.cwd = e.cwd;
            p.pwd = e.pwd;
            result.opencode.push_back(std::move(p));
            break;
        case Kind::other: break;
        }
    }
    lastCounts_ = {result.claude.size(), result.codex.size()};
    // Whatever lies past the last listed pid is gone; the walk erased only what it passed.
    lastInfo_.erase(cached, lastInfo_.end());
    table.erase(tabled, table.end());
    // Removes parents that had children last time but have none now.
    std::erase_if(result.table.children, [](const auto& entry) { return entry.second.empty(); });
    // Stored after the walk, since `isNewPid` needs the previous value during it.
    lastNewest_ = newest;
    // Sorted, without repeats: a vector refilled in place rather than a set built anew.
    watched_.clear();
    // Watches each agent and all that runs below it, with no limit on start time, so these are
    // read afresh next scan.
    for (const auto pid : agents) {
        watched_.push_back(pid);
        if (result.table.children.contains(pid))
            for (const auto& d : result.table.descendants(pid, AgentTime::distantPast)) watched_.push_back(d.pid);
    }
    std::sort(watched_.begin(), watched_.end());
    // An agent started by another is added twice: agent 50 with child agent 60 yields 50, 60, 60.
    // Sorting first puts repeats side by side for `unique` and gives the order the next walk
    // relies on.
    watched_.erase(std::unique(watched_.begin(), watched_.end()), watched_.end());
    return result;
}
