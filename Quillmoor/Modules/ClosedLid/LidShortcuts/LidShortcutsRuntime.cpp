/*
 * Turns lid reports into shortcut runs and decides when automation arms are refused. A report that
 * really changes the lid's position looks the wanted name up in the cached list, or waits for a
 * fresh one, and then starts the run. Each run is tracked twice: by edge, to block a second start
 * until it ends, and by ID with its times, to hold automation for a limited while. The lid's
 * position must be given through start before changes are reported.
 */
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

namespace LidShortcutEdges {

std::string rawValue(LidShortcutEdge edge) { return edge == LidShortcutEdge::closed ? "closed" : "opened"; }

const Preferences::Key<std::string>& preferenceKey(LidShortcutEdge edge) {
    return edge == LidShortcutEdge::closed ? closedNameKey : openedNameKey;
}

// Taken from the key's default, so the name used when nothing is stored and the name shown in logs
// and menus cannot drift apart.
std::string label(LidShortcutEdge edge) { return preferenceKey(edge).defaultValue; }

}  // namespace LidShortcutEdges

using namespace LidShortcutEdges;

// A stored "  Focus " gives "Focus", and a stored value of spaces only gives the label.
std::string lidShortcutName(LidShortcutEdge edge, const Preferences::Defaults& defaults) {
    const std::string trimmed = TextRepair::trimmingWhitespace(TextRepair::decodingUTF8(defaults.value(preferenceKey(edge))));
    return trimmed.empty() ? label(edge) : trimmed;
}

void setLidShortcutName(const std::string& name, LidShortcutEdge edge, Preferences::Defaults& defaults) {
    // Only the edge's own label clears the key: choosing "Lid Opened" for the closed edge is
    // stored like any other name.
    if (name == label(edge)) defaults.removeObject(preferenceKey(edge).name);
    else defaults.set(preferenceKey(edge), name);
}

// The exact pass covers the whole list before case is ignored. With "focus" and "Focus" listed,
// "Focus" finds the second entry, while "FOCUS" finds the first.
std::optional<std::string> findShortcut(const ShortcutList& list, const std::string& name) {
    for (const auto& entry : list)
        if (entry == name) return entry;
    for (const auto& entry : list)
        if (sameShortcutNameIgnoringCase(entry, name)) return entry;
    return std::nullopt;
}

bool LidShortcutsPolicy::holdsAutomation(double now) {
    std::erase_if(runs, [now](const auto& item) {
        const LidShortcutRun& run = item.second;
        // A run started at 100 holds until 160 if it never ends, until 115 if it ended at 110, and
        // still only until 160 if it ended at 158. Both limits are exclusive.
        const bool holds = now - run.startedAt < holdSeconds && (!run.endedAt || now - *run.endedAt < afterEndSeconds);
        return !holds;
    });
    return !runs.empty();
}

std::shared_ptr<LidShortcutsRuntime> LidShortcutsRuntime::make(Environment environment, std::shared_ptr<LidShortcutsLibrary> library) {
    return std::shared_ptr<LidShortcutsRuntime>(
        new LidShortcutsRuntime(std::move(environment), library ? std::move(library) : LidShortcutsLibrary::shared()));
}

LidShortcutsRuntime::Environment LidShortcutsRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.isOn = [] {
        return Preferences::Defaults::standard()->value(enabledKey) && ModuleCatalog::module("lidShortcuts").has_value();
    };
    env.now = live.awakeSeconds;
    env.log = live.log;
    env.observeSwitch = [](std::function<void()> handler) {
        // Kept for the life of the process, as the registration is.
        static std::vector<Preferences::Observation> observers;
        observers.push_back(Preferences::Defaults::standard()->observe(LiveModuleEnvironment::settingsKeys("lidShortcuts"),
                                                                        Dispatch::Queue::main(), std::move(handler)));
    };
    env.names = [] {
        auto defaults = Preferences::Defaults::standard();
        return LidShortcutsNames{lidShortcutName(LidShortcutEdge::closed, *defaults), lidShortcutName(LidShortcutEdge::opened, *defaults)};
    };
    return env;
}

void LidShortcutsRuntime::warmCache() {
    if (!library->waiting) library->refresh();
}

void LidShortcutsRuntime::start(bool lidClosed) {
    policy = LidShortcutsPolicy{};
    // The present position is the baseline, so a first report that repeats it is not taken for an
    // edge.
    policy.lastClosed = lidClosed;
    wasOn = environment.isOn();
    if (wasOn) warmCache();
    std::weak_ptr<LidShortcutsRuntime> weak = weak_from_this();
    environment.observeSwitch([weak] {
        auto self = weak.lock();
        if (!self) return;
        const bool on = self->environment.isOn();
        // The handler also fires for changes that leave the switch as it was; comparing with wasOn
        // limits the extra read to the moment it turns on.
        if (on && !self->wasOn) self->warmCache();
        self->wasOn = on;
    });
}

void LidShortcutsRuntime::lidChanged(bool closed, bool, bool) {
    const LidShortcutsNames names = environment.names();
    const bool on = environment.isOn();
    const std::optional<ShortcutList> cached = library->known;
    if (policy.lastClosed == closed) return;
    policy.lastClosed = closed;
    // Counted even while the module is off, so that any edge makes a lookup still waiting from an
    // earlier one out of date.
    ++policy.edgeSequence;
    if (!on) return;
    const LidShortcutEdge edge = closed ? LidShortcutEdge::closed : LidShortcutEdge::opened;
    const std::string& wanted = names[edge];
    if (cached) {
        // A name missing from the cache is not final: the code goes on to a refresh, since the
        // shortcut may have been made after the last read.
        if (auto found = findShortcut(*cached, wanted)) {
            runShortcut(*found, edge);
            // The cache follows what the user changes in the Shortcuts app.
            warmCache();
            return;
        }
    }
    std::weak_ptr<LidShortcutsRuntime> weak = weak_from_this();
    // Suppose the lid closes as edge 1 and opens as edge 2 before the list arrives. The closing
    // callback then carries 1 against a current 2 and does nothing, and only the opening one can
    // run its shortcut.
    const int sequence = policy.edgeSequence;
    library->refresh([weak, sequence, edge](const std::optional<ShortcutList>& list) {
        if (auto self = weak.lock()) self->runAfterRefresh(list, sequence, edge);
    });
}

void LidShortcutsRuntime::runAfterRefresh(const std::optional<ShortcutList>& list, int sequence, LidShortcutEdge edge) {
    if (policy.edgeSequence != sequence || !environment.isOn()) return;
    if (!list) {
        environment.log("lid shortcuts: could not read the shortcuts list; " + label(edge) + " not run");
        return;
    }
    // The name is read again here, so a choice made during the wait counts. A name that is not in
    // the fresh list runs nothing.
    if (auto found = findShortcut(*list, environment.names()[edge])) runShortcut(*found, edge);
}

void LidShortcutsRuntime::runShortcut(const std::string& name, LidShortcutEdge edge) {
    // This block has no time limit: after 60 s a run stops holding automation but still keeps its
    // edge from starting another.
    if (running.count(edge)) {
        environment.log("lid shortcuts: " + label(edge) + " is still running; not started again");
        return;
    }
    const double t = environment.now();
    const int id = ++policy.nextRunID;
    // Both records are made before the launch, so the end callback finds them however soon it
    // comes.
    policy.runs[id] = LidShortcutRun{t, std::nullopt};
    running.insert(edge);
    std::weak_ptr<LidShortcutsRuntime> weak = weak_from_this();
    const bool started = library->runner->run(name, [weak, id, edge](int status) {
        if (auto self = weak.lock()) self->shortcutEnded(status, id, edge);
    });
    if (started) {
        environment.log("lid shortcuts: started " + label(edge));
    } else {
        // A failed launch takes both records back; otherwise automation would be refused for a run
        // that never began, and the edge would stay blocked.
        policy.runs.erase(id);
        running.erase(edge);
        environment.log("lid shortcuts: " + label(edge) + " failed to launch");
    }
}

void LidShortcutsRuntime::shortcutEnded(int status, int runID, LidShortcutEdge edge) {
    const double t = environment.now();
    // The run may already have been dropped by holdsAutomation after its 60 s, so a missing entry
    // is normal here.
    if (auto it = policy.runs.find(runID); it != policy.runs.end()) it->second.endedAt = t;
    running.erase(edge);
    environment.log("lid shortcuts: " + label(edge) + " ended with status " + std::to_string(status));
}

std::optional<std::string> LidShortcutsRuntime::automationArmRefusal(AutomationArmKind) {
    if (policy.holdsAutomation(environment.now())) return std::string(refusalReason);
    return std::nullopt;
}
