// Agent Status on the delegate's side: the module switch, and the status
// menu's agent row that follows the controller's activity, also while the
// menu is open.

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/StatusMenu/StatusMenuBuilder.h"
#include "QuillmoorCore/DiagnosticLog.h"

void AppDelegate::observeAgentStatusSetting() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    agentStatus->onChange = [weak] {
        if (auto s = weak.lock()) s->refreshAgentStatusRow();
    };
    agentStatusSwitch = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), "agentStatusEnabled", [weak](bool) {
        if (auto s = weak.lock()) s->agentStatusSettingChanged();
    });
    agentStatusSettingChanged();
}

void AppDelegate::agentStatusSettingChanged() {
    // At install and on each change of the switch; the controller may already agree.
    const bool on = Preferences::Defaults::standard()->boolForKey("agentStatusEnabled");
    if (on == agentStatus->isActive()) return;
    DiagnosticLog::log(std::string("agent status: module ") + (on ? "on" : "off"));
    agentStatus->setActive(on);
}

AgentStatusMenuModel AppDelegate::agentStatusMenuModel() const {
    AgentStatusMenuModel model;
    model.now = Time::now().sinceReferenceDate;
    model.presentation = AgentStatusPresentation::make(
        agentStatus->latest.threads, model.now, AgentStatusProvidersChoice::stored(*Preferences::Defaults::standard()));
    std::weak_ptr<const AppDelegate> weak = weak_from_this();
    model.reveal = [weak](const std::string& threadId) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& thread : self->agentStatus->latest.threads)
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
