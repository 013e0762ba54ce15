/*
 * Connects the shared app-jobs source to a power assertion that keeps external drives spinning.
 * The source reports whether apps run, the runtime passes that on as a wish, and the drive object
 * holds the assertion only while the wish and a mounted drive coincide. Setting changes take a
 * second path, which clears the source's cache and then tells its listener. The callbacks hold
 * weak pointers, so both objects must be owned by a shared pointer before they start.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsRuntime.h"

#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"
#include "QuillmoorCore/DiagnosticLog.h"

// ---- drive awake

FinishJobsDriveAwake::Environment FinishJobsDriveAwake::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.externalDriveMounted = [] { return !DriveWatcher::shared()->externalVolumes().empty(); };
    // The returned handle holds a null pointer and exists only for its deleter, which cancels the
    // subscription when the last copy goes. It tests as false even while the subscription is
    // alive.
    env.watchDrives = [](std::function<void()> changed) -> std::shared_ptr<void> {
        auto subscription = DriveWatcher::shared()->subscribe([changed](const DriveWatcher::Edge&) {
            if (changed) changed();
        });
        // Letting go of the token stops the edges at once.
        return std::shared_ptr<void>(nullptr, [subscription](void*) { subscription->cancel(); });
    };
    // A failed call gives no value rather than id 0, so apply cannot mistake a refusal for a held
    // assertion.
    env.hold = []() -> std::optional<std::uint32_t> {
        IOKit::IOPMAssertionID id = 0;
        if (IOKit::IOPMAssertionCreateWithName("PreventDiskIdle", IOKit::kIOPMAssertionLevelOn, assertionName, &id) !=
            IOKit::kIOReturnSuccess)
            return std::nullopt;
        return id;
    };
    env.release = [](std::uint32_t id) {
        // Nothing to retry: the assertion ends with the process at the latest.
        if (const IOKit::IOReturn code = IOKit::IOPMAssertionRelease(id); code != IOKit::kIOReturnSuccess)
            DiagnosticLog::log("finish jobs: drive awake assertion FAILED to release (IOReturn " + std::to_string(code) + ")");
    };
    env.log = live.log;
    return env;
}

void FinishJobsDriveAwake::setWanted(bool value) {
    if (value == wanted) return;
    wanted = value;
    if (wanted) {
        // This object owns the token, and a strong pointer in the handler could keep both alive
        // for good.
        std::weak_ptr<FinishJobsDriveAwake> weak = weak_from_this();
        token = environment.watchDrives ? environment.watchDrives([weak] {
            if (auto s = weak.lock()) s->apply();
        })
                                        : nullptr;
    } else {
        token.reset();
    }
    // Applied at once, so a drive that is already mounted counts without waiting for an edge.
    apply();
}

// Brings the assertion in line with the wish and the drives, and can be called at any time. If the
// last drive goes while the wish stands, the assertion is released, and the next mount takes a new
// one.
void FinishJobsDriveAwake::apply() {
    const auto log = [this](const std::string& line) {
        if (environment.log) environment.log(line);
    };
    if (wanted && environment.externalDriveMounted && environment.externalDriveMounted()) {
        // A second hold would overwrite the stored id, and the first assertion could then no
        // longer be released.
        if (assertion) return;
        assertion = environment.hold ? environment.hold() : std::nullopt;
        // A refusal is tried again at the next drive edge or change of the wish.
        log(assertion ? "finish jobs: drive awake on" : "finish jobs: drive awake refused by the system");
        return;
    }
    if (!assertion) return;
    if (environment.release) environment.release(*assertion);
    // Forgetting the id keeps a later call from releasing it twice.
    assertion.reset();
    log("finish jobs: drive awake off");
}

// ---- the runtime

FinishJobsRuntime::Environment FinishJobsRuntime::liveEnvironment() {
    Environment env;
    const auto live = LiveModuleEnvironment::live();
    env.isReleased = ModuleCatalog::module("finishJobs").has_value();
    env.source = FinishJobsSource::shared();
    env.sourceEnvironment = FinishJobsSource::liveEnvironment();
    env.driveAwake = FinishJobsDriveAwake::liveEnvironment();
    env.observeSwitch = [](std::function<void()> handler) -> std::shared_ptr<void> {
        // Finish Work re-reads the jobs when the switch or a limit changes.
        return LiveModuleEnvironment::live().observeSettings("finishJobs", std::move(handler));
    };
    env.log = live.log;
    return env;
}

std::shared_ptr<FinishJobsRuntime> FinishJobsRuntime::make(Environment environment) {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<FinishJobsRuntime>(new FinishJobsRuntime(std::move(environment)));
}

// The parameter has been moved from by the time driveAwake is built, so its settings are read from
// the member, which is declared earlier and therefore ready.
FinishJobsRuntime::FinishJobsRuntime(Environment env)
    : environment(std::move(env)), driveAwake(std::make_shared<FinishJobsDriveAwake>(environment.driveAwake)) {}

void FinishJobsRuntime::notifySwitches() {
    auto& source = *environment.source;
    // The cache goes first, so a listener that asks for the jobs inside the callback does not get
    // the old ones.
    source.clearCache();
    if (source.onSwitchesChanged) source.onSwitchesChanged();
}

void FinishJobsRuntime::start(bool) {
    // The handlers below are registered only past this check, and switchesChanged relies on it
    // when it uses the source.
    if (!environment.isReleased || !environment.source) return;
    auto& source = *environment.source;
    source.environment = environment.sourceEnvironment;
    source.clearCache();
    std::weak_ptr<FinishJobsRuntime> weak = weak_from_this();
    source.onAppsRunningChanged = [weak](bool running) {
        if (auto s = weak.lock()) s->appsRunningChanged(running);
    };
    // Read before the observer is set up, so the first change is compared with the state at the
    // start.
    wasOn = source.isModuleOn();
    if (environment.observeSwitch) {
        switchToken = environment.observeSwitch([weak] {
            if (auto s = weak.lock()) s->switchesChanged();
        });
    }
    notifySwitches();
}

void FinishJobsRuntime::switchesChanged() {
    const bool on = environment.source->isModuleOn();
    if (on != wasOn) {
        wasOn = on;
        if (environment.log) environment.log(std::string("finish jobs: module ") + (on ? "on" : "off"));
    }
    // Also when the switch itself stayed: Finish Work re-reads its jobs.
    notifySwitches();
    // Switching off drops the wish at once, even if apps still run. Switching on does not restore
    // it, which takes the next report from the source.
    if (!on) driveAwake->setWanted(false);
}

void FinishJobsRuntime::appsRunningChanged(bool running) { driveAwake->setWanted(running); }

// Gives up the assertion and the drive subscription before the process ends.
void FinishJobsRuntime::appWillQuit() { driveAwake->setWanted(false); }
