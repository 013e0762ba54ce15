/*
 * Fills the status menu from a set of inputs and keeps some of its rows current afterwards.
 * rebuild empties the menu, asks statusMenuRows for the order of rows and creates an action for
 * each, taking the module rows' models from the status board. It remembers the actions that can
 * change later, so refreshRow and the highlight code can update them in place. Two rows are custom
 * widgets that report hovers and clicks through closures. Since a rebuild destroys the old rows,
 * the remembered pointers are reset at its start.
 */
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"

#include <any>
#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include <unicode/locid.h>

#include "Platform/Foundation/Calendar.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorTokens/PixelGlyph.h"

namespace {

// Where the menu's own item titles start, so custom rows line up with them.
constexpr int textLeft = 28;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Carries the device pixel ratio over to the pixmap, without which a mark of 28 pixels at ratio 2
// would show at 28 points and not 14. No image gives an empty icon.
QIcon iconOf(const std::optional<StatusImage>& image) {
    if (!image) return {};
    QPixmap pixmap = QPixmap::fromImage(image->pixels);
    pixmap.setDevicePixelRatio(image->pixels.devicePixelRatio());
    return QIcon(pixmap);
}

// The Armed row: the tinted mark and a medium-weight title in the state colour,
// turning to the menu's highlight colours under the pointer.
class ArmedRowView : public QWidget {
public:
    // The view never changes its own highlight. It reports the pointer here, and the builder
    // writes the fields below and asks for a repaint, so pointer and keyboard highlighting share
    // one path.
    std::function<void(bool)> onHover;
    std::function<void()> onClick;
    QString title;
    QColor textColor;
    QColor highlightFill;
    bool highlighted = false;
    std::optional<StatusImage> mark;

    ArmedRowView() {
        setObjectName("QuillmoorArmedRow");
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        // Measured with the font that paintEvent uses. A title 40 pixels wide gives 28 + 40 + 16 =
        // 84.
        return QSize(QFontMetrics(titleFont()).horizontalAdvance(title) + textLeft + 16, 24);
    }

protected:
    // 13 points of the menu bar's coordinate space, one pixel per point.
    QFont titleFont() const {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        return f;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (highlighted) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(highlightFill);
            p.drawRoundedRect(QRectF(rect()).adjusted(5, 1, -5, -1), 4, 4);
        }
        // Centred by height: a mark 14 high in a row of 24 starts at 5.
        if (mark) p.drawImage(QRectF(QPointF(8, (height() - mark->size.height()) / 2), mark->size), mark->pixels);
        p.setFont(titleFont());
        p.setPen(textColor);
        p.drawText(QRect(textLeft, 0, width() - textLeft - 4, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
    void enterEvent(QEnterEvent*) override { if (onHover) onHover(true); }
    void leaveEvent(QEvent*) override { if (onHover) onHover(false); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged out of the row and released there does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
};

// The Finish Work row: its title over a smaller status line, a check mark
// while the work is handed off.
class TwoLineRowView : public QWidget {
public:
    QString title;
    QString detail;
    bool checked = false;
    // Decides both the highlight and the click in this view. configureFinishWorkRow keeps it in
    // step with the action's own enabled state.
    bool enabledRow = true;
    std::function<void()> onClick;

    TwoLineRowView() {
        setObjectName("QuillmoorTwoLineRow");
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        // Each line is measured in its own font and the wider one sets the width, so a long status
        // line is not cut short.
        const int w = std::max(QFontMetrics(font()).horizontalAdvance(title), QFontMetrics(detailFont()).horizontalAdvance(detail));
        return QSize(w + textLeft + 16, 40);
    }

protected:
    QFont detailFont() const {
        QFont f = font();
        f.setPixelSize(11);
        return f;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette palette = QApplication::palette();
        const bool lit = hovered_ && enabledRow;
        if (lit) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(palette.color(QPalette::Highlight));
            p.drawRoundedRect(QRectF(rect()).adjusted(5, 1, -5, -1), 4, 4);
        }
        const QColor text = lit ? palette.color(QPalette::HighlightedText)
                                : palette.color(enabledRow ? QPalette::Active : QPalette::Disabled, QPalette::Text);
        p.setPen(text);
        p.setFont(font());
        if (checked) p.drawText(QRect(10, 2, 18, height() / 2), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("\u2713"));
        // The two text boxes meet without overlapping. In a row 40 high the title takes 3 to 21
        // and sits on its lower edge, and the status line starts at 21 and hangs from its upper
        // edge.
        p.drawText(QRect(textLeft, 3, width() - textLeft - 4, height() / 2 - 2), Qt::AlignBottom | Qt::AlignLeft, title);
        p.setFont(detailFont());
        p.setPen(lit ? text : palette.color(QPalette::Disabled, QPalette::Text));
        p.drawText(QRect(textLeft, height() / 2 + 1, width() - textLeft - 4, height() / 2 - 3), Qt::AlignTop | Qt::AlignLeft, detail);
    }
    void enterEvent(QEnterEvent*) override { hovered_ = true; update(); }
    void leaveEvent(QEvent*) override { hovered_ = false; update(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && enabledRow && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }

private:
    bool hovered_ = false;
};

// Pass only the Armed row's action or null. The widget's type is not checked, and the Finish Work
// row is a widget action as well, so its view would be taken for an ArmedRowView. A plain action
// or null gives null.
ArmedRowView* armedView(QAction* action) {
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    return widgetAction ? static_cast<ArmedRowView*>(widgetAction->defaultWidget()) : nullptr;
}

std::optional<StatusImage> tintedMenuMark(const QuillColor& color) {
    return StatusIcon::tintedImage(StatusIcon::loadMark(StatusIcon::menuPointSize), color);
}

QuillColor fromQColor(const QColor& c) { return QuillColor(c.redF(), c.greenF(), c.blueF(), c.alphaF()); }

// A row without a closure is greyed out, which serves both for pure status lines and for an action
// the owner did not supply. The connection holds its own copy of the closure.
QAction* addItem(QMenu& menu, const std::string& title, const std::function<void()>& action) {
    QAction* item = menu.addAction(q(title));
    if (action) QObject::connect(item, &QAction::triggered, item, [action] { action(); });
    else item->setEnabled(false);
    return item;
}

const char* rowKindName(ModuleMenuRowKind kind) {
    switch (kind) {
    case ModuleMenuRowKind::agentStatus: return "agentStatus";
    case ModuleMenuRowKind::finishWork: return "finishWork";
    case ModuleMenuRowKind::keepAwake: return "keepAwake";
    }
    return "unknown";
}

// The row's model as its place's type; an empty one (logged) when the
// runtime gave none or another type.
template <class Model>
Model rowModel(const ModuleMenuRow& row) {
    // The model is asked for anew on each call, so a refresh sees the current state. The pointer
    // form of any_cast gives null for a wrong type where the other form would throw. The result is
    // copied out because the std::any ends with this block.
    if (row.model) {
        const std::any model = row.model();
        if (const auto* typed = std::any_cast<Model>(&model)) return *typed;
    }
    DiagnosticLog::log(std::string("status: row ") + rowKindName(row.kind) + " has no model");
    return {};
}

template <class Model>
Model rowModel(const ModuleStatusBoard& board, ModuleMenuRowKind kind) {
    const auto* row = board.row(kind);
    // A board without the row gives an empty model and, unlike a row without a model, no log line.
    return row ? rowModel<Model>(*row) : Model{};
}

// Looks for an ordinary window on show. The menu-bar strip is a Qt::Tool window, so it does not
// count, and neither do menus and tool tips.
bool anyMainWindowVisible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isWindow()) continue;
        const auto type = w->windowType();
        if (type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
        if (qobject_cast<QMenu*>(w)) continue;
        return true;
    }
    return false;
}

}  // namespace

StatusMenuBuilder::StatusMenuBuilder(StatusMenuActions actions) : actions_(std::move(actions)) {}

std::string StatusMenuBuilder::armedRowText(bool persistent) {
    return localized(persistent ? "Armed" : "Armed for Next Close");
}

QString StatusMenuBuilder::armedRowTitle() const {
    auto* view = armedView(armedMenuItem);
    return view ? view->title : QString();
}

QColor StatusMenuBuilder::armedRowTextColor() const {
    auto* view = armedView(armedMenuItem);
    return view ? view->textColor : QColor();
}

// Forgets the row without deleting it; the action stays in the menu until the next rebuild. A
// pointer-leave event that arrives while the menu closes then finds no current row and is ignored.
void StatusMenuBuilder::menuDidClose() {
    armedMenuItem = nullptr;
    armedHighlighted_ = false;
}

// Reached from the view's own hover events and from the menu's hovered signal, so repeated calls
// with the same value are normal.
void StatusMenuBuilder::setArmedRowHighlighted(bool highlighted) {
    armedHighlighted_ = highlighted;
    applyArmedRow();
}

// The one place that turns the saved model and the highlight into what the row shows. With a
// persistent arming and caps lock on, the title is "Armed" in the armed colour beside a mark in
// the caps lock colour. Highlighted, both take the palette's selected text colour. Without an
// Armed row it does nothing.
void StatusMenuBuilder::applyArmedRow() {
    auto* view = armedView(armedMenuItem);
    if (!view) return;
    const QPalette palette = QApplication::palette();
    const QColor selectedText = palette.color(QPalette::HighlightedText);
    view->title = q(armedRowText(armedModel_.persistent));
    view->textColor = armedHighlighted_ ? selectedText : StatusIcon::armedColor.toQColor();
    view->highlightFill = palette.color(QPalette::Highlight);
    view->highlighted = armedHighlighted_;
    const QuillColor markColor = armedHighlighted_ ? fromQColor(selectedText)
                                 : armedModel_.capsLock ? StatusIcon::capsLockColor
                                                        : StatusIcon::armedColor;
    view->mark = tintedMenuMark(markColor);
    view->updateGeometry();
    view->update();
}

void StatusMenuBuilder::addArmedRow(QMenu& menu, const StatusMenuInputs& inputs) {
    armedModel_ = inputs.armed;
    if (inputs.armed.homeServer) {
        // A plain disabled item. armedMenuItem stays null here, so the highlight code passes it
        // by.
        QAction* item = addItem(menu, localized("Home Server, Always Armed"), nullptr);
        // The caps lock colour needs all three: no restore pending, armed, and caps lock on. With
        // a restore pending the mark keeps the armed colour even if caps lock is on.
        const bool caps = !inputs.state.kernelRestorePending && inputs.state.armed && inputs.armed.capsLock;
        item->setIcon(iconOf(tintedMenuMark(caps ? StatusIcon::capsLockColor : StatusIcon::armedColor)));
        return;
    }
    auto* action = new QWidgetAction(&menu);
    auto* view = new ArmedRowView();
    // The action takes ownership of the view, and the menu owns the action, so clearing the menu
    // removes both.
    action->setDefaultWidget(view);
    // The view draws its own title; this text is what describeMenu lists.
    action->setText(q(armedRowText(inputs.armed.persistent)));
    QMenu* menuPtr = &menu;
    QPointer<QAction> weakAction(action);
    view->onHover = [this, weakAction](bool inside) {
        // Answers only while this action is still the current Armed row, so an event from a row
        // already replaced or forgotten cannot change the highlight.
        if (weakAction && weakAction == armedMenuItem) setArmedRowHighlighted(inside);
    };
    // The view handles the mouse release itself, so closing the menu and triggering the action are
    // done by hand. The menu is hidden first, so it is out of the way before the disarm closure
    // runs.
    view->onClick = [weakAction, menuPtr] {
        if (!weakAction) return;
        menuPtr->hide();
        weakAction->trigger();
    };
    if (actions_.disarm) QObject::connect(action, &QAction::triggered, action, [d = actions_.disarm] { d(); });
    menu.addAction(action);
    // Must come before applyArmedRow, which finds the view through this pointer.
    armedMenuItem = action;
    armedHighlighted_ = false;
    applyArmedRow();
}

void StatusMenuBuilder::configureAgentStatusRow(QAction& item, const AgentStatusMenuModel& model) {
    configureAgentStatusMenuRow(item, model);
}

// Runs when the row is built and again on each refresh, so it sets every property both ways. Once
// the work is handed off, the row is checked, disabled and without a handler.
void StatusMenuBuilder::configureFinishWorkRow(QAction& item, const FinishWorkMenuModel& model) {
    item.setText(q(localized("Finish Work, Then Sleep") + "\n" + model.statusLine));
    // Only an item that is on shows a mark; an empty box reads as a choice.
    item.setCheckable(model.handedOff);
    item.setChecked(model.handedOff);
    item.setEnabled(!model.handedOff);
    // Earlier handlers are dropped before one is added. Otherwise a row built once and refreshed
    // twice would hand the work off three times on one click.
    QObject::disconnect(&item, &QAction::triggered, nullptr, nullptr);
    if (!model.handedOff && model.handOff)
        QObject::connect(&item, &QAction::triggered, &item, [f = model.handOff] { f(); });
    // The text above is enough for a plain action; only a row with the custom view needs its
    // fields copied too. The cast gives null for any other widget, which is then left alone.
    if (auto* widgetAction = qobject_cast<QWidgetAction*>(&item)) {
        if (auto* view = dynamic_cast<TwoLineRowView*>(widgetAction->defaultWidget())) {
            view->title = q(localized("Finish Work, Then Sleep"));
            view->detail = q(model.statusLine);
            view->checked = model.handedOff;
            view->enabledRow = !model.handedOff;
            view->updateGeometry();
            view->update();
        }
    }
}

// Only the enabled state follows the model. The closure and the check mark stay as
// makeKeepAwakeMenu set them until the next rebuild.
void StatusMenuBuilder::refreshAgentsWorkItem(const KeepAwakeMenuModel& model) {
    if (!keepAwakeAgentsMenuItem) return;
    keepAwakeAgentsMenuItem->setEnabled(model.canStart && model.anyAgentWorking && model.start);
}

// Updates a row where it stands, so an open menu is not rebuilt under the pointer. The pointer is
// tested before the model is asked for, so a row that is not in the menu costs nothing and logs
// nothing.
void StatusMenuBuilder::refreshRow(const ModuleMenuRow& row) {
    switch (row.kind) {
    case ModuleMenuRowKind::agentStatus:
        if (agentStatusMenuItem) configureAgentStatusRow(*agentStatusMenuItem, rowModel<AgentStatusMenuModel>(row));
        break;
    case ModuleMenuRowKind::finishWork:
        if (finishWorkMenuItem) configureFinishWorkRow(*finishWorkMenuItem, rowModel<FinishWorkMenuModel>(row));
        break;
    case ModuleMenuRowKind::keepAwake:
        if (keepAwakeAgentsMenuItem) refreshAgentsWorkItem(rowModel<KeepAwakeMenuModel>(row));
        break;
    }
}

QMenu* StatusMenuBuilder::makeKeepAwakeMenu(QMenu& parent, const StatusMenuInputs& inputs) {
    using S = KeepAwakeMenuModel::Session;
    // One reading of the model serves the title, the choices and the check marks, so they agree
    // with each other.
    const auto model = rowModel<KeepAwakeMenuModel>(inputs.board, ModuleMenuRowKind::keepAwake);
    std::string title;
    switch (model.session) {
    case S::none: title = localized("Keep Awake"); break;
    case S::whileAgentsWork: title = localized("Awake While Agents Work"); break;
    case S::indefinitely: title = localized("Awake Indefinitely"); break;
    case S::timed: {
        // Hours and minutes in the Mac's locale and zone, never seconds.
        const Time::Date end = Time::now() + std::max(model.secondsRemaining, 0.0);
        // With 5400 seconds left at 14:00 the title names 15:30. A negative remainder counts as 0
        // and names the present time.
        title = localizedFormat("Awake Until %@", {formatTimeOfDay(end, Foundation::systemLocale(), Foundation::systemTimeZone())});
        break;
    }
    }
    auto* submenu = new QMenu(q(title), &parent);
    // Copied so that the closures of the items can keep it after the local model is gone.
    const auto start = model.start;
    // The token is both the item's data and the argument to start, so the two cannot differ. An
    // item is checkable only while it is the running session, which keeps empty boxes off the
    // others. Without a start closure each choice is disabled.
    const auto addChoice = [&](const std::string& text, const std::string& token, bool enabled, bool on) {
        QAction* item = submenu->addAction(q(text));
        item->setData(q(token));
        item->setCheckable(on);
        item->setChecked(on);
        item->setEnabled(enabled && start);
        if (start) QObject::connect(item, &QAction::triggered, item, [start, token] { start(token); });
        return item;
    };
    // The locale every other duration text of the application uses.
    const std::string locale = icu::Locale::getDefault().getName();
    // The check mark follows the session, not the last click, so it moves when the menu is next
    // built.
    addChoice(localized("Indefinitely"), "indefinitely", model.canStart, model.session == S::indefinitely);
    // A choice of 60 minutes gets the token "60m" and is checked only for a timed session of
    // exactly 60 minutes. A timed session of a length not listed leaves all of them unchecked.
    for (long long minutes : model.choices)
        addChoice(titleMinutesText(minutes, locale), std::to_string(minutes) + "m", model.canStart,
                  model.session == S::timed && model.sessionMinutes == minutes);
    // Skipped when the menu is filled without being opened. The item below still uses the reading
    // taken at the top; later changes can be applied through refreshRow.
    if (inputs.opening && model.subscribeAgents) model.subscribeAgents();
    submenu->addSeparator();
    keepAwakeAgentsMenuItem = addChoice(localized("While Agents Work"), "whileAgentsWork",
                                        model.canStart && model.anyAgentWorking, model.session == S::whileAgentsWork);
    if (model.session != S::none) {
        submenu->addSeparator();
        addItem(*submenu, localized("Turn Off"), model.stop);
    }
    return submenu;
}

void StatusMenuBuilder::rebuild(QMenu& menu, const StatusMenuInputs& inputs, const std::string& reason) {
    using K = StatusMenuRow::Kind;
    // Cleared before heldModuleItems_ below, so the menu has let go of the module actions before
    // the builder gives up its hold on them.
    menu.clear();
    armedMenuItem = nullptr;
    agentStatusMenuItem = nullptr;
    finishWorkMenuItem = nullptr;
    keepAwakeAgentsMenuItem = nullptr;
    // Clearing the menu removes the actions but not the Keep Awake submenu, which is a child
    // object of the menu. Without this step each opening would leave one more behind. Deletion
    // waits for the event loop.
    for (const auto& old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();

    heldModuleItems_.clear();
    StatusMenuState state = inputs.state;
    // The slots are worked out from the items really handed in, replacing whatever the state
    // carried. A null item adds no slot, so no row is asked for on its behalf.
    state.moduleSlots.clear();
    for (const auto& [slot, item] : inputs.moduleItems) {
        if (!item) continue;
        state.moduleSlots.insert(slot);
        heldModuleItems_[slot] = item;
    }

    // Which rows appear, and in what order, is settled by statusMenuRows; the cases below only
    // create them.
    for (const auto& row : statusMenuRows(state)) {
        switch (row.kind) {
        case K::restorePending: {
            const auto text = localized("Lid sleep restoration pending");
            QAction* item = addItem(menu, text, nullptr);
            item->setIcon(iconOf(StatusIcon::symbol("exclamationmark.triangle.fill", 14, q(text))));
            break;
        }
        case K::retryRestore: addItem(menu, localized("Retry Now"), actions_.retryRestore); break;
        case K::armed: addArmedRow(menu, inputs); break;
        case K::armForNextClose: addItem(menu, localized("Arm for Next Close"), actions_.armForNextClose); break;
        case K::agentStatus: {
            QAction* item = menu.addAction(QString());
            configureAgentStatusRow(*item, rowModel<AgentStatusMenuModel>(inputs.board, ModuleMenuRowKind::agentStatus));
            agentStatusMenuItem = item;
            break;
        }
        case K::finishWork: {
            auto* item = new QWidgetAction(&menu);
            auto* view = new TwoLineRowView();
            item->setDefaultWidget(view);
            QMenu* menuPtr = &menu;
            QPointer<QAction> weakItem(item);
            view->onClick = [weakItem, menuPtr] {
                // The view receives clicks directly, so the action's enabled state is checked here
                // before the menu is closed.
                if (!weakItem || !weakItem->isEnabled()) return;
                menuPtr->hide();
                weakItem->trigger();
            };
            menu.addAction(item);
            // Follows setDefaultWidget, because the view is filled in through the action's default
            // widget.
            configureFinishWorkRow(*item, rowModel<FinishWorkMenuModel>(inputs.board, ModuleMenuRowKind::finishWork));
            finishWorkMenuItem = item;
            break;
        }
        case K::keepAwake: menu.addMenu(makeKeepAwakeMenu(menu, inputs)); break;
        case K::module:
            // The menu borrows the action, and the map keeps it held until the next rebuild. A
            // slot without an entry adds nothing.
            if (auto it = heldModuleItems_.find(row.slot); it != heldModuleItems_.end()) menu.addAction(it->second.get());
            break;
        case K::settings: addItem(menu, localized("Settings\u2026"), actions_.openSettings); break;
        case K::quit: {
            QAction* item = addItem(menu, localized("Quit Quillmoor"), actions_.quit);
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
            break;
        }
        case K::separator: menu.addSeparator(); break;
        }
    }

    // The same menu object is filled again and again, so the previous connection is removed first;
    // otherwise the handlers would pile up with each opening.
    QObject::disconnect(&menu, &QMenu::hovered, nullptr, nullptr);
    QObject::connect(&menu, &QMenu::hovered, &menu, [this](QAction* action) {
        // Hovering another row clears the highlight, and moving to the Armed row with the keyboard
        // sets it, which the view's own pointer events would not report.
        if (armedMenuItem) setArmedRowHighlighted(action == armedMenuItem.data());
    });

    DiagnosticLog::log("status: menu (native " + reason + ", active=" + (inputs.applicationActive ? "true" : "false") +
                       ", window=" + (anyMainWindowVisible() ? "true" : "false") + ")");
}

// Lists the menu as text, one entry per action and two spaces per level, with a submenu's entries
// right after their parent. A disabled, checked choice in a submenu reads "  While Agents Work
// [off] [x]". A separator that has a text is listed as a heading with "## ". A text with a line
// break, such as the Finish Work row's, stays a single entry.
std::vector<std::string> describeMenu(const QMenu& menu, int depth) {
    std::vector<std::string> out;
    const std::string indent(depth * 2, ' ');
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() && action->text().isEmpty()) {
            out.push_back(indent + "---");
            continue;
        }
        std::string line = indent + action->text().toStdString();
        if (action->isSeparator()) line = indent + "## " + action->text().toStdString();
        if (!action->isEnabled()) line += " [off]";
        if (action->isCheckable() && action->isChecked()) line += " [x]";
        out.push_back(line);
        if (action->menu()) {
            const auto sub = describeMenu(*action->menu(), depth + 1);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}
