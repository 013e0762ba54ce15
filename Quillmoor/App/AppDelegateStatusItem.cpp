// The status item in the menu-bar strip and its menu, rebuilt from the
// arming state every time it opens.

#include <QApplication>
#include <QMenu>

#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/App/Application.h"
#include "QuillmoorCore/DiagnosticLog.h"

void AppDelegate::installStatusItem(StatusItemController::MenuFill menuFill) {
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
    statusMenuBuilder = std::make_unique<StatusMenuBuilder>(actions);

    StatusItemController::Callbacks callbacks;
    // A click that comes while the launch is still to complete (the status
    // item shows before it) completes it first: the menu then has every
    // row, and a toggle is not undone by the launch's own disarm.
    callbacks.quickToggle = with([](AppDelegate& s) {
        s.completeLaunchBehindStatusItem();
        s.quickToggleArmed();
    });
    callbacks.rebuildMenu = [weak](QMenu& menu, const std::string& reason) {
        auto s = weak.lock();
        if (!s) return;
        // The menu made at set-up needs the set-up done; an opening, the launch.
        if (reason == "setup") s->completeSetUpBehindStatusItem();
        else s->completeLaunchBehindStatusItem();
        s->rebuildStatusMenu(menu, reason);
    };
    callbacks.menuDidClose = [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->statusMenuBuilder) s->statusMenuBuilder->menuDidClose();
        for (const auto& [kind, row] : s->statusBoard().rows)
            if (row.menuClosed) row.menuClosed();
    };
    callbacks.appearanceChanged = with([](AppDelegate& s) { s.refreshStatus(); });
    callbacks.isApplicationActive = [] { return QApplication::activeWindow() != nullptr; };
    statusItem_ = std::make_unique<StatusItemController>(callbacks);
    statusItem_->setUp(menuFill);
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
    inputs.board = statusBoard();
    inputs.state = statusMenuState(filledSlots);
    inputs.armed.persistent = armSessionMode == ArmSessionMode::persistent;
    inputs.armed.capsLock = inputs.board.armedSessionOwnedByModule;
    inputs.armed.homeServer = selfArmController()->arbiter().heldAgainstArmingControl();
    inputs.applicationActive = QApplication::activeWindow() != nullptr;
    // The menu made at set-up is not an opening: it follows no agents.
    inputs.opening = reason != "setup";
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

// ---- the runtimes' rows

ModuleStatusBoard AppDelegate::statusBoard() const { return moduleHub ? moduleHub->statusBoard() : ModuleStatusBoard{}; }

void AppDelegate::menuRowChanged(ModuleMenuRowKind kind) {
    if (!statusMenuBuilder) return;
    const auto board = statusBoard();
    if (const auto* row = board.row(kind)) statusMenuBuilder->refreshRow(*row);
}
