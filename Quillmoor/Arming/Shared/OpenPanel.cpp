/*
 * Shows a chooser for files and folders and hands the chosen paths to a callback. `display` loads
 * a folder, rebuilds the rows and clears the selection; `showFolder` wraps it to record history
 * for the back button. Clicks, arrows and typed letters select through `pressed`, double clicks go
 * to `activated`, and Return and the prompt button go to `confirm`. Rows, items and the selection
 * share the same indices, so they have to be replaced together.
 */
#include "Quillmoor/Arming/Shared/OpenPanel.h"

#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Type/QuillFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// The panel in the Mac's dark appearance.
const QColor kBackground(0x2B, 0x2B, 0x2E);
const QColor kListBackground(0x1E, 0x1E, 0x20);
const QColor kText(0xE8, 0xE8, 0xEA);
const QColor kDimmed(0x6E, 0x6E, 0x73);
const QColor kSelection(0x0A, 0x5B, 0xD6);
const QColor kFolder(0x4F, 0x9C, 0xE8);
const QColor kApplication(0x9A, 0xA0, 0xA8);
const QColor kFocusRing(0x1A, 0x7C, 0xF2);

constexpr int kRowHeight = 24;
constexpr qint64 kTypeSelectPauseMs = 1000;

// The Finder hides an application's extension.
QString displayName(const Workspace::FolderItem& item) {
    std::string name = item.name;
    // Only items of the application kind lose the four characters; a plain folder whose name ends
    // in ".app" keeps them.
    if (item.kind == Workspace::FolderItem::Kind::application && name.ends_with(".app")) name.resize(name.size() - 4);
    return QString::fromStdString(name);
}

// "/a/b" gives "/a" and "/" gives "/". A bare name has no parent part and falls back to the root.
std::string parentOf(const std::string& folder) {
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    return parent.empty() ? std::string("/") : parent;
}

// The root has no last component, so it is titled "/". A path with a trailing slash has none
// either and is shown in full.
std::string titleOf(const std::string& folder) {
    const std::string name = std::filesystem::path(folder).filename().string();
    return name.empty() ? folder : name;
}

}  // namespace

// The list's keyboard stop: it takes the focus when the panel opens and
// when a row is clicked, and rings the list while it has it. The keys it
// leaves (arrows, letters, Return, Escape) go up to the panel.
class OpenPanelList : public QWidget {
public:
    explicit OpenPanelList(QWidget* parent) : QWidget(parent) {
        setObjectName("OpenPanelList");
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // The ring depends on the focus, so each focus change needs a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kFocusRing, 3));
        p.setBrush(Qt::NoBrush);
        // A pen 3 wide reaches 1.5 to either side of its path, so this inset keeps the whole ring
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
};

// A footer button that rings itself while it has the keyboard focus: the
// style draws the default button and a focused one alike, so without the
// ring Tab would seem to go nowhere when it reaches the prompt.
class OpenPanelButton : public QPushButton {
public:
    OpenPanelButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        QPushButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPushButton::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        // The style paints first; drawn before it, the ring could be covered.
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kFocusRing, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
};

// One item of the list: its icon and name, selected or not, dimmed when it
// can neither be chosen nor opened.
class OpenPanelRow : public QWidget {
public:
    // `index` is the item's place in the panel's `items_`, and painting looks the item up there
    // again. A row must therefore not paint once the items are replaced, which is why `display`
    // hides the old rows first. The row starts without a parent and gets one when it is inserted
    // in the list's layout.
    OpenPanelRow(OpenPanel* panel, int index, bool enabled)
        : QWidget(nullptr), panel_(panel), index_(index), enabled_(enabled) {
        const auto& item = panel->items()[static_cast<std::size_t>(index)];
        setObjectName(QString::fromStdString("OpenPanelItem:" + item.name));
        setAccessibleName(displayName(item));
        setFixedHeight(kRowHeight);
        setMinimumWidth(200);
    }
    void setSelected(bool selected) {
        // `pressed` calls this on every row, so only those that change are repainted.
        if (selected_ == selected) return;
        selected_ = selected;
        update();
    }
    bool isEnabledItem() const { return enabled_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The list takes the focus, not the row, because `keyPressEvent` accepts typed letters
        // only while the list has it.
        panel_->listView_->setFocus(Qt::MouseFocusReason);
        panel_->pressed(index_, event->modifiers());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) panel_->activated(index_);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& item = panel_->items()[static_cast<std::size_t>(index_)];
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(kSelection);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
        }
        const QColor ink = !enabled_ ? kDimmed : (selected_ ? QColor(Qt::white) : kText);
        // The icon: a folder, or an application's rounded plate.
        const QRectF icon(12, 4, 16, 16);
        p.setPen(Qt::NoPen);
        if (item.kind == Workspace::FolderItem::Kind::folder) {
            QColor c = enabled_ ? kFolder : kDimmed;
            p.setBrush(c.darker(120));
            p.drawRoundedRect(QRectF(icon.left(), icon.top() + 1, 7, 4), 1.5, 1.5);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(icon.left(), icon.top() + 3, icon.width(), icon.height() - 5), 2, 2);
        } else {
            QColor c = enabled_ ? kApplication : kDimmed;
            p.setBrush(c);
            p.drawRoundedRect(icon.adjusted(1, 1, -1, -1), 4, 4);
            p.setBrush(kListBackground);
            p.drawEllipse(icon.center(), 3.5, 3.5);
        }
        p.setPen(ink);
        p.setFont(Quill::Font::sans(13, Quill::Font::Weight::regular));
        // The left inset clears the icon, which ends at 28, with 8 to spare; the right one leaves
        // room for the arrow, which starts 18 from the edge. Eliding in the middle keeps both ends
        // of a long name readable.
        const QRect text = rect().adjusted(36, 0, -28, 0);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(displayName(item), Qt::ElideMiddle, text.width()));
        if (panel_->opensAsFolder(item)) {
            // A folder opens into its contents.
            p.setPen(QPen(ink, 1.5));
            // In a row 300 wide and 24 high, the arrow runs from (282, 8) to (286, 12) and back to
            // (282, 16).
            const double x = width() - 18, y = height() / 2.0;
            p.drawLine(QPointF(x, y - 4), QPointF(x + 4, y));
            p.drawLine(QPointF(x + 4, y), QPointF(x, y + 4));
        }
    }

private:
    // Not owned: the row sits in the panel's widget tree and is destroyed with it at the latest.
    OpenPanel* panel_;
    int index_;
    bool enabled_;
    bool selected_ = false;
};

OpenPanel::OpenPanel(OpenPanelConfiguration configuration, QWidget* parent)
    : QDialog(parent), configuration_(std::move(configuration)) {
    setObjectName("OpenPanel");
    setWindowTitle(QString());
    setMinimumSize(440, 300);
    resize(520, 360);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Base, kListBackground);
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3D));
    palette.setColor(QPalette::ButtonText, kText);
    setPalette(palette);
    setAutoFillBackground(true);
    const QFont font = Quill::Font::sans(13, Quill::Font::Weight::regular);
    setFont(font);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 16);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout;
    back_ = new QToolButton(this);
    back_->setObjectName("OpenPanelBack");
    back_->setText(QString::fromUtf8("\u2039"));
    back_->setAccessibleName("Back");
    back_->setAutoRaise(true);
    connect(back_, &QToolButton::clicked, this, [this] {
        if (history_.empty()) return;
        // Copied first, since `pop_back` destroys the string.
        const std::string previous = history_.back();
        history_.pop_back();
        // Calls `display` and not `showFolder`, which would record the folder being left and make
        // Back swing between two folders.
        display(previous);
    });
    title_ = new QLabel(this);
    title_->setObjectName("OpenPanelFolder");
    title_->setFont(Quill::Font::sans(13, Quill::Font::Weight::semibold));
    header->addWidget(back_);
    header->addWidget(title_, 1);
    outer->addLayout(header);

    listView_ = new OpenPanelList(this);
    auto* ringed = new QVBoxLayout(listView_);
    // Leaves the width of the focus ring free all round; the scroll area would otherwise cover it.
    ringed->setContentsMargins(3, 3, 3, 3);
    auto* scroll = new QScrollArea(listView_);
    scroll_ = scroll;
    // With the focus, the scroll area would use the arrow keys for scrolling and they would not
    // move the selection.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette listPalette = palette;
    listPalette.setColor(QPalette::Window, kListBackground);
    content->setPalette(listPalette);
    scroll->setPalette(listPalette);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 4, 0, 4);
    list_->setSpacing(0);
    // The stretch stays last and packs a short list at the top; `display` inserts its rows ahead
    // of it by index.
    list_->addStretch(1);
    scroll->setWidget(content);
    ringed->addWidget(scroll);
    outer->addWidget(listView_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OpenPanelButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("OpenPanelCancel");
    // Buttons in a dialog are auto-default in Qt, so Cancel would become the default button on
    // getting the focus. This leaves that role to the prompt.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    choose_ = new OpenPanelButton(QString::fromStdString(configuration_.prompt), this);
    choose_->setObjectName("OpenPanelPrompt");
    choose_->setDefault(true);
    connect(choose_, &QPushButton::clicked, this, &OpenPanel::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(choose_);
    outer->addLayout(buttons);

    // Tab goes from the list to the buttons and round again; the list has the focus first.
    setTabOrder(listView_, cancel);
    setTabOrder(cancel, choose_);
    setTabOrder(choose_, back_);
    listView_->setFocus(Qt::OtherFocusReason);

    // Comes last because it writes to the title, the list and the buttons. It bypasses
    // `showFolder`, so the history starts empty and Back starts disabled.
    display(configuration_.directory);
}

// The panel deletes itself once closed, so the caller must not use the returned pointer after
// `done` has run. `done` receives an empty list when the panel is cancelled.
OpenPanel* OpenPanel::begin(QWidget* window, OpenPanelConfiguration configuration,
                            std::function<void(std::vector<std::string>)> done) {
    auto* panel = new OpenPanel(std::move(configuration), window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto once = std::make_shared<std::function<void(std::vector<std::string>)>>(std::move(done));
    connect(panel, &QDialog::finished, panel, [panel, once](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted) paths = panel->selectedPaths();
        // The shared function is emptied before it runs, so a second finish, even one caused from
        // inside the callback, finds nothing to call.
        if (auto run = std::exchange(*once, nullptr)) run(paths);
    });
    if (window) {
        // A sheet: modal to its window, hanging from the top of it.
        panel->setWindowModality(Qt::WindowModal);
        const QRect frame = window->frameGeometry();
        // A frame from x = 100 to 1099 has its centre at 599, which puts a panel 520 wide at 339.
        // The top comes from `geometry`, which leaves out the title bar, so the panel hangs below
        // it.
        panel->move(frame.center().x() - panel->width() / 2, window->geometry().top());
    } else {
        panel->setWindowModality(Qt::ApplicationModal);
        WindowPlacement::centre(panel);
    }
    panel->show();
    panel->activateWindow();
    return panel;
}

void OpenPanel::showFolder(const std::string& folder) {
    // Skipping the folder already shown keeps Back from leading to the same place.
    if (folder == directory_) return;
    history_.push_back(directory_);
    display(folder);
}

void OpenPanel::display(const std::string& folder) {
    directory_ = folder;
    title_->setText(QString::fromStdString(titleOf(folder)));
    listView_->setAccessibleName(title_->text());
    // A row may be handling the click that opened the folder: it goes once that is done.
    for (auto* row : rows_) {
        list_->removeWidget(row);
        // Until the event loop deletes it, the old row still exists; without its name, a search by
        // object name finds only the new rows.
        row->setObjectName(QString());
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    // The selection holds indices into the old items, which would point at the wrong entries, or
    // past the end, in the new folder.
    selected_.clear();
    // `folder` may refer to a path inside `items_`, as when `activated` opens an item, so it must
    // not be read after this assignment.
    items_ = Workspace::folderItems(folder);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // A folder that cannot be chosen stays enabled, since it can still be opened to reach what
        // is inside.
        const bool enabled = opensAsFolder(items_[i]) || isChoosable(items_[i]);
        auto* row = new OpenPanelRow(this, static_cast<int>(i), enabled);
        list_->insertWidget(static_cast<int>(i), row);
        rows_.push_back(row);
    }
    refreshButtons();
}

bool OpenPanel::opensAsFolder(const Workspace::FolderItem& item) const {
    if (item.kind == Workspace::FolderItem::Kind::folder) return true;
    // An application is a package: a file unless packages are browsed.
    return configuration_.treatsFilePackagesAsDirectories;
}

bool OpenPanel::isChoosable(const Workspace::FolderItem& item) const {
    // Whatever opens as a folder is judged as a directory. That includes an application while
    // packages are browsed, and `applicationsOnly` is then not consulted.
    if (opensAsFolder(item)) return configuration_.canChooseDirectories;
    const bool allowed = !configuration_.applicationsOnly || item.kind == Workspace::FolderItem::Kind::application;
    return configuration_.canChooseFiles && allowed;
}

// Paths come in the order the items were selected, not in list order: selecting row 3 and then row
// 1 gives row 3 first. Items that can only be opened are left out.
std::vector<std::string> OpenPanel::selectedPaths() const {
    std::vector<std::string> out;
    for (int i : selected_)
        if (isChoosable(items_[static_cast<std::size_t>(i)])) out.push_back(items_[static_cast<std::size_t>(i)].path);
    return out;
}

void OpenPanel::pressed(int index, Qt::KeyboardModifiers modifiers) {
    if (!rows_[static_cast<std::size_t>(index)]->isEnabledItem()) return;
    // Qt by default reports the Mac's Command key as Control, so both modifiers are accepted.
    // Without multiple selection, a click with a modifier replaces the selection like a plain one.
    const bool adding = configuration_.allowsMultipleSelection && (modifiers & (Qt::ControlModifier | Qt::MetaModifier));
    if (adding) {
        // Toggles the item: with 2 and 5 selected, 2 leaves just 5, while 7 gives 2, 5, 7. The
        // last entry is where the arrow keys go on from.
        auto at = std::find(selected_.begin(), selected_.end(), index);
        if (at != selected_.end()) selected_.erase(at);
        else selected_.push_back(index);
    } else {
        selected_ = {index};
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelected(std::find(selected_.begin(), selected_.end(), static_cast<int>(i)) != selected_.end());
    // Arrow keys and typed letters can select a row outside the visible part; zero margins scroll
    // no further than needed.
    scroll_->ensureWidgetVisible(rows_[static_cast<std::size_t>(index)], 0, 0);
    refreshButtons();
}

void OpenPanel::activated(int index) {
    const auto& item = items_[static_cast<std::size_t>(index)];
    if (opensAsFolder(item)) {
        showFolder(item.path);
        return;
    }
    if (!isChoosable(item)) return;
    // The clicks before this may have toggled the item off or left others selected, if Command was
    // held. A plain press reduces the selection to this item before `confirm` reads it.
    pressed(index, Qt::NoModifier);
    confirm();
}

void OpenPanel::confirm() {
    // A folder that cannot be chosen opens instead, as the prompt button does on the Mac.
    if (selected_.size() == 1) {
        const auto& item = items_[static_cast<std::size_t>(selected_.front())];
        if (opensAsFolder(item) && !isChoosable(item)) {
            showFolder(item.path);
            return;
        }
    }
    // Return gets here even while the prompt button is disabled, so an empty choice has to be
    // stopped here as well.
    if (selectedPaths().empty()) return;
    accept();
}

void OpenPanel::moveSelection(int step) {
    if (rows_.empty()) return;
    // With nothing selected, the start lies just outside the list. In a list of 5 rows, Down
    // starts at -1 and tries row 0 first, and Up starts at 5 and tries row 4 first.
    int at = selected_.empty() ? (step > 0 ? -1 : static_cast<int>(rows_.size())) : selected_.back();
    for (int i = at + step; i >= 0 && i < static_cast<int>(rows_.size()); i += step) {
        // Disabled rows are stepped over. If no enabled row is left in that direction, the
        // selection stays as it is.
        if (!rows_[static_cast<std::size_t>(i)]->isEnabledItem()) continue;
        pressed(i, Qt::NoModifier);
        return;
    }
}

void OpenPanel::typeSelect(const QString& typed) {
    // Letters typed in a quick run spell the start of a name; a pause starts afresh.
    if (!typing_.isValid() || typing_.elapsed() > kTypeSelectPauseMs) typed_.clear();
    // Restarted with each key, so the pause is measured between keys and not from the first one:
    // s, a and f typed 900 ms apart still spell "saf".
    typing_.start();
    typed_ += typed;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!rows_[i]->isEnabledItem()) continue;
        // The first enabled match from the top wins. Without a match the selection stays, and the
        // letters are kept until the next pause.
        if (displayName(items_[i]).startsWith(typed_, Qt::CaseInsensitive)) {
            pressed(static_cast<int>(i), Qt::NoModifier);
            return;
        }
    }
}

// Has to run after every change of the history or the selection, as both buttons depend on them.
void OpenPanel::refreshButtons() {
    back_->setEnabled(!history_.empty());
    bool canAct = !selectedPaths().empty();
    // A single folder that cannot be chosen still enables the prompt, because `confirm` opens it.
    // Several of them do not, since only one can be opened.
    if (!canAct && selected_.size() == 1) canAct = opensAsFolder(items_[static_cast<std::size_t>(selected_.front())]);
    choose_->setEnabled(canAct);
}

void OpenPanel::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Down:
        // Command-Down acts like a double click on a single selected item. With none or several
        // selected, it moves the selection as plain Down does.
        if (command && selected_.size() == 1) activated(selected_.front());
        else moveSelection(1);
        return;
    case Qt::Key_Up:
        if (command) {
            // Going up is recorded in the history too, so Back returns to the folder that was
            // left.
            if (directory_ != "/") showFolder(parentOf(directory_));
        } else {
            moveSelection(-1);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The prompt is the default button, wherever the focus is; a held
        // key presses it once (it may only have opened a folder).
        if (!QuillKeyPress::isRepeat(*event)) confirm();
        return;
    default:
        // Spaces are left out, so a typed run cannot contain one and matches a name only up to its
        // first space. Keys pressed with Command or while a button has the focus are passed on
        // too.
        if (!command && listView_->hasFocus() && !event->text().isEmpty() && event->text().at(0).isPrint() &&
            !event->text().at(0).isSpace()) {
            typeSelect(event->text());
            return;
        }
        // Escape is handled here: the dialog rejects, and the callback given to `begin` receives
        // an empty list.
        QDialog::keyPressEvent(event);
    }
}
