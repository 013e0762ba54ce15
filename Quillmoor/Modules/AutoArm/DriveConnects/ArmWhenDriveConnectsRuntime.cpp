/*
 * Decides whether a chosen drive counts as connected and reports that through the self-arm link.
 * There are two ways in: evaluate rebuilds the state from the settings and the watcher's current
 * volumes, and handleEdge applies a single mount or unmount to the tracker. Both end in publish,
 * the one place that reports a hold. The base class calls evaluate at start, on settings changes,
 * on lid changes and on wake, and nothing is evaluated before start has migrated the legacy keys.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Quillmoor/Modules/AutoArm/ChosenList.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <algorithm>

using Choice = ArmWhenDriveConnectsChoice;

ArmWhenDriveConnectsRuntime::Environment ArmWhenDriveConnectsRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    // This yields a function, not an answer, so the release state is asked anew each time moduleOn
    // runs with the switch on.
    env.isReleased = live.isReleased("armWhenDriveConnects");
    env.log = live.log;
    env.watcher = DriveWatcher::shared();
    return env;
}

std::shared_ptr<ArmWhenDriveConnectsRuntime> ArmWhenDriveConnectsRuntime::make(std::weak_ptr<ModuleHost> host,
                                                                               std::optional<Environment> environment) {
    // The constructor is private, which std::make_shared cannot reach. The object must be owned by
    // a shared_ptr, because weak_from_this gives the callbacks their pointer.
    return std::shared_ptr<ArmWhenDriveConnectsRuntime>(
        new ArmWhenDriveConnectsRuntime(std::move(host), environment ? std::move(*environment) : liveEnvironment()));
}

ArmWhenDriveConnectsRuntime::ArmWhenDriveConnectsRuntime(std::weak_ptr<ModuleHost> h, Environment environment)
    : ChosenListTrigger(h, owner, "arm when a drive connects: "), env(std::move(environment)) {}

bool ArmWhenDriveConnectsRuntime::switchOn() const { return env.defaults->value(Choice::enabledKey); }

// The catalog is asked only when the switch is on.
bool ArmWhenDriveConnectsRuntime::moduleOn() const { return switchOn() && env.isReleased && env.isReleased(); }

void ArmWhenDriveConnectsRuntime::appWillQuit() {
    // Edges and settings changes are both cut off here, so neither triggers another evaluation
    // during quitting.
    if (subscription) subscription->cancel();
    subscription.reset();
    defaultsObserver.reset();
}

void ArmWhenDriveConnectsRuntime::evaluate(bool rescan) {
    if (!started) return;
    const bool on = noteModuleOn();
    const auto choices = Choice::load(*env.defaults);
    std::set<std::string> chosen;
    for (const auto& c : choices) chosen.insert(c.id);

    // Protection follows the switch and the list, not the drives being connected.
    const std::set<std::string> protect = on ? chosen : std::set<std::string>{};
    // The watcher hears only changes. Turning the module off makes the set empty, which withdraws
    // the protection under this owner.
    if (protect != protectedIDs) {
        protectedIDs = protect;
        env.watcher->protect(protect, owner);
    }

    const std::set<std::string> ids = on ? chosen : std::set<std::string>{};
    // With the module off or no drive chosen there is nothing to follow; the changed set of ids
    // then empties the tracker below.
    if (ids.empty()) {
        if (subscription) subscription->cancel();
        subscription.reset();
    } else if (!subscription) {
        // A weak pointer, so that the stored callback does not keep the runtime alive.
        std::weak_ptr<ArmWhenDriveConnectsRuntime> weak = weak_from_this();
        subscription = env.watcher->subscribe([weak](const DriveWatcher::Edge& edge) {
            if (auto s = weak.lock()) s->handleEdge(edge);
        });
        // Drives that were mounted before the subscription are found by looking, without waiting
        // for an edge.
        rescan = true;
    }

    // This and the next line must be read before the tracker is overwritten: they compare with the
    // old list and keep what it held.
    const bool sameIDs = ids == tracker.driveIDs;
    const auto before = tracker.held();
    // A settings change that leaves the ids alone, such as a new name, skips the scan and goes
    // straight to publish.
    if (rescan || !sameIDs) {
        const bool wasHolding = tracker.isHolding();
        std::set<std::string> mountedNow;
        for (const auto& id : ids)
            if (env.watcher->volume(id)) mountedNow.insert(ChosenList::upperCased(id));
        std::set<std::string> upper;
        for (const auto& id : ids) upper.insert(ChosenList::upperCased(id));
        tracker.driveIDs = upper;
        std::set<std::string> mounted, remounted;
        std::set_intersection(upper.begin(), upper.end(), mountedNow.begin(), mountedNow.end(), std::inserter(mounted, mounted.begin()));
        // A remount mark survives only while its drive is chosen and mounted. With A and B mounted
        // and B marked, the result holds only A; without this step, a rescan after wake would take
        // B for a newly connected drive.
        std::set_intersection(mounted.begin(), mounted.end(), tracker.remountedByQuillmoor.begin(), tracker.remountedByQuillmoor.end(),
                              std::inserter(remounted, remounted.begin()));
        tracker.mounted = mounted;
        tracker.remountedByQuillmoor = remounted;
        // A rescan that finds nothing new logs nothing.
        if (!ids.empty() && (!sameIDs || wasHolding != tracker.isHolding()))
            say(tracker.isHolding() ? "a chosen drive is connected" : "no chosen drive is connected");
        // This must come before publish. When the list changes from A to B with both connected,
        // the link first hears that A's condition ended and then that B's holds; publish alone
        // would report one unbroken hold.
        if (!sameIDs) endUnlessKept(before, ids);
    }
    publish(choices);
}

void ArmWhenDriveConnectsRuntime::publish(const std::vector<Choice>& choices) {
    // The switch and release are asked again here, because handleEdge arrives without going
    // through evaluate.
    const bool holds = moduleOn() && !choices.empty() && tracker.isHolding();
    if (holds) link.update(true, Choice::firstHeldName(choices, tracker.held()), std::nullopt);
    else link.update(false);
}

void ArmWhenDriveConnectsRuntime::handleEdge(const DriveWatcher::Edge& edge) {
    const bool isMount = edge.kind == DriveWatcher::Edge::Kind::mounted;
    const bool changed = tracker.observe(edge.volume.id, isMount, edge.own);
    // Logged only for a chosen drive whose remount left the held set as it was, to explain why
    // nothing followed.
    if (!changed && isMount && edge.own && tracker.driveIDs.count(ChosenList::upperCased(edge.volume.id)))
        say("a remount by Quillmoor is not the drive connecting");
    if (changed) {
        say(std::string("a chosen drive ") + (isMount ? "connected" : "disconnected"));
        // The choices are read from the preferences again, since the runtime keeps only the
        // identifiers and the link also needs a name.
        publish(Choice::load(*env.defaults));
    }
}
