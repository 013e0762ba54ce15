/*
 * Turns launches and quits of the chosen apps into one answer for the self-arm link: whether a
 * chosen app runs, and which. evaluate() brings everything into line with the stored settings: it
 * starts or stops observing, rescans the running processes when needed and refreshes the link.
 * Between evaluations, processLaunched and processTerminated feed single events to the same
 * tracker and refresh the link when it changes. Observation callbacks hold the runtime weakly, so
 * a late event can't keep it alive.
 */
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <atomic>


using Choice = ArmWhileAppRunsChoice;

ArmWhileAppRunsRuntime::Environment ArmWhileAppRunsRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.isReleased = live.isReleased("armWhileAppRuns");
    env.running = [] {
        std::vector<ArmWhileAppRunsProcess> out;
        // A process that has terminated can still be listed for a moment; counting it would report
        // a chosen app as running after it quit.
        for (const auto& app : Workspace::runningApplications())
            if (!app.isTerminated) out.push_back({app.bundleIdentifier, app.processIdentifier});
        return out;
    };
    env.observe = [](ProcessHandler launched, ProcessHandler terminated) -> std::function<void()> {
        // Taken on the event thread in the Mac's order and handed to the main
        // queue as one sequence per application: one launched and quit again
        // while its first launch still waits is handled once.
        auto coalescer = NotificationCoalescer::make(Dispatch::onQueue(Dispatch::Queue::main()));
        // Shared by the queued deliveries and the stop closure. Removing the observers can't take
        // back a delivery that already waits on the main queue, so each one checks this flag
        // before it calls its handler.
        auto live = std::make_shared<std::atomic<bool>>(true);
        // A notification without an application in it is ignored.
        auto relay = [coalescer, live](const char* kind, ProcessHandler handler) {
            return [coalescer, live, kind, handler = std::move(handler)](const std::optional<Workspace::RunningApplication>& app) {
                if (!app) return;
                // Launches and quits of one app must share a key to stay in one sequence, so the
                // kind is not part of it. An app with an identifier gets "app com.example.render",
                // one without gets "pid 412".
                const std::string key = app->bundleIdentifier ? "app " + *app->bundleIdentifier
                                                              : "pid " + std::to_string(app->processIdentifier);
                // The identifier and pid are copied into the closure because the notification's
                // reference doesn't outlast this callback, while the delivery runs later.
                coalescer->deliverInSequence(key, kind, [live, handler, id = app->bundleIdentifier, pid = app->processIdentifier] {
                    if (live->load()) handler(id, pid);
                });
            };
        };
        std::shared_ptr<Workspace::ApplicationObserver> launches = Workspace::addApplicationObserver(
            Workspace::NSWorkspaceDidLaunchApplicationNotification, Dispatch::Executor(), relay("launch", std::move(launched)));
        std::shared_ptr<Workspace::ApplicationObserver> quits = Workspace::addApplicationObserver(
            Workspace::NSWorkspaceDidTerminateApplicationNotification, Dispatch::Executor(), relay("quit", std::move(terminated)));
        // Mutable because it resets its own captures. A second call finds empty pointers and a
        // cleared flag and changes nothing.
        return [launches, quits, live]() mutable {
            launches.reset();
            quits.reset();
            live->store(false);
        };
    };
    env.log = live.log;
    return env;
}

// The private constructor rules out make_shared. The object must be owned by a shared_ptr, since
// evaluate() takes weak_from_this() for its callbacks.
std::shared_ptr<ArmWhileAppRunsRuntime> ArmWhileAppRunsRuntime::make(std::weak_ptr<ModuleHost> host,
                                                                     std::optional<Environment> environment) {
    return std::shared_ptr<ArmWhileAppRunsRuntime>(
        new ArmWhileAppRunsRuntime(std::move(host), environment ? std::move(*environment) : liveEnvironment()));
}

ArmWhileAppRunsRuntime::ArmWhileAppRunsRuntime(std::weak_ptr<ModuleHost> h, Environment environment)
    : ChosenListTrigger(h, owner, "arm while an app runs: "), env(std::move(environment)) {}

// The catalog is asked only when the switch is on.
bool ArmWhileAppRunsRuntime::moduleOn() const {
    // An environment without isReleased counts as off.
    return env.defaults->value(Choice::enabledKey) && env.isReleased && env.isReleased();
}

// With rescan false, the running processes are read again only if the set of chosen identifiers
// changed or observing has just begun.
void ArmWhileAppRunsRuntime::evaluate(bool rescan) {
    if (!hasStarted()) return;
    const bool on = noteModuleOn();
    const auto choices = Choice::load(*env.defaults);
    // Stays empty while the module is off, so switching off and clearing the list take the same
    // path below.
    std::set<std::string> chosen;
    if (on)
        for (const auto& c : choices) chosen.insert(c.bundleID);

    // Observing starts before the scan, so an app that opens between the two is not missed.
    if (!chosen.empty() && !stopObserving) {
        std::weak_ptr<ArmWhileAppRunsRuntime> weak = weak_from_this();
        stopObserving = env.observe(
            [weak](const std::optional<std::string>& id, std::int32_t pid) {
                if (auto s = weak.lock()) s->processLaunched(id, pid);
            },
            [weak](const std::optional<std::string>& id, std::int32_t pid) {
                if (auto s = weak.lock()) s->processTerminated(id, pid);
            });
        // Launches and quits went unseen while nothing was observed, so the tracker's old pids
        // can't be relied on.
        rescan = true;
    } else if (chosen.empty() && stopObserving) {
        auto stopNow = std::move(stopObserving);
        // A moved-from function has no specified value, and evaluate() reads this member as
        // "observing or not", so it is cleared explicitly before the closure runs.
        stopObserving = nullptr;
        stopNow();
    }

    const bool sameIDs = chosen == tracker.bundleIDs;
    // Read before the reset below replaces it; endUnlessKept needs what ran under the old list.
    const auto previouslyRunning = tracker.runningIDs();
    if (rescan || !sameIDs) {
        const bool hadRunning = !tracker.pids.empty();
        // No scan at all while off or with nothing chosen.
        const auto running = chosen.empty() ? std::vector<ArmWhileAppRunsProcess>{} : env.running();
        tracker.reset(chosen, running);
        const bool hasRunning = !tracker.pids.empty();
        if (!chosen.empty() && (!sameIDs || hadRunning != hasRunning))
            say(hasRunning ? "a chosen app is running" : "no chosen app is running");
        if (!sameIDs) endUnlessKept(previouslyRunning, chosen);
    }
    // Runs even without a rescan. The comparison above works on a set, so reordering the list or
    // renaming an entry goes unnoticed there but can change the name reported.
    updateLink(choices);
}

void ArmWhileAppRunsRuntime::updateLink(const std::vector<Choice>& choices) {
    if (moduleOn() && !choices.empty() && !tracker.pids.empty())
        report(true, Choice::firstRunningName(choices, tracker.runningIDs()));
    else
        report(false);
}

void ArmWhileAppRunsRuntime::processLaunched(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!bundleID) say("an app without a bundle identifier is never counted");
    // False means the event changed nothing that counts, so neither the log nor the link is
    // touched.
    if (!tracker.launched(bundleID, pid)) return;
    say("a chosen app started");
    updateLink(Choice::load(*env.defaults));
}

void ArmWhileAppRunsRuntime::processTerminated(const std::optional<std::string>& bundleID, std::int32_t pid) {
    if (!tracker.terminated(bundleID, pid)) return;
    say("a chosen app quit");
    updateLink(Choice::load(*env.defaults));
}

// Leaves the tracker as it is and sends no report of its own. A later call finds no observer to
// stop.
void ArmWhileAppRunsRuntime::stop() {
    if (stopObserving) {
        auto stopNow = std::move(stopObserving);
        stopObserving = nullptr;
        stopNow();
    }
    stopObservingSettings();
}
