// Agent Status on the delegate's side: the module switch, and the status
// menu's agent row that follows the controller's activity, also while the
// menu is open.

#include "Quillmoor/App/AppDelegateAgentStatus.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

AgentStatusPart::AgentStatusPart() : controller_(AgentStatusController::make()) {}

void AgentStatusPart::start(std::function<void()> activityChanged) {
    controller_->onChange = std::move(activityChanged);
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), AgentStatusKeys::enabled.name,
                                                    [this](bool) { settingChanged(); });
    settingChanged();
}

void AgentStatusPart::settingChanged() {
    // At install and on each change of the switch; the controller may already agree.
    const bool on = Preferences::Defaults::standard()->value(AgentStatusKeys::enabled);
    if (on == controller_->isActive()) return;
    DiagnosticLog::log(std::string("agent status: module ") + (on ? "on" : "off"));
    controller_->setActive(on);
}

void AppDelegate::observeAgentStatusSetting() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    agentStatus.start([weak] {
        if (auto s = weak.lock()) s->refreshAgentStatusRow();
    });
}

AgentStatusMenuModel AppDelegate::agentStatusMenuModel() const {
    AgentStatusMenuModel model;
    model.now = Time::now().sinceReferenceDate;
    model.presentation = AgentStatusPresentation::make(
        agentStatus.threads(), model.now, AgentStatusProvidersChoice::stored(*Preferences::Defaults::standard()));
    std::weak_ptr<const AppDelegate> weak = weak_from_this();
    model.reveal = [weak](const std::string& threadId) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& thread : self->agentStatus.threads())
            if (thread.id == threadId) return revealAgentApp(thread, "agent status");
        DiagnosticLog::log("agent status: the clicked agent is gone");
    };
    return model;
}

void AppDelegate::refreshAgentStatusRow() {
    if (!statusMenuBuilder || !statusMenuBuilder->agentStatusMenuItem) return;
    statusMenuBuilder->configureAgentStatusRow(*statusMenuBuilder->agentStatusMenuItem, agentStatusMenuModel());
}

void AppDelegate::addAgentStatusMenuInputs(StatusMenuInputs& inputs) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    inputs.agentStatus = [weak] {
        auto s = weak.lock();
        return s ? s->agentStatusMenuModel() : AgentStatusMenuModel{};
    };
}
