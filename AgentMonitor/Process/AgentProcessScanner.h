#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AgentMonitor/Process/ProcessInspector.h"

// One live agent process.
struct AgentProcess {
    std::int32_t pid = 0;
    std::int64_t startSeconds = 0;  // since 1970
    bool isSession = false;
    bool isNested = false;
    std::optional<std::string> configDir;
    std::optional<std::string> shape;
    std::optional<std::string> cwd;
    std::optional<std::string> pwd;

    bool operator==(const AgentProcess&) const = default;
    auto operator<=>(const AgentProcess&) const = default;
};

template <> struct std::hash<AgentProcess> {
    std::size_t operator()(const AgentProcess& p) const noexcept;
};

// Every process of the user in one scan, and who is whose child.
struct ProcessTable {
    std::map<std::int32_t, ProcessInspector::Info> processes;
    std::map<std::int32_t, std::vector<std::int32_t>> children;  // in scan order

    // Every descendant of a pid started at or after `startedSince` (seconds since 2001), in walk order.
    std::vector<ProcessInspector::Info> descendants(std::int32_t pid, double startedSince) const;
    // The same walk over maps held elsewhere, without copying them into a table.
    static std::vector<ProcessInspector::Info> descendants(const std::map<std::int32_t, ProcessInspector::Info>& processes,
                                                           const std::map<std::int32_t, std::vector<std::int32_t>>& children,
                                                           std::int32_t pid, double startedSince);

    bool operator==(const ProcessTable&) const = default;
};

class AgentProcessScanner {
public:
    enum class Kind : std::uint8_t { claude, codex, grok, opencode, other };

    struct Entry {
        std::int64_t start = 0;
        std::string name;
        Kind kind = Kind::other;
        std::optional<std::string> configDir;
        bool isSession = true;
        bool isNested = false;
        std::optional<std::string> shape;
        std::optional<std::string> cwd;
        std::optional<std::string> pwd;
    };

    struct Result {
        std::vector<AgentProcess> claude;
        std::vector<AgentProcess> codex;
        std::vector<AgentProcess> grok;
        std::vector<AgentProcess> opencode;
        std::set<std::string> claudeConfigDirs;
        std::set<std::string> codexHomes;
        ProcessTable table;
    };

    AgentProcessScanner();

    // One pass over the user's processes; `discover` learns folders from their environments.
    Result scan(bool discover);
    // Hands a scan's table back once it is no longer read: the next scan
    // updates it in place instead of building every entry anew.
    void recycle(ProcessTable&& table);

    // Expands a leading "~" to the home folder and strips trailing "/" (a lone "/" stays).
    static std::string normalizedPath(std::string_view path);
    // The user's home folder: $HOME, else the password database.
    static std::string homeDirectory();

    static Kind kind(std::string_view executablePath);

    static bool claudeIsSession(const std::vector<std::string>& argv);
    static bool grokIsSession(const std::vector<std::string>& argv);
    static bool openCodeIsSession(const std::vector<std::string>& argv);
    static std::optional<std::string> firstPositionalArgument(const std::vector<std::string>& arguments);
    static std::string claudeShape(const std::vector<std::string>& argv, std::int32_t parent);
    static std::string grokShape(const std::vector<std::string>& argv);
    static std::string openCodeShape(const std::vector<std::string>& argv);
    static std::optional<std::string> grokWorkingDirectory(const std::vector<std::string>& argv);

    static const std::set<std::string, std::less<>>& claudeSubcommands();
    static const std::set<std::string, std::less<>>& grokSubcommands();
    static const std::set<std::string, std::less<>>& openCodeSubcommands();
    static const std::set<std::string, std::less<>>& claudeExitFlags();
    static const std::set<std::string, std::less<>>& grokExitFlags();
    static const std::set<std::string, std::less<>>& openCodeExitFlags();

    // The cached classification of a process of the last scan, or none.
    const Entry* known(std::int32_t pid) const;

    // Reading every process's kernel record once a second is most of an idle
    // scan's cost. Agents and their descendants are read on every scan, and
    // so is a pid handed out since the last scan (a new process, whatever
    // was cached under its number); every other process is read when first
    // listed and then once every `refreshEvery` scans, its record reused in
    // between, unless the cheap name check shows that one of the user's
    // processes ran a new program (a process younger than `youngSeconds` is
    // read on every scan where that check is not available). Kernel threads
    // run no program and are not checked (one that ends leaves with the next
    // full listing). A process that is gone drops out of the listing at once.
    static constexpr int refreshEvery = 60;
    static constexpr double youngSeconds = 2;

    // Whether the pid lies in the range handed out since the last scan, given the newest pid now.
    bool isNewPid(std::int32_t pid, std::optional<std::int64_t> newest) const;

private:
    Entry classify(const ProcessInspector::Info& info, bool discover) const;
    bool onAnotherSimulatedMac(const ProcessInspector::Arguments& args) const;
    bool mustRead(ProcessSource& source, std::int32_t pid, const ProcessInspector::Info* cached, bool newPid,
                  bool watched, double nowUnix) const;

    // A listed process's record and, for a process of the user in the
    // table, its classification: one node per process, as every process is
    // visited on every scan.
    struct Listed {
        ProcessInspector::Info info;
        std::uint64_t scan = 0;  // the last scan that listed it
        std::optional<Entry> entry;
    };

    std::uint32_t uid_;
    std::map<std::int32_t, Listed> lastInfo_;
    std::optional<std::int64_t> lastNewest_;
    std::vector<std::int32_t> watched_;  // sorted
    std::array<std::size_t, 2> lastCounts_{};  // Claude Code and Codex processes found last time
    std::uint64_t scans_ = 0;
    ProcessTable spare_;
    // Our simulated Mac's folder (normalised) and the environment it was found from.
    mutable std::optional<std::pair<std::string, std::string>> ourSimulatedMac_;
};
