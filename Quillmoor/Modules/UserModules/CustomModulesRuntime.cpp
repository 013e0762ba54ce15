/*
 * Keeps the table of engines in step with three inputs: the modules the registry reports as
 * runnable, the stored settings, and the state of the system. start() has to come first, because
 * rebuildEngines() returns early until it has run; from then on a registry change rebuilds the
 * table, while a settings or system change only refreshes the engines already in it. Callbacks
 * given to engines and observers hold the runtime weakly, so none of them keeps it alive. The
 * system is reached through the Environment: liveEnvironment() supplies the real one, and a caller
 * of make() may pass its own.
 */
#include "Quillmoor/Modules/UserModules/CustomModulesRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/Displays/CGDisplay.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"
#include "QuillmoorCore/DiagnosticLog.h"

// Each member is a closure that asks the system when it is called, so an engine sees the apps,
// time and calendar of that moment, not those of its creation.
CustomModuleWorld CustomModulesRuntime::liveWorld() {
    CustomModuleWorld world;
    world.runningBundleIDs = [] {
        std::set<std::string> ids;
        // An app that has terminated but is still listed does not count as running, and one
        // without a bundle identifier cannot be matched. Two instances of one app fold into a
        // single entry.
        for (const auto& app : Workspace::runningApplications())
            if (!app.isTerminated && app.bundleIdentifier) ids.insert(*app.bundleIdentifier);
        return ids;
    };
    world.now = [] { return Time::now(); };
    world.calendar = [] { return Foundation::currentCalendar(); };
    world.notify = [](const std::string& id, const std::string& title, const std::string& body) {
        auto center = notificationCenter();
        if (!center) return;  // not running from the bundle: nothing can be posted
        Notifications::Request request{"com.orvane.quillmoor.customModule." + id, title, body, ""};
        // The authorization status comes back through a callback, so only a weak reference is
        // captured. If the centre is gone by then, the notification is dropped silently.
        std::weak_ptr<NotificationCentering> weak = center;
        center->getAuthorizationStatus([weak, request](Notifications::AuthorizationStatus status) {
            if (auto c = weak.lock()) deliverNotification(status, c, request);
        });
    };
    world.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return world;
}

CustomModulesRuntime::Environment CustomModulesRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.defaults = live.defaults;
    env.world = liveWorld();
    env.machine = [](std::weak_ptr<ModuleHost> host) { return CustomModuleMachine::live(std::move(host)); };
    env.startRegistry = [](CustomModuleRegistry& registry) { registry.start(); };
    env.observeSystem = [](std::function<void()> changed) -> std::shared_ptr<void> {
        // Every one of them is a refresh of the whole world: a burst is one refresh.
        auto coalescer = NotificationCoalescer::make(Dispatch::onQueue(Dispatch::Queue::main()));
        // Launches, quits and screen changes share this one channel, which is what lets a mixed
        // burst collapse into one callback. Giving each its own channel would split it.
        auto main = coalescer->channel("system");
        // Which app launched or quit is dropped here, since a refresh looks at the whole world
        // anyway.
        auto relay = [changed](const std::optional<Workspace::RunningApplication>&) { changed(); };
        // This is the token behind the shared_ptr<void>: releasing it ends all three observations
        // together. Members are destroyed in reverse order, so the observers go before the struct
        // lets go of the coalescer they deliver through.
        struct Observers {
            std::shared_ptr<NotificationCoalescer> coalescer;
            std::unique_ptr<Workspace::ApplicationObserver> launches, quits;
            std::unique_ptr<CG::ScreenParametersObserver> screens;
        };
        auto observers = std::make_shared<Observers>();
        observers->coalescer = coalescer;
        observers->launches = Workspace::addApplicationObserver(Workspace::NSWorkspaceDidLaunchApplicationNotification, main, relay);
        observers->quits = Workspace::addApplicationObserver(Workspace::NSWorkspaceDidTerminateApplicationNotification, main, relay);
        observers->screens = std::make_unique<CG::ScreenParametersObserver>(main, changed);
        return observers;
    };
    // An empty result covers both a host without a lid observer and a state that cannot be read;
    // rebuildEngines() takes either as an open lid.
    env.lidClosedNow = [](ModuleHost& host) -> std::optional<bool> {
        LidObserver* observer = host.lidObserver();
        return observer ? observer->readLidClosed() : std::nullopt;
    };
    return env;
}

std::shared_ptr<CustomModulesRuntime> CustomModulesRuntime::make(std::weak_ptr<ModuleHost> host, CustomModuleRegistry& registry,
                                                                 std::optional<Environment> environment) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr before start(), or weak_from_this() would be empty and the callbacks would do
    // nothing.
    return std::shared_ptr<CustomModulesRuntime>(
        new CustomModulesRuntime(std::move(host), registry, environment ? std::move(*environment) : liveEnvironment()));
}

// The registry is kept by reference and has to outlive the runtime, while the host may go first.
// env_.defaults must be set, as it is used without a check; machine, startRegistry, observeSystem
// and lidClosedNow may be empty.
CustomModulesRuntime::CustomModulesRuntime(std::weak_ptr<ModuleHost> host, CustomModuleRegistry& registry, Environment environment)
    : host_(std::move(host)), registry_(registry), env_(std::move(environment)) {}

void CustomModulesRuntime::start(bool lidClosed) {
    if (started_) return;
    started_ = true;
    lidClosedAtStart_ = lidClosed;
    // The registry starts before the first rebuild so that its entries are there to build from.
    // Anything it announces while starting comes before the observer below is registered and is
    // covered by the explicit rebuild.
    if (env_.startRegistry) env_.startRegistry(registry_);
    rebuildEngines();
    std::weak_ptr<CustomModulesRuntime> weak = weak_from_this();
    auto refreshAll = [weak] {
        if (auto self = weak.lock()) self->forEachEngine([](CustomModuleEngine& engine) { engine.refresh(); });
    };
    registryObserver_ = registry_.observeChanges([weak] {
        if (auto self = weak.lock()) self->rebuildEngines();
    });
    if (env_.observeSystem) systemObserver_ = env_.observeSystem(refreshAll);
}

// Returns copies of the manifests, so rebuildEngines() can walk the result while a starting engine
// changes the registry.
std::map<std::string, CustomModuleManifest> CustomModulesRuntime::runnableModules() const {
    std::map<std::string, CustomModuleManifest> runnable;
    for (const auto& [slug, entry] : registry_.entries())
        if (entry.manifest && !entry.stopped) runnable.emplace(slug, *entry.manifest);
    return runnable;
}

void CustomModulesRuntime::drop(CustomModuleEngine& engine) {
    // Not a stop: nothing is recorded and no one is told but the self-arm controller.
    engine.release();
}

std::shared_ptr<CustomModuleEngine> CustomModulesRuntime::makeEngine(const std::string& slug, const CustomModuleManifest& manifest) {
    std::weak_ptr<CustomModulesRuntime> weak = weak_from_this();
    CustomModuleEngine::Setup setup;
    setup.manifest = manifest;
    setup.host = host_;
    setup.store = CustomModuleStore{slug, env_.defaults};
    setup.world = env_.world;
    setup.machine = env_.machine ? env_.machine(host_) : CustomModuleMachine{};
    // Evaluated anew at each call, so a module switched off in the settings turns inactive without
    // a rebuild. A runtime or host that is gone also counts as inactive.
    setup.isActive = [weak, slug] {
        auto self = weak.lock();
        return self && !self->host_.expired() && self->registry_.isRunnable(slug) &&
               self->env_.defaults->boolForKey(CustomModuleStore::enabledKey(slug));
    };
    setup.onStop = [weak, slug](const std::string& reason) {
        if (auto self = weak.lock()) self->registry_.markStopped(slug, reason);
    };
    setup.onRecent = [weak, slug](const std::string& line) {
        if (auto self = weak.lock()) self->registry_.addRecent(slug, line);
    };
    return CustomModuleEngine::make(std::move(setup));
}

void CustomModulesRuntime::rebuildEngines() {
    auto host = host_.lock();
    if (!started_ || !host) return;
    // With the master switch off nothing is wanted, so the loop below drops every engine.
    const auto wanted = registry_.isEnabled() ? runnableModules() : std::map<std::string, CustomModuleManifest>{};
    for (auto it = engines_.begin(); it != engines_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // The local pointer keeps the engine alive after the erase, and the erase comes before the
        // release, so the table no longer lists an engine that is being released.
        auto engine = it->second;
        it = engines_.erase(it);
        drop(*engine);
    }
    for (const auto& [slug, manifest] : wanted) {
        if (auto it = engines_.find(slug); it != engines_.end()) {
            // An unchanged manifest leaves the engine untouched. A changed one is swapped into the
            // running engine, which keeps its identity and is refreshed rather than started again.
            if (it->second->manifest == manifest) continue;
            auto engine = it->second;
            engine->manifest = manifest;
            engine->refresh();
            continue;
        }
        auto engine = makeEngine(slug, manifest);
        // Entered in the table before it starts, so a rebuild set off from within start() finds it
        // there and does not make a second engine for the slug.
        engines_[slug] = engine;
        const bool lidClosed = lidClosedAtStart_ && env_.lidClosedNow && env_.lidClosedNow(*host).value_or(false);
        engine->start(lidClosed);
    }
    observeSettings();
}

void CustomModulesRuntime::observeSettings() {
    // What the engines read: the master switch, and each loadable module's
    // switch and values. The modules come and go with the folder, so the
    // keys follow every rebuild.
    std::vector<std::string> keys{CustomModuleRegistry::enabledKey.name};
    // These are the runnable modules whatever the master switch says, so flipping that switch
    // alone leaves the key list, and the observation, as they are.
    for (const auto& [slug, manifest] : runnableModules()) {
        keys.push_back(CustomModuleStore::enabledKey(slug));
        for (const auto& value : customModuleValues(manifest, slug)) keys.push_back(value.key);
    }
    // The same keys keep their observation, and with it a change on its way.
    if (defaultsObserver_ && keys == observedKeys_) return;
    // Copied before the observe call below moves the keys away.
    observedKeys_ = keys;
    std::weak_ptr<CustomModulesRuntime> weak = weak_from_this();
    defaultsObserver_ = env_.defaults->observe(std::move(keys), Dispatch::Queue::main(), [weak] {
        // A later turn: the change is complete (a page may write several keys).
        Dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->forEachEngine([](CustomModuleEngine& engine) { engine.refresh(); });
        });
    });
}

void CustomModulesRuntime::forEachEngine(const std::function<void(CustomModuleEngine&)>& operation) {
    // A snapshot: an engine that stops itself makes the registry announce a
    // change, and the table is rebuilt while this walks it.
    std::vector<std::shared_ptr<CustomModuleEngine>> snapshot;
    for (const auto& [slug, engine] : engines_) snapshot.push_back(engine);
    // An engine dropped midway is kept alive by the snapshot and still gets the operation,
    // possibly after its release(). One added midway is not reached.
    for (const auto& engine : snapshot) operation(*engine);
}

void CustomModulesRuntime::lidChanged(bool closed, bool, bool) {
    forEachEngine([closed](CustomModuleEngine& engine) {
        // The event is fired before the refresh, in the same order as in didWake().
        engine.fire(closed ? CustomModuleEvent::Kind::lidClosed : CustomModuleEvent::Kind::lidOpened);
        engine.refresh();
    });
}

void CustomModulesRuntime::didWake(bool full) {
    if (!full) return;  // a dark wake is no wake to a module
    forEachEngine([](CustomModuleEngine& engine) {
        engine.fire(CustomModuleEvent::Kind::wake);
        engine.refresh();
    });
}

void CustomModulesRuntime::powerChanged(bool onBattery, std::optional<int> percent) {
    forEachEngine([&](CustomModuleEngine& engine) { engine.powerChanged(onBattery, percent); });
}

// The pressure itself is not passed on; the engines only get the cue to evaluate again.
void CustomModulesRuntime::thermalChanged(ThermalPressure) {
    forEachEngine([](CustomModuleEngine& engine) { engine.refresh(); });
}

void CustomModulesRuntime::sessionStarted(ArmSessionMode) {
    forEachEngine([](CustomModuleEngine& engine) { engine.sessionStarted(); });
}

void CustomModulesRuntime::closedSessionStarted() {
    forEachEngine([](CustomModuleEngine& engine) { engine.closedSessionStarted(); });
}

void CustomModulesRuntime::closedSessionEnded(const SessionEndReason&) {
    forEachEngine([](CustomModuleEngine& engine) { engine.closedSessionEnded(); });
}

void CustomModulesRuntime::sessionEnded(const SessionEndReason&) {
    forEachEngine([](CustomModuleEngine& engine) { engine.sessionEnded(); });
}

void CustomModulesRuntime::appWillQuit() {
    // Only the clocks: keep-awake holds are not handed back here.
    forEachEngine([](CustomModuleEngine& engine) { engine.stopClock(); });
}
