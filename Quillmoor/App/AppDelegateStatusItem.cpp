// The status item in the menu-bar strip and its menu, rebuilt from the
// arming state every time it opens.

#include <QApplication>
#include <QMenu>

#include <algorithm>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRuntime.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/App/Application.h"
#include "QuillmoorCore/DiagnosticLog.h"

void AppDelegate::installStatusItem() {
    if (statusItem_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto with = [weak](auto work) {
        return [weak, work] {
            if (auto s = weak.lock()) work(*s);
        };
    };
    StatusMenuActions actions;
    actions.retryRestore = with([](AppDelegate& s) { s.kernelRestoreRetryFired(); });
    actions.disarm = with([](AppDelegate& s) { s.disarmFromMenu(); });
    actions.armForNextClose = with([](AppDelegate& s) { s.armForNextClose(); });
    actions.openSettings = with([](AppDelegate& s) { s.requestNotificationPermissionOnce(); });
    actions.quit = [] { Application::terminate(); };
    addKeepAwakeMenuActions(actions);
    addFinishWorkMenuActions(actions);
    statusMenuBuilder = std::make_unique<StatusMenuBuilder>(actions);

    StatusItemController::Callbacks callbacks;
    callbacks.quickToggle = with([](AppDelegate& s) { s.quickToggleArmed(); });
    callbacks.rebuildMenu = [weak](QMenu& menu, const std::string& reason) {
        if (auto s = weak.lock()) s->rebuildStatusMenu(menu, reason);
    };
    callbacks.menuDidClose = [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->statusMenuBuilder) s->statusMenuBuilder->menuDidClose();
        if (auto keepAwake = s->keepAwakeRuntime()) keepAwake->scheduleMenuAgentsRelease();
    };
    callbacks.appearanceChanged = with([](AppDelegate& s) { s.refreshStatus(); });
    callbacks.isApplicationActive = [] { return QApplication::activeWindow() != nullptr; };
    statusItem_ = std::make_unique<StatusItemController>(callbacks);
    statusItem_->setUp();
    refreshStatus();
}

void AppDelegate::rebuildStatusMenu(QMenu& menu, const std::string& reason) {
    if (!statusMenuBuilder) return;
    StatusMenuInputs inputs;
    if (moduleHub) inputs.moduleItems = moduleHub->statusMenuItems();
    std::set<ModuleMenuSlot> filledSlots;
    for (const auto& [slot, item] : inputs.moduleItems) {
        if (item) filledSlots.insert(slot);
    }
    inputs.state = statusMenuState(filledSlots);
    inputs.armed.persistent = armSessionMode == ArmSessionMode::persistent;
    inputs.armed.capsLock = capsLockOwnsSession();
    inputs.armed.homeServer = selfArmController()->arbiter().heldAgainstArmingControl();
    inputs.applicationActive = QApplication::activeWindow() != nullptr;
    addKeepAwakeMenuInputs(inputs, reason);
    addFinishWorkMenuInputs(inputs);
    addAgentStatusMenuInputs(inputs);
    statusMenuBuilder->rebuild(menu, inputs, reason);
}

void AppDelegate::quickToggleArmed() {
    if (selfArmController()->arbiter().heldAgainstArmingControl()) {
        DiagnosticLog::log("arming control ignored: Home Server keeps Quillmoor armed");
        return;
    }
    if (isEnabled) {
        disarmFromMenu();
    } else {
        armForNextClose();
    }
}

// ---- the Keep Awake row, from its runtime

std::shared_ptr<KeepAwakeRuntime> AppDelegate::keepAwakeRuntime() const {
    return moduleHub ? moduleHub->runtimeOf<KeepAwakeRuntime>() : nullptr;
}

void AppDelegate::addKeepAwakeMenuActions(StatusMenuActions& actions) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    actions.startKeepAwake = [weak](const std::string& token) {
        auto s = weak.lock();
        if (auto keepAwake = s ? s->keepAwakeRuntime() : nullptr) keepAwake->startFromMenu(token);
    };
    actions.stopKeepAwake = [weak] {
        auto s = weak.lock();
        if (auto keepAwake = s ? s->keepAwakeRuntime() : nullptr) keepAwake->turnOff();
    };
}

void AppDelegate::addKeepAwakeMenuInputs(StatusMenuInputs& inputs, const std::string& reason) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    inputs.keepAwake = [weak] {
        auto s = weak.lock();
        return s ? s->keepAwakeMenuModel() : KeepAwakeMenuModel{};
    };
    if (reason == "setup") return;
    inputs.subscribeMenuAgents = [weak] {
        auto s = weak.lock();
        if (auto keepAwake = s ? s->keepAwakeRuntime() : nullptr) keepAwake->subscribeMenuAgents();
    };
}

KeepAwakeMenuModel AppDelegate::keepAwakeMenuModel() const {
    using S = KeepAwakeMenuModel::Session;
    KeepAwakeMenuModel model;
    const auto keepAwake = keepAwakeRuntime();
    if (!keepAwake) return model;
    if (const auto& session = keepAwake->session()) {
        switch (session->duration.kind) {
        case KeepAwakeDuration::Case::timed: model.session = S::timed; break;
        case KeepAwakeDuration::Case::indefinitely: model.session = S::indefinitely; break;
        case KeepAwakeDuration::Case::whileAgentsWork: model.session = S::whileAgentsWork; break;
        }
        model.sessionMinutes = session->duration.minutes;
        if (session->deadline) model.secondsRemaining = std::max(0.0, *session->deadline - keepAwake->now());
    }
    model.canStart = !keepAwake->startBlock();
    const auto lengths = KeepAwakeDuration::lengths(*Preferences::Defaults::standard());
    model.choices.assign(lengths.begin(), lengths.end());
    model.anyAgentWorking = keepAwake->anyAgentWorking();
    return model;
}

void AppDelegate::refreshKeepAwakeAgentsRow() {
    const auto keepAwake = keepAwakeRuntime();
    if (!keepAwake || !statusMenuBuilder || !statusMenuBuilder->keepAwakeAgentsMenuItem) return;
    statusMenuBuilder->refreshAgentsWorkItem(!keepAwake->startBlock(), keepAwake->anyAgentWorking());
}

// ---- the agent row, from the Agent Status runtime's latest activity

std::shared_ptr<AgentStatusRuntime> AppDelegate::agentStatusRuntime() const {
    return moduleHub ? moduleHub->runtimeOf<AgentStatusRuntime>() : nullptr;
}

AgentStatusMenuModel AppDelegate::agentStatusMenuModel() const {
    AgentStatusMenuModel model;
    model.now = Time::now().sinceReferenceDate;
    const auto runtime = agentStatusRuntime();
    model.presentation = runtime ? runtime->presentation(model.now)
                                 : AgentStatusPresentation::make({}, model.now, AgentStatusProvidersChoice::stored(*Preferences::Defaults::standard()));
    std::weak_ptr<const AgentStatusRuntime> weak = runtime;
    model.reveal = [weak](const std::string& threadId) {
        if (auto r = weak.lock()) r->reveal(threadId);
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

// ---- the Finish Work row, from Finish Work's runtime

std::shared_ptr<FinishWorkRuntime> AppDelegate::finishWorkRuntime() const {
    return moduleHub ? moduleHub->runtimeOf<FinishWorkRuntime>() : nullptr;
}

void AppDelegate::finishWorkFromMenuRow() {
    if (auto runtime = finishWorkRuntime()) runtime->handOffFromMenu();
}

FinishWorkMenuModel AppDelegate::finishWorkMenuModel() const {
    const auto runtime = finishWorkRuntime();
    if (!runtime) return {};
    return {runtime->menuStatus(), runtime->isHandedOff()};
}

void AppDelegate::refreshFinishWorkRow() {
    if (!statusMenuBuilder || !statusMenuBuilder->finishWorkMenuItem) return;
    statusMenuBuilder->configureFinishWorkRow(*statusMenuBuilder->finishWorkMenuItem, finishWorkMenuModel());
}

void AppDelegate::addFinishWorkMenuActions(StatusMenuActions& actions) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    actions.finishWork = [weak] {
        if (auto s = weak.lock()) s->finishWorkFromMenuRow();
    };
}

void AppDelegate::addFinishWorkMenuInputs(StatusMenuInputs& inputs) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    inputs.finishWork = [weak] {
        auto s = weak.lock();
        return s ? s->finishWorkMenuModel() : FinishWorkMenuModel{};
    };
}
