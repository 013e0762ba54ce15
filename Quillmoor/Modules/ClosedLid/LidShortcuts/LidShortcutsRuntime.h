#pragma once

// Lid Shortcuts runs one of the user's shortcuts every time the lid closes
// and another every time it opens. The runtime starts at most one run per
// lid edge, never waits for a shortcut, never starts an edge's shortcut
// again while its last run still goes, and refuses automation arms while a
// shortcut it started runs and for 5 s after (60 s from its start at most),
// so a shortcut cannot arm the Mac behind the user's back at the very edge
// it was started for. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsLibrary.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

enum class LidShortcutEdge { closed, opened };

namespace LidShortcutEdges {
inline constexpr LidShortcutEdge all[] = {LidShortcutEdge::closed, LidShortcutEdge::opened};
// "closed", "opened".
std::string rawValue(LidShortcutEdge edge);
// "Lid Closed", "Lid Opened": the default name and the log's word for the edge.
std::string label(LidShortcutEdge edge);
inline const Preferences::Key<bool> enabledKey{"lidShortcutsEnabled", false};
// The edge's shortcut name; its label when unset.
inline const Preferences::Key<std::string> closedNameKey{"lidShortcutsClosedName", "Lid Closed"};
inline const Preferences::Key<std::string> openedNameKey{"lidShortcutsOpenedName", "Lid Opened"};
const Preferences::Key<std::string>& preferenceKey(LidShortcutEdge edge);
}  // namespace LidShortcutEdges

struct LidShortcutsNames {
    std::string closed;
    std::string opened;
    const std::string& operator[](LidShortcutEdge edge) const { return edge == LidShortcutEdge::closed ? closed : opened; }
    bool operator==(const LidShortcutsNames&) const = default;
};

// The stored name, trimmed; the edge's label when absent or blank.
std::string lidShortcutName(LidShortcutEdge edge, const Preferences::Defaults& defaults);
// The label removes the key (the default applies again); any other name is stored as it is.
void setLidShortcutName(const std::string& name, LidShortcutEdge edge, Preferences::Defaults& defaults);

// The list's own spelling of `name`: an exact match first, else the first
// entry equal to it ignoring case.
std::optional<std::string> findShortcut(const ShortcutList& list, const std::string& name);

struct LidShortcutRun {
    double startedAt = 0;
    std::optional<double> endedAt;
    bool operator==(const LidShortcutRun&) const = default;
};

struct LidShortcutsPolicy {
    static constexpr double holdSeconds = 60;
    static constexpr double afterEndSeconds = 5;

    std::optional<bool> lastClosed;
    int edgeSequence = 0;
    std::map<int, LidShortcutRun> runs;
    int nextRunID = 0;

    // Drops the runs that no longer hold automation; whether any still does.
    bool holdsAutomation(double now);
};

class LidShortcutsRuntime final : public ModuleRuntime, public std::enable_shared_from_this<LidShortcutsRuntime> {
public:
    static constexpr const char* refusalReason = "a shortcut Lid Shortcuts started is running or just ended";

    struct Environment {
        std::function<bool()> isOn;
        // Uptime seconds: a monotonic clock that stops in sleep.
        std::function<double()> now;
        std::function<void(const std::string&)> log;
        // Registers the handler for every preference change, for the life of the process.
        std::function<void(std::function<void()> handler)> observeSwitch;
        std::function<LidShortcutsNames()> names;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<LidShortcutsRuntime> make(Environment environment,
                                                      std::shared_ptr<LidShortcutsLibrary> library = nullptr);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    std::optional<std::string> automationArmRefusal(AutomationArmKind kind) override;

    void runShortcut(const std::string& name, LidShortcutEdge edge);
    void runAfterRefresh(const std::optional<ShortcutList>& list, int sequence, LidShortcutEdge edge);
    void shortcutEnded(int status, int runID, LidShortcutEdge edge);

    Environment environment;
    std::shared_ptr<LidShortcutsLibrary> library;
    LidShortcutsPolicy policy;
    bool wasOn = false;
    std::set<LidShortcutEdge> running;

private:
    LidShortcutsRuntime(Environment environment, std::shared_ptr<LidShortcutsLibrary> library)
        : environment(std::move(environment)), library(std::move(library)) {}
    void warmCache();
};
