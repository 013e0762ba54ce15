#pragma once

// Fills the status menu from a fresh model on every opening: the rows of
// `statusMenuRows`, the Armed row with its highlight colours, the agent
// status submenu, the Finish Work row, the Keep Awake submenu (from the
// runtimes' row models) and the modules' own items. The menu only calls the
// closures it is given.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "Quillmoor/Interface/StatusMenu/AgentStatusMenu.h"
#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuModel.h"
#include "Quillmoor/ModuleFramework/ModuleStatus.h"
#include "Quillmoor/Modules/AgentAware/AgentMenuRows.h"

#include <QAction>
#include <QMenu>
class QWidgetAction;

// What the Armed row shows.
struct ArmedRowModel {
    bool homeServer = false;  // a member of the self-arm session keeps the Mac armed against the arming control
    bool persistent = false;  // the session lasts until disarmed
    bool capsLock = false;    // caps lock owns the armed session (icon state 1)
    bool operator==(const ArmedRowModel&) const = default;
};

struct StatusMenuActions {
    std::function<void()> retryRestore;
    std::function<void()> disarm;
    std::function<void()> armForNextClose;
    std::function<void()> openSettings;
    std::function<void()> quit;
};

struct StatusMenuInputs {
    // The state; its module slots are replaced by the slots `moduleItems` fills.
    StatusMenuState state;
    ArmedRowModel armed;
    std::map<ModuleMenuSlot, StatusMenuItem> moduleItems;
    // The models of the agent, Finish Work and Keep Awake rows; a row with
    // no model of its place's type shows empty.
    ModuleStatusBoard board;
    // The menu is filled for an opening, not ahead of one: the Keep Awake
    // submenu follows the agents.
    bool opening = true;
    bool applicationActive = false;
};

class StatusMenuBuilder {
public:
    explicit StatusMenuBuilder(StatusMenuActions actions);

    // Empties the menu and fills it again; logs
    // "status: menu (native <reason>, active=<bool>, window=<bool>)".
    void rebuild(QMenu& menu, const StatusMenuInputs& inputs, const std::string& reason);

    // The live items of the current menu (cleared at every rebuild).
    QPointer<QAction> armedMenuItem;
    QPointer<QAction> agentStatusMenuItem;
    QPointer<QAction> finishWorkMenuItem;
    QPointer<QAction> keepAwakeAgentsMenuItem;

    // The menu closed: the Armed row is no longer re-coloured.
    void menuDidClose();

    // Row fillers, also used for live updates of an open menu.
    void configureAgentStatusRow(QAction& item, const AgentStatusMenuModel& model);
    void configureFinishWorkRow(QAction& item, const FinishWorkMenuModel& model);
    // Enables "While Agents Work" exactly when a start is allowed, an agent
    // works and the model can start.
    void refreshAgentsWorkItem(const KeepAwakeMenuModel& model);
    // A runtime's row changed: the open menu's row follows (the Keep Awake
    // row re-enables "While Agents Work"). Nothing when the row is not shown.
    void refreshRow(const ModuleMenuRow& row);

    // The Armed row under or away from the pointer.
    void setArmedRowHighlighted(bool highlighted);
    bool armedRowHighlighted() const { return armedHighlighted_; }
    // The Armed row's text and colours as shown now.
    QString armedRowTitle() const;
    QColor armedRowTextColor() const;
    // "Armed" for a persistent session, else "Armed for Next Close".
    static std::string armedRowText(bool persistent);

private:
    void addArmedRow(QMenu& menu, const StatusMenuInputs& inputs);
    QMenu* makeKeepAwakeMenu(QMenu& parent, const StatusMenuInputs& inputs);
    void applyArmedRow();

    StatusMenuActions actions_;
    std::map<ModuleMenuSlot, StatusMenuItem> heldModuleItems_;
    ArmedRowModel armedModel_;
    bool armedHighlighted_ = false;
};

// The status menu's entries as a flat list, for tests and the screenshot
// tool: titles ("---" for a separator), with "[off]" for disabled items,
// "[x]" for checked ones, and submenus indented by two spaces.
std::vector<std::string> describeMenu(const QMenu& menu, int depth = 0);
