/*
 * Connects the stored switch to the activity subscription and turns the latest threads into the
 * menu row. `start` sets the change callback, applies the switch and then watches it; from there
 * `settingChanged` turns the controller on or off. The menu model is built from the current
 * threads and preferences on each call, so no copy of the row is kept here.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRuntime.h"

#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "QuillmoorCore/DiagnosticLog.h"

AgentStatusRuntime::Environment AgentStatusRuntime::liveEnvironment(std::weak_ptr<ModuleHost> host) {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    // Holds the host weakly, so the runtime does not keep it alive and a change after it is gone
    // does nothing.
    environment.activityChanged = [host] {
        if (auto h = host.lock()) h->menuRowChanged(ModuleMenuRowKind::agentStatus);
    };
    environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
    return environment;
}

std::shared_ptr<AgentStatusRuntime> AgentStatusRuntime::make(Environment environment) {
    return std::shared_ptr<AgentStatusRuntime>(new AgentStatusRuntime(std::move(environment)));
}

AgentStatusRuntime::AgentStatusRuntime(Environment environment)
    : environment_(std::move(environment)), controller_(AgentStatusController::make()) {}

// An existing watcher marks the runtime as started, so a second call does nothing. The callback is
// set before the switch is applied because turning on can report activity at once, when the
// monitor is already running.
void AgentStatusRuntime::start(bool) {
    if (switch_) return;
    controller_->setOnChange(environment_.activityChanged);
    settingChanged();
    // The watcher goes with the runtime, so its handler never outlives it;
    // the controller now follows the value just read.
    switch_ = std::make_unique<ModuleSwitchWatcher>(environment_.defaults, AgentStatusKeys::enabled.name, controller_->isActive(),
                                                    [this](bool) { settingChanged(); });
}

// Reads the store again instead of taking the watcher's value, so start and later changes share
// one path.
void AgentStatusRuntime::settingChanged() {
    // At start and on each change of the switch; the controller may already agree.
    const bool on = environment_.defaults->value(AgentStatusKeys::enabled);
    if (on == controller_->isActive()) return;
    environment_.log(std::string("agent status: module ") + (on ? "on" : "off"));
    controller_->setActive(on);
}

AgentStatusPresentation AgentStatusRuntime::presentation(double now) const {
    return AgentStatusPresentation::make(threads(), now, AgentStatusProvidersChoice::stored(*environment_.defaults));
}

ModuleRuntimeStatus AgentStatusRuntime::status() {
    return {.rows = {modelRow(ModuleMenuRowKind::agentStatus, isActive(), weak_from_this(),
                              [](const AgentStatusRuntime& runtime) { return runtime.menuModel(); })}};
}

AgentStatusMenuModel AgentStatusRuntime::menuModel() const {
    AgentStatusMenuModel model;
    // Taken once, so the model and its presentation agree on the time.
    model.now = Time::now().sinceReferenceDate;
    model.presentation = presentation(model.now);
    // The model may outlive the runtime; a click then does nothing.
    std::weak_ptr<const AgentStatusRuntime> weak = weak_from_this();
    model.reveal = [weak](const std::string& threadId) {
        if (auto s = weak.lock()) s->reveal(threadId);
    };
    return model;
}

// Looks the thread up again at the click, since an update may have removed it after the row was
// filled. The search covers all threads, whatever the provider choice.
void AgentStatusRuntime::reveal(const std::string& threadId) const {
    for (const auto& thread : threads())
        if (thread.id == threadId) return revealAgentApp(thread, "agent status");
    environment_.log("agent status: the clicked agent is gone");
}
