// Before any Qt header: Qt's `slots` keyword macro would break InlineSentence::slots().
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"

#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QWindow>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/OwedAtQuit.h"
#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The built-in modules, then the Custom group: the user-defined modules and
// Make Your Own (the full entry, or the "+" card once there are modules).
ModuleCatalog standardCatalog() {
    ModuleCatalog catalog = ModuleCatalog::shared();
    // Only entries with the built-in role stay from the shared catalog. The custom and maker
    // entries come from the catalogModules hook alone, so none can be listed twice.
    std::erase_if(catalog.modules, [](const QuillModule& m) { return m.role != QuillModule::Role::module; });
    for (auto& m : CustomModuleCatalog::catalogModules()) catalog.modules.push_back(std::move(m));
    return catalog;
}

// Cards are cached per entry: the "+" card shares the Make Your Own id.
std::string cardKey(const QuillModule& m) { return m.isPlus ? m.id + "+" : m.id; }

const PixelGlyph& backChevron() {
    static const PixelGlyph glyph({"..ll", ".ll.", "ll..", ".ll.", "..ll"});
    return glyph;
}

const PixelGlyph& helpGlyph() {
    static const PixelGlyph glyph({".lll.", "l...l", "....l", "..ll.", "..l..", ".....", "..l.."});
    return glyph;
}

// isHidden speaks only for the widget itself, so a hidden ancestor has to be looked for one parent
// at a time. The widget given counts too, and a null one gives false.
bool ancestorHidden(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->isHidden()) return true;
    }
    return false;
}

// A row of the pane's stack whose height follows its width; as a pane
// block it drops a height its child outgrew.
class SizedRow : public SettingsBlock<QuillView> {
public:
    // `leastHeightFor`, when given, is a cheap height the child surely has at
    // a width: the hint before the row has a width of its own, so nothing is
    // measured at the width every widget has before it is laid out.
    SizedRow(QWidget* child, std::function<double(double)> heightFor, std::function<double(double)> leastHeightFor = nullptr)
        : SettingsBlock<QuillView>(500), child_(child), heightFor_(std::move(heightFor)), leastHeightFor_(std::move(leastHeightFor)) {
        child_->setParent(this);
    }
    int heightForWidth(int width) const override { return static_cast<int>(std::ceil(heightFor_(width))); }
    QSize sizeHint() const override {
        // Qt sets WA_Resized once a widget has been given a size. Until then the estimate is taken
        // at 500, the same width the base block is constructed with.
        if (!testAttribute(Qt::WA_Resized) && leastHeightFor_) {
            hintEstimated_ = true;
            return QSize(500, static_cast<int>(std::ceil(leastHeightFor_(500))));
        }
        return SettingsBlock<QuillView>::sizeHint();
    }

protected:
    void layout() override {
        if (child_) child_->setGeometry(rect());
        // The container keeps the estimate until told the row has its width.
        if (hintEstimated_ && testAttribute(Qt::WA_Resized)) {
            // Cleared before the new size is requested, so the request goes out once per estimate
            // and not on every layout.
            hintEstimated_ = false;
            updateGeometry();
        }
    }

private:
    QPointer<QWidget> child_;
    std::function<double(double)> heightFor_, leastHeightFor_;
    // Mutable because sizeHint, which is const, has to note that it handed out an estimate; layout
    // clears it.
    mutable bool hintEstimated_ = false;
};

double labelHeight(const QuillLabel* label, double width) { return std::ceil(Quill::Text::measure(label->rendered(), width).height()); }

// Adds up the plate from top to bottom. With a headline of 20, a detail text of 17 and a button of
// 28 the sum is 24 + 48 + 12 + 20 + 3 + 17 + 12 + 28 + 24 = 188. Texts wrap at the width less 36
// but never below 40, so a pane 60 wide measures them at 40 and not at 24.
double emptyStateHeight(const ModuleEmptyState* e, double width) {
    const double w = std::max(width - 36.0, 40.0);
    return 24 + 48 + 12 + labelHeight(e->headline, w) + 3 + labelHeight(e->detail, w) + 12 + e->button->intrinsicContentSize().height() + 24;
}

// A plain view stacking its children at the full width. As a pane block it
// follows its children: a sentence that gains or loses a line resizes the
// page around it.
class Column : public SettingsBlock<QuillView> {
public:
    explicit Column(std::vector<QWidget*> children) : SettingsBlock<QuillView>(500), children_(std::move(children)) {
        for (auto* c : children_) c->setParent(this);
    }
    // Must add up the same heights that layout gives out, skipping the same hidden children, or
    // the last child is cut off or leaves a gap. Fractions are kept until the end: children of
    // 17.4 and 20.3 make 37.7, so 38. layout then puts the second at 17 with a height of 21, and
    // it ends at 38 as well.
    int heightForWidth(int width) const override {
        double h = 0;
        for (auto* c : children_) {
            if (c->isHidden()) continue;
            h += c->hasHeightForWidth() ? c->heightForWidth(width) : settingsNaturalSize(c).height();
        }
        return static_cast<int>(std::ceil(h));
    }

protected:
    void layout() override {
        double y = 0;
        for (auto* c : children_) {
            if (c->isHidden()) continue;
            const QSizeF natural = settingsNaturalSize(c);
            const double h = c->hasHeightForWidth() ? c->heightForWidth(width()) : natural.height();
            // Controls keep their natural width at the leading edge.
            const double w = isSettingsControl(c) ? std::min<double>(natural.width(), width()) : width();
            c->setGeometry(0, static_cast<int>(std::lround(y)), static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
            y += h;
        }
    }

private:
    std::vector<QWidget*> children_;
};

// A user-defined module's name inside a prompt for an agent with a shell:
// one line, no quotes or control characters, and short.
std::string promptSafeName(const std::string& name) {
    QString out;
    for (QChar c : QString::fromStdString(name)) {
        if (c == '"' || c == '`') continue;
        // Characters that break a line, and invisible ones, become spaces instead of vanishing, so
        // the words on either side stay apart. A name made of Night, a line break and "Owl" in
        // quotes comes out as Night Owl.
        const bool breaks = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator ||
                            c == QChar::ParagraphSeparator;
        out += breaks ? QChar(' ') : c;
    }
    // Runs of spaces are collapsed before the cut, so padding does not use up the 60 characters.
    // The cut can fall just after a space, hence the second trim.
    out = out.simplified();
    if (out.size() > 60) out = out.left(60).trimmed();
    return out.toStdString();
}

}  // namespace

// ---- menu item, header, overflow row

ClosureMenuItem::ClosureMenuItem(const QString& title, std::function<void()> run, QObject* parent)
    : QAction(title, parent), run(std::move(run)) {
    connect(this, &QAction::triggered, this, [this] { fire(); });
}

void ClosureMenuItem::fire() {
    if (run) run();
}

CatalogHeader::CatalogHeader(const std::string& title, QuillSearchField* search, ModuleIconButton* help) : search_(search), help_(help) {
    titleLabel_ = QuillSheenLabel::verbatim(qs(localized(title)), Quill::TextStyle::display, Quill::TextAlignment::natural);
    titleLabel_->setRestsSolid(true);
    titleLabel_->setObjectName("paneTitle");  // as every pane header's title
    titleLabel_->setParent(this);
    search_->setParent(this);
    help_->setParent(this);
    setFixedHeight(33);
    // Command-F, read as Control-F here; a shortcut fires only with exactly that chord.
    auto* find = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    // Goes through performKeyEquivalent instead of focusing the field directly, so the tests there
    // for the key window and a shown header hold for the shortcut too.
    connect(find, &QShortcut::activated, this, [this] {
        QWidget* w = window();
        performKeyEquivalent(Qt::Key_F, Qt::ControlModifier, SimulatedKeyboard::isKey(w));
    });
}

// Placed from the right: the help button takes the last 30 points, the search field sits 12 to its
// left, and the title gets what remains. At a width of 600 with a field of 200, the button is at
// 570, the field at 358 and the title at most 346 wide. On a very narrow pane the title's width
// stops at 0 and does not go negative.
void CatalogHeader::layout() {
    help_->setGeometry(width() - 30, 3, 30, 30);
    const QSizeF s = settingsNaturalSize(search_);
    const int searchX = width() - 30 - 12 - static_cast<int>(std::ceil(s.width()));
    search_->setGeometry(searchX, 3, static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
    const QSizeF t = settingsNaturalSize(titleLabel_);
    titleLabel_->setGeometry(0, 0, std::max(0, std::min(static_cast<int>(std::ceil(t.width())), searchX - 12)), 33);
}

bool CatalogHeader::performKeyEquivalent(int key, Qt::KeyboardModifiers modifiers, bool windowIsKey) {
    // Command alone: Qt reports the Mac's Command key as Control.
    const Qt::KeyboardModifiers flags = modifiers & ~Qt::KeypadModifier;
    // The modifiers are compared exactly, so Control-Shift-F is not taken; only the keypad flag is
    // ignored. On a module page the catalog is hidden, and the walk up the parents refuses the key
    // there.
    if (flags != Qt::ControlModifier || key != Qt::Key_F || !windowIsKey || ancestorHidden(this)) return false;
    search_->focus();
    return true;
}

// The point is in the row's own coordinates. Children are tried from last to first because Qt
// stacks later siblings on top. The row's own rectangle is tested last, so a child reaching beyond
// the row is still found. Where childAt finds nothing deeper, the child itself is the answer.
QWidget* OverflowHitRow::hitTest(QPointF point) const {
    if (isHidden()) return nullptr;
    const auto kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isHidden() || !QRectF(w->geometry()).contains(point)) continue;
        QWidget* deep = w->childAt((point - QPointF(w->geometry().topLeft())).toPoint());
        return deep ? deep : w;
    }
    return rect().contains(point.toPoint()) ? const_cast<OverflowHitRow*>(this) : nullptr;
}

// ---- the pane

template <class F>
std::function<void()> ModulesPaneViewController::weakly(F body) {
    // The callback holds alive_ weakly and hands the controller to the body only after checking
    // it. Widgets and observers that keep such a callback may therefore outlive the controller.
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, body] {
        if (alive.lock()) body(this);
    };
}

// A catalog that is passed in stays as it is: fixedCatalog_ makes customModulesChanged return
// early. Without one, the standard catalog is used and rebuilt whenever the user-defined modules
// change.
ModulesPaneViewController::ModulesPaneViewController(std::optional<ModuleCatalog> catalog, std::shared_ptr<Preferences::Defaults> defaults)
    : catalog_(catalog ? *catalog : standardCatalog()), fixedCatalog_(catalog.has_value()), defaults_(std::move(defaults)) {
    presentWalkthrough = [](std::shared_ptr<ModuleWalkthroughController> controller, QWidget* window, std::function<void(bool)> completion) {
        // Without a window the walkthrough counts as not completed. The completion still has to be
        // called, since it is what clears walkthrough_, and while that is set no other walkthrough
        // opens and the first-visit introduction holds back.
        if (!window) {
            completion(false);
            return;
        }
        controller->present(window, std::move(completion));
    };
    confirmRemoval = [](const QString& message, const QString& informative, QWidget* window, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setText(message);
        box->setInformativeText(informative);
        QPushButton* remove = box->addButton(qs(localized("Remove")), QMessageBox::DestructiveRole);
        box->addButton(qs(localized("Cancel")), QMessageBox::RejectRole);
        box->setDefaultButton(remove);
        // A sheet on the pane's window; modal to the application without one.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // Only a click on Remove answers true; Escape or any other way of closing the box gives
        // false. open() returns at once, so the answer arrives later, and the box deletes itself
        // on close.
        QObject::connect(box, &QMessageBox::finished, box, [box, remove, answer](int) { answer(box->clickedButton() == remove); });
        box->open();
    };
}

// Switches still waiting for their delayed save are written here, so closing the settings soon
// after a click loses nothing. alive_ turns false first, which makes savePendingSwitches leave out
// the refresh of the widgets.
ModulesPaneViewController::~ModulesPaneViewController() {
    *alive_ = false;
    morphTicker_.stop();
    fadeTicker_.stop();
    introFadeTicker_.stop();
    savePendingSwitches();
}

// A switch flipped a moment ago counts at once, although the store is written only after
// saveDelay; that is why the pending map is asked before the store. The maker entry has no stored
// switch and is off.
bool ModulesPaneViewController::isOn(const QuillModule& module) const {
    if (auto it = pendingSwitches_.find(module.id); it != pendingSwitches_.end()) return it->second;
    if (module.role == QuillModule::Role::maker) return false;
    return defaults_->boolForKey(module.enabledKey);
}

// A module that is off reports off even if it lacks access, but the need is still handed out. One
// that is on reports needsAccess as long as something is missing. In the on case the caller's need
// is reset, so an earlier value cannot linger.
ModuleDisplayState ModulesPaneViewController::displayState(const QuillModule& module, std::optional<ModuleAccessNeed>* need) const {
    std::optional<ModuleAccessNeed> accessNeed = module.access ? module.access() : std::nullopt;
    if (!isOn(module) || module.role == QuillModule::Role::maker) {
        if (need) *need = accessNeed;
        return ModuleDisplayState::off;
    }
    if (accessNeed) {
        if (need) *need = accessNeed;
        return ModuleDisplayState::needsAccess;
    }
    if (need) need->reset();
    return ModuleDisplayState::on;
}

// Returns card keys and not plain ids, because the "+" card and the full maker entry share an id.
// refreshPreferences compares the result with listedIDs_ to see whether the listing is out of
// date.
std::vector<std::string> ModulesPaneViewController::availableModuleIDs() const {
    std::vector<std::string> ids;
    for (const auto& m : catalog_.modules) {
        if (!m.isAvailable || m.isAvailable()) ids.push_back(cardKey(m));
    }
    return ids;
}

QWidget* ModulesPaneViewController::loadView() {
    searchField_ = new QuillSearchField(qs(localized("Search modules")));
    searchField_->setObjectName("modules-search");
    std::weak_ptr<bool> alive = alive_;
    searchField_->onChange = [this, alive](const QString&) {
        if (alive.lock()) reloadCatalog(true);
    };
    helpButton_ = new ModuleIconButton(helpGlyph(), qs(localized("Show the Modules intro")));
    helpButton_->setToolTip(qs(localized("Show the Modules intro")));
    helpButton_->action = weakly([](ModulesPaneViewController* self) { self->replayIntro(); });
    header_ = new CatalogHeader("Modules", searchField_, helpButton_);

    std::vector<QuillSegmentedControl::Segment> segments;
    // The count of 0 is only there to build the segments; refreshStates at the end of loadView
    // puts the real number in.
    for (const auto& item : ModuleFilter::chipItems(0)) {
        QuillSegmentedControl::Segment s;
        s.title = qs(localized(item.title));
        if (item.count) s.count = qs(*item.count);
        segments.push_back(s);
    }
    segment_ = new QuillSegmentedControl(segments, 0);
    segment_->action = weakly([](ModulesPaneViewController* self) { self->segmentChanged(self->segment_->selectedIndex()); });

    grid_ = new ModuleGridView;
    emptyState_ = new ModuleEmptyState(weakly([](ModulesPaneViewController* self) { self->emptyAction(); }));
    emptyState_->button->setObjectName("modules-empty-button");

    paneView_ = new SettingsPaneView;
    paneView_->setObjectName("modulesCatalog");
    pagePane_ = new SettingsPaneView;
    pagePane_->setObjectName("modulePage");
    pagePane_->hide();
    // The page lies over the catalog, which paints the ground: during the
    // morph and the cross-fade both show through it.
    pagePane_->setAutoFillBackground(false);
    pagePane_->scrollView()->setAutoFillBackground(false);
    pagePane_->scrollView()->viewport()->setAutoFillBackground(false);
    morphOverlay_ = new MorphOverlay(paneView_);
    morphOverlay_->setObjectName("moduleMorph");
    morphOverlay_->hide();
    pagePane_->setParent(paneView_);
    // The overlay covers the pane; the page column lies above it and moves with its rise.
    struct Place : QObject {
        ModulesPaneViewController* owner;
        std::weak_ptr<bool> alive;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize && alive.lock()) owner->placeOverlays();
            return false;
        }
    };
    auto* place = new Place;
    place->owner = this;
    place->alive = alive_;
    place->setParent(paneView_);
    // The filter belongs to the pane and goes away with it. It returns false, so the pane still
    // handles its own resize.
    paneView_->installEventFilter(place);
    // Escape reaches the pane when no view inside took it.
    struct Escape : QObject {
        ModulesPaneViewController* owner;
        std::weak_ptr<bool> alive;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !alive.lock()) return false;
            // A held Escape acts once and its repeats are swallowed. Otherwise one long press
            // could close the page and then go on to clear the search.
            if (!QuillKeyPress::isRepeat(*static_cast<QKeyEvent*>(event))) owner->cancelOperation();
            return true;
        }
    };
    auto* escape = new Escape;
    escape->owner = this;
    escape->alive = alive_;
    escape->setParent(paneView_);
    paneView_->installEventFilter(escape);
    // Control-F on a module page goes back to the catalog and into its
    // search, as the catalog's own header does there (only one of the two
    // shortcuts is ever shown, so they never clash).
    auto* findFromPage = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_F), pagePane_);
    findFromPage->setContext(Qt::WindowShortcut);
    QObject::connect(findFromPage, &QShortcut::activated, pagePane_, [this, alive] {
        if (!alive.lock() || !openModule_ || intro_ || !paneView_ || !SimulatedKeyboard::isKey(paneView_)) return;
        returnToCatalog();
        searchField_->focus();
    });

    // The window may become key only after the pane appeared (a display
    // server activates it later): the first visit's introduction waits for it.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, paneView_, [this, alive](QWindow* focused) {
        // Only the window that holds this pane counts; focus going to a sheet or to another window
        // is ignored.
        if (!alive.lock() || !focused || !paneView_ || !paneView_->window() || paneView_->window()->windowHandle() != focused) return;
        presentIntroIfDue();
    });
    QObject::connect(paneView_->scrollView()->verticalScrollBar(), &QScrollBar::valueChanged, paneView_, [this, alive](int) {
        if (alive.lock() && grid_) grid_->refreshCards();
    });
    // Goes through refreshPreferences, which rebuilds the listing only if the set of available
    // modules differs or the On filter is chosen.
    availabilityObserver_ = observeModuleAvailability([this, alive] {
        if (alive.lock()) refreshPreferences();
    });
    customObserver_ = CustomModuleCatalog::observeChanges(weakly([](ModulesPaneViewController* self) { self->customModulesChanged(); }));

    // The rows must exist first: reloadCatalog shows and hides the grid and the empty state
    // through their parent widgets, which layoutCatalogRows creates. refreshStates comes last and
    // corrects the count on the filter.
    layoutCatalogRows();
    reloadCatalog(false);
    refreshStates(std::nullopt);
    return paneView_;
}

void ModulesPaneViewController::layoutCatalogRows() {
    QPointer<ModuleGridView> grid = grid_;
    QPointer<ModuleEmptyState> empty = emptyState_;
    auto* gridRow = new SizedRow(
        grid_, [grid](double w) { return grid ? grid->computeLayout(w).height : 0.0; },
        [grid](double w) { return grid ? grid->leastHeight(w) : 0.0; });
    gridRow->setObjectName("moduleGridRow");
    auto* emptyRow = new SizedRow(emptyState_, [empty](double w) { return empty ? emptyStateHeight(empty, w) : 0.0; });
    emptyRow->hide();
    paneView_->setSections({header_, new Column({segment_}), gridRow, emptyRow});
}

// The overlay fills the pane. The page has the same size but is shifted by pageTop_, so a resize
// in the middle of a morph keeps the offset the morph has reached.
void ModulesPaneViewController::placeOverlays() {
    if (!paneView_) return;
    const QRect r = paneView_->rect();
    if (morphOverlay_) morphOverlay_->setGeometry(r);
    if (pagePane_) pagePane_->setGeometry(r.translated(0, static_cast<int>(std::lround(pageTop_))));
}

void ModulesPaneViewController::refreshPreferences() {
    if (!isViewLoaded()) return;
    // With the same modules available and the All filter, only states can have changed, and the
    // cards stay where they are. Under the On filter a switch changed elsewhere also decides which
    // cards belong, so the listing is rebuilt.
    if (filter_.kind != ModuleFilter::Kind::on && availableModuleIDs() == listedIDs_) {
        refreshStates(std::nullopt);
        return;
    }
    reloadCatalog(false);
    refreshStates(std::nullopt);
}

// Returns the cached card for the entry or builds one. A card that a search or filter takes off
// the grid stays in the cache and is used again. The cache holds QPointers, so a card deleted
// meanwhile reads as null and is made anew.
ModuleCardView* ModulesPaneViewController::card(const QuillModule& module) {
    const std::string key = cardKey(module);
    if (auto it = cardsByID_.find(key); it != cardsByID_.end() && it->second) return it->second;
    auto* c = new ModuleCardView(module, ModuleCardView::Kind::full);
    c->setObjectName(qs("module-card-" + key));
    c->animatesOffscreen = animatesOffscreen;
    std::optional<ModuleAccessNeed> need;
    // The state first: it fills `need`, which the call takes by value.
    const ModuleDisplayState state = displayState(module, &need);
    c->setState(state, need, false);
    std::weak_ptr<bool> alive = alive_;
    c->onOpen = [this, alive](const QuillModule& m) {
        if (alive.lock()) open(m);
    };
    c->onFix = [this, alive](const QuillModule& m) {
        if (alive.lock()) copyFixPrompt(m);
    };
    c->onHelp = [this, alive](const QuillModule&) {
        if (alive.lock()) showMakerWalkthrough(true);
    };
    // Built-in modules get no menu; contextMenu would return null for them.
    if (module.role == QuillModule::Role::custom || module.role == QuillModule::Role::maker) {
        c->contextMenu = [this, alive](const QuillModule& m) -> QMenu* { return alive.lock() ? contextMenu(m) : nullptr; };
    }
    c->onToggle = [this, alive](const QuillModule& m, bool on) {
        if (alive.lock()) moduleSwitched(m, on);
    };
    c->onArrow = [this, alive](ModuleCardView* from, ModuleCardView::ArrowKey key) {
        if (!alive.lock() || !grid_) return;
        if (ModuleCardView* next = grid_->neighbor(from, key)) next->setFocus(Qt::TabFocusReason);
    };
    cardsByID_[key] = c;
    return c;
}

std::vector<ModuleCardView*> ModulesPaneViewController::gridCards() const {
    std::vector<ModuleCardView*> out;
    if (!grid_) return out;
    for (const auto& s : grid_->sections()) out.insert(out.end(), s.cards.begin(), s.cards.end());
    return out;
}

// The cache also holds cards the present search or filter does not show. A morph needs a card with
// a place in the grid, so for the others this gives null and callers fall back to the cross-fade.
ModuleCardView* ModulesPaneViewController::listedCard(const std::string& key) const {
    auto it = cardsByID_.find(key);
    if (it == cardsByID_.end() || !it->second) return nullptr;
    const auto listed = gridCards();
    return std::find(listed.begin(), listed.end(), it->second.data()) != listed.end() ? it->second.data() : nullptr;
}

// Rebuilds the listing from the catalog, the search text, the filter and the unsaved switches.
// Without a search and under All, the cards stand in their groups; otherwise they form one flat
// list. With no match at all, the grid's row gives way to the empty state.
void ModulesPaneViewController::reloadCatalog(bool animated) {
    // From the end of loadView on: the pane is built, the window may not hold it yet.
    if (!paneView_) return;
    // A morph works on the same cards that an animated reload moves, so it is brought to its end
    // first.
    if (animated && morph_) morphDidFinish();
    listedIDs_ = availableModuleIDs();
    const std::string query = searchField_->stringValue().trimmed().toStdString();
    // The unsaved switches are passed along with the store, so a module turned off a moment ago
    // leaves the On list before the save has happened.
    const auto matched = ModuleCatalog::matching(catalog_.groups, catalog_.modules, query, filter_, *defaults_, pendingSwitches_);
    std::vector<ModuleGridView::Section> sections;
    const bool grouped = query.empty() && filter_.kind != ModuleFilter::Kind::on;
    if (grouped) {
        for (const auto& group : catalog_.groups) {
            ModuleGridView::Section s{group, {}};
            for (const auto& m : matched) {
                if (m.group == group.id) s.cards.push_back(card(m));
            }
            // A group without a matching module is left out, heading and all.
            if (!s.cards.empty()) sections.push_back(std::move(s));
        }
    } else if (!matched.empty()) {
        // A flat list still needs a group for its single section; the first one stands in, or an
        // empty one when the catalog has none.
        ModuleGridView::Section s{catalog_.groups.empty() ? ModuleGroup{} : catalog_.groups.front(), {}};
        for (const auto& m : matched) s.cards.push_back(card(m));
        sections.push_back(std::move(s));
    }
    grid_->animatesOffscreen = animatesOffscreen;
    // Has to be read before the next call, which moves the sections away.
    const bool empty = sections.empty();
    grid_->update(std::move(sections), !grouped, animated);
    // Tab goes from the filter to the first card shown, then on in reading
    // order: a card taken back from an earlier listing would otherwise keep
    // its place in the focus chain from then.
    QWidget* previous = segment_;
    for (auto* c : grid_->allCards()) {
        if (!previous || !(c->focusPolicy() & Qt::TabFocus)) continue;
        QWidget::setTabOrder(previous, c);
        previous = c;
    }
    grid_->parentWidget()->setVisible(!empty);
    grid_->setVisible(!empty);
    emptyState_->parentWidget()->setVisible(empty);
    const int n = static_cast<int>(matched.size());
    // The count is shown only for a search that found something: one hit reads "1 module", three
    // read "3 modules". When nothing matches, the empty state says so instead.
    if (!query.empty() && n > 0) searchField_->setResultText(qs(n == 1 ? localized("1 module") : localizedFormat("%d modules", {n})));
    else searchField_->setResultText(std::nullopt);
    if (empty) {
        // An empty On list and a search without hits need different ways out. emptyAction tells
        // the two apart by the same trimmed search text, so the button does what its title says.
        if (query.empty()) {
            emptyState_->headline->setText(qs(localized("No modules are on yet.")));
            emptyState_->detail->setText(qs(localized("Turn one on from its card in All.")));
            emptyState_->button->setTitle(qs(localized("Show All")));
        } else {
            emptyState_->headline->setText(qs(localizedFormat("No modules match \u201c%@\u201d.", {query})));
            emptyState_->detail->setText(qs(localized("Try a word like battery, sound or agents.")));
            emptyState_->button->setTitle(qs(localized("Clear Search")));
        }
        emptyState_->button->invalidateIntrinsicContentSize();
        emptyState_->button->update();
        // New texts at the same size: the plate lays out again, so the
        // button takes its new title's width.
        emptyState_->setNeedsLayout();
        emptyState_->parentWidget()->updateGeometry();
    }
    // The row and the document are told of the new height before updateScrolling runs, so that
    // scrolling is worked out from the listing as it now is.
    grid_->parentWidget()->updateGeometry();
    paneView_->document()->updateGeometry();
    paneView_->updateScrolling();
}

// Any index other than 1 means All. The control is moved only when it does not stand there
// already, as when this is called from code and not by a click.
void ModulesPaneViewController::segmentChanged(int index) {
    filter_ = index == 1 ? ModuleFilter::on() : ModuleFilter::all();
    if (segment_ && segment_->selectedIndex() != index) segment_->select(index == 1 ? 1 : 0, true);
    reloadCatalog(true);
}

// With a search text the button clears the search and leaves the filter alone; without one it goes
// back to All.
void ModulesPaneViewController::emptyAction() {
    if (!searchField_->stringValue().trimmed().isEmpty()) {
        searchField_->clear();
        return;
    }
    filter_ = ModuleFilter::all();
    if (segment_->selectedIndex() != 0) segment_->select(0, true);
    reloadCatalog(true);
}

// Brings cards, the open page's header, the filter's count and the introduction in line with the
// present switches. changedID names the module just switched: its card is set again even if the
// state compares equal, and the last argument of setState is true for it only while the card is in
// the grid. Without an id, only cards whose state differs are touched.
void ModulesPaneViewController::refreshStates(const std::optional<std::string>& changedID) {
    if (!paneView_) return;
    const auto listed = gridCards();
    for (auto& [key, c] : cardsByID_) {
        if (!c) continue;
        std::optional<ModuleAccessNeed> need;
        const auto state = displayState(c->module(), &need);
        const bool changed = changedID && *changedID == c->module().id;
        if (state == c->state() && !changed) continue;
        c->setState(state, need, changed && std::find(listed.begin(), listed.end(), c.data()) != listed.end());
    }
    if (openModule_ && headerPlate_) {
        std::optional<ModuleAccessNeed> need;
        const auto state = displayState(*openModule_, &need);
        const bool changed = changedID && *changedID == openModule_->id;
        if (state != headerPlate_->state() || changed) headerPlate_->setState(state, need, changed);
    }
    // Counted over the whole catalog and not over the cards shown, so a search does not change the
    // number. A module that is unavailable does not count even if its switch is stored as on, and
    // the "+" card is skipped because it shares the maker's id.
    int onCount = 0;
    for (const auto& m : catalog_.modules) {
        if (m.isPlus) continue;
        if ((!m.isAvailable || m.isAvailable()) && isOn(m)) ++onCount;
    }
    std::vector<QuillSegmentedControl::Segment> segments;
    for (const auto& item : ModuleFilter::chipItems(onCount)) {
        QuillSegmentedControl::Segment s;
        s.title = qs(localized(item.title));
        if (item.count) s.count = qs(*item.count);
        segments.push_back(s);
    }
    segment_->setSegments(segments);
    // The segments have just been replaced, so the selection is checked against the filter, which
    // is the value that decides.
    const int wanted = filter_.kind == ModuleFilter::Kind::on ? 1 : 0;
    if (segment_->selectedIndex() != wanted) segment_->select(wanted, false);
    if (intro_) {
        std::weak_ptr<bool> alive = alive_;
        intro_->stateOf = [this, alive](const QuillModule& m) { return alive.lock() ? displayState(m) : ModuleDisplayState::off; };
        // The introduction's card is not in cardsByID_, so the loop above does not reach it and it
        // is refreshed here.
        if (auto* live = intro_->liveCard()) {
            std::optional<ModuleAccessNeed> need;
            const auto state = displayState(live->module(), &need);
            live->setState(state, need, changedID.has_value());
        }
        intro_->refreshOnCards();
    }
    grid_->setNeedsLayout();
}

// ---- switches

void ModulesPaneViewController::moduleSwitched(const QuillModule& module, bool on) {
    // The switches on the cards, on the open page and in the introduction all come through here,
    // so the rules for turning a module on are applied in one place. The maker entry has nothing
    // to turn on.
    if (module.role == QuillModule::Role::maker) return;
    if (on) {
        if (!module.canTurnOn) return;
        // The walkthrough steps in only if the module asks for it, has one, and it has not been
        // completed before. From then on the switch works directly. When the walkthrough is
        // finished, walkthroughEnded turns the module on.
        if (module.walkthroughOnEnable && !module.walkthrough.empty() && !defaults_->value(AppSettings::moduleWalkthroughSeenKey(module.id))) {
            // The module stays off until its walkthrough is finished.
            refreshStates(std::nullopt);
            if (intro_) dismissIntro();
            presentWalkthroughFor(module, ModuleWalkthroughController::Mode::enabling());
            return;
        }
        setModule(module, true);
        announce(localizedFormat("%@, on", {module.localizedName()}));
        return;
    }
    setModule(module, false);
    announce(localizedFormat("%@, off", {module.localizedName()}));
    // Under the On filter a module turned off no longer belongs. The pending map already says off,
    // so its card can go at once, without waiting for the save.
    if (filter_.kind == ModuleFilter::Kind::on) reloadCatalog(true);
}

// window() returns the widget itself when it has no parent, so a pane that has not been put into a
// window does not count as having one.
bool ModulesPaneViewController::windowVisible() const {
    return paneView_ && paneView_->window() && paneView_->window() != paneView_.data() && paneView_->window()->isVisible();
}

// The change shows at once and is stored after saveDelay. Flip a switch on and off within the
// delay and two timers are waiting, with generations 1 and 2. The first finds 2 and gives up; the
// second saves. If the module was off to begin with, the stored value is already right, so nothing
// is written and didTurnOn does not run.
void ModulesPaneViewController::setModule(const QuillModule& module, bool on) {
    pendingSwitches_[module.id] = on;
    refreshStates(module.id);
    // With the window out of sight there is no animation for the save to disturb, so it is not
    // delayed. animatesOffscreen asks for the same timing as on screen.
    if (!windowVisible() && !animatesOffscreen) {
        savePendingSwitches();
        return;
    }
    const int generation = ++saveGeneration_;
    std::weak_ptr<bool> alive = alive_;
    Dispatch::Queue::main().after(saveDelay, [this, alive, generation] {
        if (!alive.lock() || generation != saveGeneration_) return;
        // A save that falls due during a morph waits for its end.
        if (morph_) saveAfterMorph_ = true;
        else savePendingSwitches();
    });
    // The process ends with the quit sequence, which writes what is owed.
    if (!owedAtQuit_) {
        owedAtQuit_ = OwedAtQuit::add("module switches", [this, alive] {
            if (alive.lock()) savePendingSwitches();
        });
    }
}

void ModulesPaneViewController::savePendingSwitches() {
    // Makes every timer still waiting out of date, so a save done early, as at quit, is not
    // repeated by them.
    ++saveGeneration_;
    if (pendingSwitches_.empty()) return;
    // Taken out of the member before anything is written, because the refresh and the didTurnOn
    // hooks below can come back into this controller and must not meet half-saved entries. A
    // moved-from map has no guaranteed content, hence the clear.
    const auto pending = std::move(pendingSwitches_);
    pendingSwitches_.clear();
    std::vector<QuillModule> turnedOn;
    for (const auto& entry : pending) {
        const auto& id = entry.first;  // named apart: clang 14 lets no lambda capture a structured binding
        const bool on = entry.second;
        auto it = std::find_if(catalog_.modules.begin(), catalog_.modules.end(), [&](const QuillModule& m) { return m.id == id && !m.isPlus; });
        // A module that has left the catalog since the click is dropped. One whose stored value
        // already matches is neither logged nor reported as turned on.
        if (it == catalog_.modules.end()) continue;
        if (defaults_->boolForKey(it->enabledKey) == on) continue;
        defaults_->set(it->enabledKey, on);
        DiagnosticLog::log("settings: " + it->id + " switched " + (on ? "on" : "off"));
        if (on) turnedOn.push_back(*it);
    }
    // The flag is false only when the destructor makes this call.
    if (*alive_) refreshStates(std::nullopt);
    // The hooks run after all values are stored, so one that reads another module's switch finds
    // the new value. They run on copies, since a hook may lead to the catalog being replaced.
    for (const auto& m : turnedOn) {
        if (m.didTurnOn) m.didTurnOn();
    }
}

// ---- user-defined modules

void ModulesPaneViewController::customModulesChanged() {
    if (fixedCatalog_ || !isViewLoaded()) return;
    // The old and the new catalog are compared by card key, so only cards whose content changed
    // are thrown away. The others keep their widget, and with it their focus and place.
    std::map<std::string, QuillModule> old;
    for (const auto& m : catalog_.modules) old.emplace(cardKey(m), m);
    catalog_ = standardCatalog();
    std::map<std::string, QuillModule> now;
    for (const auto& m : catalog_.modules) now.emplace(cardKey(m), m);
    // Values are compared by number, order and key, not by what is stored under them. A module
    // whose summary was edited gets a new card; one whose setting was merely changed keeps the
    // card it has.
    const auto sameCardContent = [](const QuillModule& a, const QuillModule& b) {
        if (a.isPlus != b.isPlus || a.name != b.name || a.taglineSource != b.taglineSource || a.summarySource != b.summarySource ||
            !(a.icon == b.icon) || a.problem != b.problem || a.values.size() != b.values.size())
            return false;
        for (std::size_t i = 0; i < a.values.size(); ++i) {
            if (a.values[i].key != b.values[i].key) return false;
        }
        return true;
    };
    bool leavePage = false;
    // Walking the old entries is enough, because a module that is new has no card to replace yet.
    // Built-in modules are passed over.
    for (const auto& [key, m] : old) {
        if (m.role != QuillModule::Role::custom && m.role != QuillModule::Role::maker) continue;
        auto found = now.find(key);
        const bool same = found != now.end() && sameCardContent(m, found->second);
        if (!same) {
            if (auto it = cardsByID_.find(key); it != cardsByID_.end()) {
                // Deleted later and not at once, since the change may have been started from this
                // very card's menu, whose call is still running.
                if (it->second) it->second->deleteLater();
                cardsByID_.erase(it);
            }
            if (openModule_ && openModule_->role == QuillModule::Role::custom && cardKey(*openModule_) == key) leavePage = true;
        }
    }
    // Waits until the loop is done, because going back reloads the grid and so needs the new
    // catalog and a cache without outdated cards.
    if (leavePage) returnToCatalog();
    reloadCatalog(true);
    refreshStates(std::nullopt);
}

// The id custom.night-owl gives night-owl, while custom. alone, custom.a/b and the id of a
// built-in module give nothing. The fix and edit prompts, Show in Finder and Remove all stop when
// there is no name, so this one test decides which folders they can reach.
std::optional<std::string> ModulesPaneViewController::customFolderName(const QuillModule& module) {
    static const std::string prefix = "custom.";
    if (module.role != QuillModule::Role::custom || module.id.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string folder = module.id.substr(prefix.size());
    // One plain folder name inside the kit: never a path.
    if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos || folder.find('\\') != std::string::npos ||
        folder.find('\0') != std::string::npos)
        return std::nullopt;
    return folder;
}

// The menu is built afresh for each request, so its last entry follows the master switch as it is
// now. It has no parent and belongs to the caller. Its entries hold their own copies of the
// module, so they do not depend on the card or the catalog entry it came from.
QMenu* ModulesPaneViewController::contextMenu(const QuillModule& module) {
    auto* menu = new QMenu;
    auto add = [menu](const std::string& title, std::function<void()> run) {
        menu->addAction(new ClosureMenuItem(qs(localized(title)), std::move(run), menu));
    };
    const QuillModule m = module;
    switch (module.role) {
        case QuillModule::Role::custom: {
            // An unusable id leaves the name empty here, and copyEditPrompt then does nothing, as
            // its own check fails.
            const std::string folder = customFolderName(m).value_or("");
            add("Edit with Your Agent", weakly([m, folder](ModulesPaneViewController* self) { self->copyEditPrompt(m, folder); }));
            if (m.problem) add("Copy Fix Prompt", weakly([m](ModulesPaneViewController* self) { self->copyFixPrompt(m); }));
            add("Show in Finder", weakly([m](ModulesPaneViewController* self) { self->revealCustomModule(m); }));
            menu->addSeparator();
            add("Remove\u2026", weakly([m](ModulesPaneViewController* self) { self->confirmRemove(m); }));
            return menu;
        }
        case QuillModule::Role::maker: {
            add("Copy Prompt", weakly([](ModulesPaneViewController* self) { self->copyMakerPrompt(); }));
            add("Show Module Folder", weakly([](ModulesPaneViewController* self) { self->showModuleFolder(); }));
            menu->addSeparator();
            if (CustomModuleCatalog::isEnabled())
                add("Turn Off Custom Modules", weakly([](ModulesPaneViewController* self) { self->turnOffCustomModules(); }));
            else
                add("Turn On Custom Modules", weakly([](ModulesPaneViewController* self) { self->turnOnCustomModules(); }));
            return menu;
        }
        case QuillModule::Role::module: break;
    }
    delete menu;
    return nullptr;
}

void ModulesPaneViewController::copyNewModulePrompt() {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(qs(makerNewModulePrompt(makerKitPathText(CustomModuleRegistry::shared().kitDirectory()))));
    }
    // Recorded only on this way of copying, used by the walkthrough and the "+" card; the menu's
    // Copy Prompt leaves the key as it is.
    defaults_->set(makerPromptCopiedKey, true);
    announce(localized("Prompt copied. Paste it into your agent."));
}

// The menu's way of copying: the same text as copyNewModulePrompt, but without the stored mark and
// without an announcement.
void ModulesPaneViewController::copyMakerPrompt() {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(qs(makerNewModulePrompt(makerKitPathText(CustomModuleRegistry::shared().kitDirectory()))));
    }
}

void ModulesPaneViewController::copyFixPrompt(const QuillModule& module) {
    const auto folder = customFolderName(module);
    // Returns before the clipboard is touched, so what the user had copied stays, and no
    // announcement claims otherwise.
    if (!folder) return;
    const std::string prompt =
        makerFixModulePrompt(promptSafeName(module.localizedName()), *folder, makerKitPathText(CustomModuleRegistry::shared().kitDirectory()));
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(qs(prompt));
    }
    announce(localized("Fix prompt copied. Paste it into your agent."));
}

void ModulesPaneViewController::copyEditPrompt(const QuillModule& module, const std::string& folder) {
    const auto checked = customFolderName(module);
    // The folder name was taken when the menu was built. It goes into the prompt only if it still
    // agrees with what the module's id gives.
    if (!checked || *checked != folder) return;
    const std::string prompt =
        makerChangeModulePrompt(promptSafeName(module.localizedName()), folder, makerKitPathText(CustomModuleRegistry::shared().kitDirectory()));
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(qs(prompt));
    }
    announce(localized("Edit prompt copied. Paste it into your agent."));
}

void ModulesPaneViewController::showModuleFolder() { Workspace::revealInFinder(CustomModuleRegistry::shared().kitDirectory().string()); }

void ModulesPaneViewController::turnOnCustomModules() {
    // Written to the store this pane was given as well as through the hook, because that store is
    // the caller's choice and need not be the one behind the hook.
    defaults_->set(CustomModuleRegistry::enabledKey, true);
    CustomModuleCatalog::setEnabled(true);
}

void ModulesPaneViewController::turnOffCustomModules() {
    defaults_->set(CustomModuleRegistry::enabledKey, false);
    CustomModuleCatalog::setEnabled(false);
}

void ModulesPaneViewController::revealCustomModule(const QuillModule& module) {
    const auto folder = customFolderName(module);
    if (!folder) return;
    const auto path = CustomModuleRegistry::shared().modulesDirectory() / *folder;
    // A folder that is a link to somewhere else is not shown through it.
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) return;
    Workspace::revealInFinder(path.string() + "/");
}

void ModulesPaneViewController::confirmRemove(const QuillModule& module) {
    if (!customFolderName(module)) return;
    const QString message = qs(localizedFormat("Remove %@?", {module.localizedName()}));
    const QString informative = qs(localized("Its folder moves to the Trash and its settings are forgotten. If it is keeping your Mac awake, "
                                             "your Mac sleeps normally."));
    std::weak_ptr<bool> alive = alive_;
    const QuillModule m = module;
    QWidget* window = windowVisible() ? paneView_->window() : nullptr;
    confirmRemoval(message, informative, window, [this, alive, m](bool remove) {
        if (!remove || !alive.lock()) return;
        // The switch is turned off and its unsaved change forgotten before the folder goes. A
        // delayed save could otherwise write a setting back for a module whose settings have just
        // been cleared.
        defaults_->set(m.enabledKey, false);
        pendingSwitches_.erase(m.id);
        CustomModuleCatalog::moveToTrash(m);
    });
}

// ---- introduction

void ModulesPaneViewController::presentIntroIfDue() {
    // Asked whenever the introduction could have become due, such as when the window gains focus
    // or a page has closed. It appears only if it was not seen before, no page, introduction or
    // walkthrough is open, the pane shows in the active window, onboarding is complete and no
    // permission guide is visible.
    if (!isViewLoaded() || defaults_->value(AppSettings::modulesIntroSeenKey) || openModule_ || intro_ || walkthrough_) return;
    QWidget* window = paneView_->window();
    if (!window || window == paneView_.data() || !window->isVisible() || QApplication::activeWindow() != window) return;
    if (ancestorHidden(paneView_) || !defaults_->value(AppSettings::onboardingCompletedKey)) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == "PermissionGuidePanel") return;
    }
    presentIntro(true);
}

void ModulesPaneViewController::presentIntro(bool animated) {
    if (intro_ || !isViewLoaded()) return;
    std::weak_ptr<bool> alive = alive_;
    auto* view = new ModulesIntroView(catalog_);
    view->setObjectName("modulesIntro");
    view->stateOf = [this, alive](const QuillModule& m) { return alive.lock() ? displayState(m) : ModuleDisplayState::off; };
    view->onToggle = [this, alive](const QuillModule& m, bool on) {
        if (alive.lock()) moduleSwitched(m, on);
    };
    view->onFinish = weakly([](ModulesPaneViewController* self) { self->dismissIntro(); });
    // The introduction covers the whole window, not just the pane. A pane without a window hosts
    // it itself.
    QWidget* host = paneView_->window() && paneView_->window() != paneView_.data() ? paneView_->window() : paneView_.data();
    view->setParent(host);
    view->setGeometry(host->rect());
    settingsKeepFilling(view, host);
    view->build();
    // The view has a show of its own with other arguments, which hides the one from QWidget, so
    // the base class is named.
    view->QWidget::show();
    view->raise();
    intro_ = view;
    // Marked as seen when it opens and not when it ends, so quitting halfway through does not
    // bring it back at the next visit.
    defaults_->set(AppSettings::modulesIntroSeenKey, true);
    if (animated && windowVisible()) {
        // Made transparent before the first frame, or the view would flash at full strength and
        // then start to fade in.
        ModuleGridView::setAlpha(view, 0);
        const double duration = QuillAccessibility::shared().reduceMotion() ? 0.15 : 0.25;
        QPointer<ModulesIntroView> weakView = view;
        introFadeTicker_.run([weakView, duration](double t) {
            if (!weakView) return false;
            ModuleGridView::setAlpha(weakView, QuillCurve::easeOut().value(t / duration));
            return t < duration;
        });
        view->show(0, true);
        view->setFocus(Qt::OtherFocusReason);
    }
}

void ModulesPaneViewController::dismissIntro() {
    if (!intro_) return;
    QPointer<ModulesIntroView> view = intro_;
    // Cleared before the fade, so the pane counts as free at once and a second call returns early.
    // The local pointer keeps the view reachable until the fade has removed it.
    intro_ = nullptr;
    defaults_->set(AppSettings::modulesIntroSeenKey, true);
    if (!windowVisible()) {
        delete view.data();
        return;
    }
    const double duration = QuillAccessibility::shared().reduceMotion() ? 0.15 : 0.18;
    // Starts from the opacity reached so far: dismissed while still fading in at 0.4, the view
    // fades from 0.4 and does not jump to 1 first.
    const double from = ModuleGridView::alpha(view);
    introFadeTicker_.run([view, duration, from](double t) {
        if (!view) return false;
        if (t >= duration) {
            view->hide();
            view->deleteLater();
            return false;
        }
        ModuleGridView::setAlpha(view, from * (1 - QuillCurve::easeInSoft().value(t / duration)));
        return true;
    });
}

void ModulesPaneViewController::replayIntro() {
    if (openModule_) closeModulePage(false);
    presentIntro(true);
}

// ---- walkthroughs

void ModulesPaneViewController::presentWalkthroughFor(const QuillModule& module, ModuleWalkthroughController::Mode mode) {
    if (walkthrough_) return;
    auto controller = std::make_shared<ModuleWalkthroughController>(module, mode);
    controller->animatesOffscreen = animatesOffscreen;
    // Stored before presenting, because the completion may be called straight away, as it is
    // without a window, and walkthroughEnded must then find something to clear. It also keeps the
    // controller alive while the sheet is open.
    walkthrough_ = controller;
    std::weak_ptr<bool> alive = alive_;
    const QuillModule m = module;
    presentWalkthrough(controller, windowVisible() ? paneView_->window() : nullptr, [this, alive, m, mode](bool completed) {
        if (alive.lock()) walkthroughEnded(completed, m, mode);
    });
}

void ModulesPaneViewController::walkthroughEnded(bool completed, const QuillModule& module, ModuleWalkthroughController::Mode mode) {
    // The sheet is released after its own callback has returned.
    if (auto finished = std::move(walkthrough_)) Dispatch::Queue::main().async([finished] {});
    walkthrough_ = nullptr;
    // A walkthrough broken off is not marked as seen, so the next attempt to turn the module on
    // shows it again. The refresh puts the switches back to the stored state.
    if (!completed) {
        refreshStates(std::nullopt);
        return;
    }
    defaults_->set(AppSettings::moduleWalkthroughSeenKey(module.id), true);
    if (mode.kind == ModuleWalkthroughController::Mode::Kind::maker) return;
    // Replaying the walkthrough of a module that was already on changes nothing. If the module was
    // off when the replay began, finishing it turns the module on, just as the first run does.
    if (mode.kind == ModuleWalkthroughController::Mode::Kind::replay && mode.isOn) return;
    // A finished walkthrough turns the module on only where its switch could.
    if (module.role == QuillModule::Role::maker || !module.canTurnOn) {
        refreshStates(std::nullopt);
        return;
    }
    setModule(module, true);
    announce(localizedFormat("%@, on", {module.localizedName()}));
}

void ModulesPaneViewController::replayWalkthrough() {
    if (!openModule_ || openModule_->walkthrough.empty()) return;
    presentWalkthroughFor(*openModule_, ModuleWalkthroughController::Mode::replay(isOn(*openModule_)));
}

void ModulesPaneViewController::showMakerWalkthrough(bool fromStart) {
    if (walkthrough_) return;
    auto it = std::find_if(catalog_.modules.begin(), catalog_.modules.end(),
                           [](const QuillModule& m) { return m.role == QuillModule::Role::maker && !m.isPlus; });
    // Once there are user-defined modules the catalog may hold only the "+" card, which is no full
    // entry, so one is made here.
    const QuillModule maker = it != catalog_.modules.end() ? *it : makerEntry();
    auto controller = std::make_shared<ModuleWalkthroughController>(
        maker, ModuleWalkthroughController::Mode::maker(fromStart ? 0 : makerWalkthroughStartPage(*defaults_)));
    controller->animatesOffscreen = animatesOffscreen;
    std::weak_ptr<bool> alive = alive_;
    controller->onMakerCopy = [this, alive] {
        if (alive.lock()) copyNewModulePrompt();
    };
    walkthrough_ = controller;
    presentWalkthrough(controller, windowVisible() ? paneView_->window() : nullptr, [this, alive, maker](bool completed) {
        if (!alive.lock()) return;
        // Only this completion clears walkthrough_ for the maker, as it does not pass through
        // walkthroughEnded. The controller is let go from the main queue, after its callback has
        // returned.
        if (auto finished = std::move(walkthrough_)) Dispatch::Queue::main().async([finished] {});
        walkthrough_ = nullptr;
        if (completed) defaults_->set(AppSettings::moduleWalkthroughSeenKey(maker.id), true);
    });
}

// ---- opening and closing pages

void ModulesPaneViewController::open(const QuillModule& module) {
    // Called for its effect: a page can be asked for before the pane was ever shown, and
    // everything below needs the widgets that loadView makes.
    if (!isViewLoaded()) view();
    // The "+" card has no page. It copies the prompt and shows on the card itself that this
    // happened.
    if (module.isPlus) {
        copyNewModulePrompt();
        if (auto it = cardsByID_.find(cardKey(module)); it != cardsByID_.end() && it->second) it->second->showCopied();
        return;
    }
    if (module.role == QuillModule::Role::maker) {
        showMakerWalkthrough(false);
        return;
    }
    ModuleCardView* c = listedCard(cardKey(module));
    // Another card is still settling back into the grid, so the request is kept and morphDidFinish
    // opens it. If the same card is asked for again there is no need to wait, because startMorph
    // turns the running motion around.
    if (morph_ && morph_->direction == ModuleMorph::Direction::back && morph_->sourceCard != c) {
        openAfterClose_ = module;
        return;
    }
    // Remembered only when leaving the catalog. When one page replaces another, the place to
    // return to is still the one noted at the first opening.
    if (!openModule_) catalogScrollOrigin_ = paneView_->scrollView()->verticalScrollBar()->value();
    // A page opened over another (a deep link) replaces it with the cross-fade,
    // without a flash of the catalog.
    const bool replacing = openModule_.has_value() && !morph_;
    if (replacing && openModule_->id != module.id) tearDownPage();
    buildModulePage(module);
    announce(module.localizedName());
    // The morph needs a listed card to grow from and a header plate to grow into. Without them,
    // when one page replaces another, or with reduced motion, the page cross-fades instead.
    if (animates()) {
        if (c && headerPlate_ && !QuillAccessibility::shared().reduceMotion() && !replacing)
            startMorph(ModuleMorph::Direction::forward, c, headerPlate_);
        else
            showModulePage(true);
    } else {
        showModulePage(false);
    }
}

void ModulesPaneViewController::openModule(const std::string& moduleID) {
    if (!isViewLoaded()) view();
    auto it = std::find_if(catalog_.modules.begin(), catalog_.modules.end(), [&](const QuillModule& m) { return m.id == moduleID && !m.isPlus; });
    if (it == catalog_.modules.end() || it->role == QuillModule::Role::maker) {
        // An id that names no module shows the catalog.
        if (openModule_) returnToCatalog();
        return;
    }
    open(*it);
}

void ModulesPaneViewController::returnToCatalog() {
    if (!openModule_) return;
    QScrollArea* catalogScroll = paneView_->scrollView();
    catalogScroll->show();
    reloadCatalog(false);
    refreshStates(std::nullopt);
    paneView_->layoutSubtreeIfNeeded();
    QScrollBar* bar = catalogScroll->verticalScrollBar();
    // Set after the reload and the layout, because the bar's range comes from the height of the
    // listing. If the list has become shorter meanwhile, an old position of 800 with a maximum of
    // 500 ends at 500.
    bar->setValue(std::clamp(catalogScrollOrigin_, bar->minimum(), bar->maximum()));
    announce(localized("Modules"));
    ModuleCardView* c = listedCard(cardKey(*openModule_));
    if (animates() && c && headerPlate_ && !QuillAccessibility::shared().reduceMotion()) {
        // Cleared before the motion starts, so no module counts as open while the page shrinks.
        // morphDidFinish looks at this to know that the page can be taken down.
        openModule_.reset();
        startMorph(ModuleMorph::Direction::back, c, headerPlate_);
    } else {
        closeModulePage(animates());
    }
}

// Puts the panes into the final state of whichever direction was running. It does nothing without
// a morph, so a late call is harmless. After a morph back the page is taken down unless a module
// has been opened meanwhile, and a request kept by open is served then.
void ModulesPaneViewController::morphDidFinish() {
    if (!morph_) return;
    morphTicker_.stop();
    if (morph_->direction == ModuleMorph::Direction::back) {
        morph_->finish();
        morph_.reset();
        if (!openModule_) closeModulePage(false);
        if (grid_) grid_->refreshCards();
        if (openAfterClose_) {
            // Copied out because open takes a reference, which the reset would leave dangling.
            // Resetting first also lets open store a new request.
            const QuillModule next = *openAfterClose_;
            openAfterClose_.reset();
            open(next);
        }
    } else {
        showModulePage(false);
    }
    // The timer of a delayed switch ran out during the motion and left its save to be done here.
    if (saveAfterMorph_) {
        saveAfterMorph_ = false;
        savePendingSwitches();
    }
}

// Prepares the page with its rows, callbacks, observer and layout, but not the transition. Callers
// follow it with startMorph or showModulePage, which settle what is visible.
void ModulesPaneViewController::buildModulePage(const QuillModule& module) {
    openModule_ = module;
    // A morph back left the page transparent to the mouse; a page opened
    // without the morph (the cross-fade) would never take a click.
    pagePane_->passesHits = false;
    pagePane_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A closing fade that is still running would go on lowering the opacity of the page being
    // built.
    fadeTicker_.stop();
    std::weak_ptr<bool> alive = alive_;

    // The link's row is 18 points; the 30-point help button reaches 6 points
    // above and below it. Qt clips children to their parent, so the row is
    // 30 high with the stack's space after it 6 shorter.
    auto* backRow = new OverflowHitRow;
    backRow->setFixedHeight(30);
    backButton_ = new ModuleButton(qs(localized("All Modules")), ModuleButton::Style::link, backRow);
    backButton_->setObjectName("modules-back");
    backButton_->setLeadingGlyph(backChevron());
    backButton_->action = weakly([](ModulesPaneViewController* self) { self->returnToCatalog(); });
    // These members outlast a single page. Setting them to null first keeps a module without a
    // walkthrough from holding on to the previous page's button.
    walkthroughButton_ = nullptr;
    if (!module.walkthrough.empty()) {
        walkthroughButton_ = new ModuleIconButton(helpGlyph(), qs(localized("Show Walkthrough")), backRow);
        walkthroughButton_->setToolTip(qs(localized("Show Walkthrough")));
        walkthroughButton_->action = weakly([](ModulesPaneViewController* self) { self->replayWalkthrough(); });
    }
    struct PlaceBack : QObject {
        QPointer<QWidget> back, help;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                auto* row = static_cast<QWidget*>(watched);
                if (back) {
                    const QSizeF s = settingsNaturalSize(back);
                    // Centres the link in the row: at a height of 18 in a row of 30 it sits at 6.
                    // The help button is 30 high and fills the row from 0.
                    back->setGeometry(0, static_cast<int>(std::round((row->height() - s.height()) / 2)), static_cast<int>(std::ceil(s.width())),
                                      static_cast<int>(std::ceil(s.height())));
                }
                if (help) help->setGeometry(row->width() - 30, (row->height() - 30) / 2, 30, 30);
            }
            return false;
        }
    };
    auto* placeBack = new PlaceBack;
    placeBack->back = backButton_;
    placeBack->help = walkthroughButton_;
    placeBack->setParent(backRow);
    backRow->installEventFilter(placeBack);

    headerPlate_ = new ModuleHeaderPlate(module);
    headerPlate_->animatesOffscreen = animatesOffscreen;
    if (auto* sw = headerPlate_->toggle()) sw->setObjectName("module-page-switch");
    std::optional<ModuleAccessNeed> need;
    const ModuleDisplayState state = displayState(module, &need);
    headerPlate_->setState(state, need, false);
    const QuillModule copy = module;
    headerPlate_->onToggle = [this, alive, copy](bool on) {
        if (alive.lock()) moduleSwitched(copy, on);
    };
    QPointer<ModuleHeaderPlate> plate = headerPlate_;
    auto* plateRow = new SizedRow(headerPlate_, [plate](double w) { return plate ? plate->height(w) : 0.0; });

    QWidget* sentenceBlock = nullptr;
    moduleSentence_ = nullptr;
    if (module.sentence) {
        if (auto sentence = ::moduleSentence(module, *defaults_)) {
            InlineSentenceView* view = moduleSentenceView(sentence, defaults_);
            view->coachHost = pagePane_.data();
            view->setAnimatesOffscreen(animatesOffscreen);
            moduleSentence_ = view;
            sentenceBlock = view;
        }
    }
    // A module without a sentence, or one for which none could be made, shows its summary as plain
    // text.
    if (!sentenceBlock) {
        auto* label = Quill::labelVerbatim(qs(module.summary()), Quill::TextStyle::body, Quill::Color::textDim, Quill::TextAlignment::natural, true);
        label->setObjectName("moduleSummary");
        sentenceBlock = label;
    }
    std::vector<QWidget*> rows{backRow, plateRow, new Column({sentenceBlock})};
    // Keyed by a row's index, giving the space after that row. Rows added further down use
    // rows.size() before the push, which is the index they are about to get: with a gate line at
    // 3, the Restore Defaults row gets 4.
    std::map<std::size_t, double> spacing{{0, 12}, {1, 24}, {2, 12}};
    gateLine_ = nullptr;
    if (auto gate = gateLineText(module)) {
        gateLine_ = Quill::labelVerbatim(qs(*gate), Quill::TextStyle::secondary, Quill::Color::light, Quill::TextAlignment::natural, true);
        gateLine_->setObjectName("module-gate-line");
        spacing[rows.size()] = 12;
        rows.push_back(gateLine_);
    }
    restoreDefaultsButton_ = nullptr;
    if (!module.values.empty()) {
        restoreDefaultsButton_ = new ModuleButton(qs(localized("Restore Defaults")), ModuleButton::Style::link);
        restoreDefaultsButton_->setObjectName("module-restore-defaults");
        restoreDefaultsButton_->action = weakly([](ModulesPaneViewController* self) { self->restoreDefaults(); });
        spacing[rows.size()] = 12;
        rows.push_back(new Column({restoreDefaultsButton_}));
    }
    pagePane_->setSections(rows, spacing);
    pageBody_.clear();
    for (auto* r : rows) {
        // The plate's row is left out because the morph receives it separately as pagePlate, while
        // the rows collected here are handled together as the page's body.
        if (r != plateRow) pageBody_.emplace_back(r);
    }
    refreshRestoreDefaults();
    observeOpenPage();
    pagePane_->scrollView()->verticalScrollBar()->setValue(0);
    pagePane_->show();
    pagePane_->raise();
    placeOverlays();
    pagePane_->layoutSubtreeIfNeeded();
    // Layout requests are posted events and would otherwise arrive later. They are delivered now
    // because makeMorph measures the plate right after this.
    QCoreApplication::sendPostedEvents(pagePane_, QEvent::LayoutRequest);
}

// Only development modules have this line. A missing gate reads as "?", so the line still says
// that the test is pending.
std::optional<std::string> ModulesPaneViewController::gateLineText(const QuillModule& module) const {
    if (module.release != ModuleRelease::devOnly) return std::nullopt;
    return localizedFormat("Physical test pending: %@", {module.gate.value_or("?")});
}

void ModulesPaneViewController::observeOpenPage() {
    // The page's sentence and its Restore Defaults show the module's own
    // values: a change of any other key leaves the page as it is.
    std::vector<std::string> keys;
    if (openModule_)
        for (const auto& value : openModule_->values) keys.push_back(value.key);
    if (keys.empty()) {
        // A page without values must not keep the observer of the page before it.
        defaultsObserver_.cancel();
        return;
    }
    defaultsObserver_ = defaults_->observe(std::move(keys), Dispatch::Queue::main(), weakly([](ModulesPaneViewController* self) {
        // The page may be gone or show a plain summary. The cast then gives null and only the
        // button is refreshed.
        if (auto* sentenceView = qobject_cast<InlineSentenceView*>(self->moduleSentence_.data())) {
            if (sentenceView->sentence() && sentenceView->sentence()->reload) sentenceView->sentence()->reload();
        }
        self->refreshRestoreDefaults();
    }));
}

void ModulesPaneViewController::refreshRestoreDefaults() {
    if (!restoreDefaultsButton_ || !openModule_) return;
    const bool show = openModule_->hasNonDefaultValues(*defaults_);
    restoreDefaultsButton_->setVisible(show);
    if (auto* holder = restoreDefaultsButton_->parentWidget()) {
        // The button sits in a Column of its own. That is hidden with it, so no empty row is left
        // on the page.
        holder->setVisible(show);
        holder->updateGeometry();
    }
}

// Both panes start from their present opacity, so a fade turned around halfway does not jump: a
// page at 0.4 heading for 1 is at 0.7 after half of the 0.15 seconds. done runs once, when the end
// is reached, and not at all if the ticker is stopped before that.
void ModulesPaneViewController::fadePanes(double catalogTo, double pageTo, std::function<void()> done) {
    QPointer<QWidget> catalog = paneView_->scrollView();
    QPointer<QWidget> page = pagePane_.data();
    const double catalogFrom = ModuleGridView::alpha(catalog), pageFrom = ModuleGridView::alpha(page);
    constexpr double duration = 0.15;
    fadeTicker_.run([=](double t) {
        const double f = std::clamp(t / duration, 0.0, 1.0);
        if (catalog) ModuleGridView::setAlpha(catalog, Quill::lerp(catalogFrom, catalogTo, f));
        if (page) ModuleGridView::setAlpha(page, Quill::lerp(pageFrom, pageTo, f));
        if (f < 1) return true;
        if (done) done();
        return false;
    });
}

// Ends with the page on top and the catalog out of the way, whatever came before: a morph still
// running is finished first, and the offset and opacities it may have left are reset.
void ModulesPaneViewController::showModulePage(bool animated) {
    if (morph_) {
        morphTicker_.stop();
        morph_->finish();
        morph_.reset();
    }
    if (!openModule_) return;
    setRise(0);
    QScrollArea* catalogScroll = paneView_->scrollView();
    pagePane_->show();
    pagePane_->raise();
    if (headerPlate_) ModuleGridView::setAlpha(headerPlate_->parentWidget(), 1);
    for (auto& v : pageBody_) ModuleGridView::setAlpha(v, 1);
    if (!animated) {
        fadeTicker_.stop();
        ModuleGridView::setAlpha(catalogScroll, 0);
        // Hidden as well as transparent: an invisible catalog would still take part in focus, and
        // its Control-F shortcut would clash with the page's.
        catalogScroll->hide();
        ModuleGridView::setAlpha(pagePane_, 1);
        return;
    }
    ModuleGridView::setAlpha(pagePane_, 0);
    fadePanes(0, 1, weakly([](ModulesPaneViewController* self) {
        // The page may have been closed again during the fade, and then the catalog has to stay.
        if (self->openModule_) self->paneView_->scrollView()->hide();
    }));
}

void ModulesPaneViewController::closeModulePage(bool animated) {
    if (morph_) {
        morphTicker_.stop();
        morph_->finish();
        morph_.reset();
    }
    // Cleared before the page is taken down, because tearDownPage offers the introduction only
    // when no module is open.
    openModule_.reset();
    paneView_->scrollView()->show();
    if (!animated) {
        fadeTicker_.stop();
        tearDownPage();
        return;
    }
    fadePanes(1, 0, weakly([](ModulesPaneViewController* self) {
        // A page opened during the fade has taken over pagePane_ and must not be removed by the
        // fade that was closing its predecessor.
        if (!self->openModule_) self->tearDownPage();
    }));
}

// Empties the page and restores the catalog to full opacity, including the cards, which a morph
// may have left faded. openModule_ is not touched here: closing clears it beforehand, while a page
// about to be replaced leaves it set.
void ModulesPaneViewController::tearDownPage() {
    setRise(0);
    pagePane_->hide();
    pagePane_->setSections({});
    ModuleGridView::setAlpha(pagePane_, 1);
    pageBody_.clear();
    headerPlate_ = nullptr;
    walkthroughButton_ = nullptr;
    restoreDefaultsButton_ = nullptr;
    backButton_ = nullptr;
    moduleSentence_ = nullptr;
    gateLine_ = nullptr;
    defaultsObserver_.cancel();
    QScrollArea* catalogScroll = paneView_->scrollView();
    catalogScroll->show();
    ModuleGridView::setAlpha(catalogScroll, 1);
    for (auto* c : gridCards()) ModuleGridView::setAlpha(c, 1);
    if (grid_) grid_->refreshCards();
    // When one page makes room for another, openModule_ is still set, so the introduction does not
    // slip in between them.
    if (!openModule_) presentIntroIfDue();
}

// ---- the morph

void ModulesPaneViewController::setRise(double offset) {
    // Kept to half points, so 3.3 becomes 3.5. placeOverlays rounds once more to the whole numbers
    // that widget geometry takes.
    pageTop_ = std::round(2 * offset) / 2;
    placeOverlays();
}

std::unique_ptr<ModuleMorph> ModulesPaneViewController::makeMorph(ModuleMorph::Direction direction, ModuleCardView* c, ModuleHeaderPlate* plate) {
    paneView_->layoutSubtreeIfNeeded();
    // The plate has to be measured at its resting place, so the offset goes to 0 first. The
    // pending layouts are then carried out, because every rectangle below is read from the widgets
    // as they stand.
    setRise(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    pagePane_->layoutSubtreeIfNeeded();
    plate->layoutSubtreeIfNeeded();
    c->layoutSubtreeIfNeeded();
    // Card and plate live in different scroll views. Both are brought into the overlay's
    // coordinates, where the morph can go from one to the other.
    const auto inOverlay = [this](QWidget* w) {
        return QRectF(QPointF(w->mapTo(paneView_, QPoint(0, 0))) - QPointF(morphOverlay_->geometry().topLeft()), QSizeF(w->size()));
    };
    ModuleMorph::Parts parts;
    parts.module = c->module();
    parts.state = c->state();
    parts.cardRect = inOverlay(c);
    parts.plateRect = inOverlay(plate);
    if (auto* text = plate->textBlock()) {
        parts.pageTextOffset = text->geometry().topLeft();
        parts.pageText = ModuleMorph::snapshot(text);
        parts.pageTextSize = text->size();
    }
    std::vector<QWidget*> texts{c->nameLabel(), c->taglineLabel(), c->needLabel(), c->allowButton()};
    std::vector<QWidget*> shown;
    for (auto* w : texts) {
        if (w && !w->isHidden()) shown.push_back(w);
    }
    // Only the labels and the button that are showing go into the picture, so a hidden need line
    // leaves no trace. The union of their rectangles gives the picture's place and size on the
    // card.
    parts.cardText = ModuleMorph::compositeSnapshot(shown);
    QRect united;
    for (auto* w : shown) united = united.united(w->geometry());
    parts.cardTextOffset = united.topLeft();
    parts.cardTextSize = united.size();
    // The distance from the right edge, since card and plate differ in width. QRect::right() is
    // one less than the true edge, hence the extra 1: a switch at 250 with a width of 38 has a
    // right() of 287, and on a card 300 wide the distance is 12.
    if (auto* sw = c->toggle()) parts.cardSwitch = QPointF(c->width() - sw->geometry().right() - 1, sw->geometry().top());
    if (auto* sw = plate->toggle()) parts.pageSwitch = QPointF(plate->width() - sw->geometry().right() - 1, sw->geometry().top());
    parts.cardHovered = direction == ModuleMorph::Direction::forward && c->isHovering();
    parts.cardScale = 1;

    auto m = std::make_unique<ModuleMorph>(direction, std::move(parts));
    m->overlay = morphOverlay_;
    m->catalog = paneView_->scrollView();
    m->cards = gridCards();
    m->sourceCard = c;
    for (auto& v : pageBody_) {
        if (v) m->pageBody.push_back(v);
    }
    m->pagePlate = plate->parentWidget();
    std::weak_ptr<bool> alive = alive_;
    m->setRise = [this, alive](double offset) {
        if (alive.lock()) setRise(offset);
    };
    // Read from the morph, because the local parts were moved into it above.
    morphOverlay_->load(m->parts);
    return m;
}

void ModulesPaneViewController::startMorph(ModuleMorph::Direction direction, ModuleCardView* c, ModuleHeaderPlate* plate) {
    std::optional<double> progress;
    std::optional<ModuleMorph::Fades> carried;
    // The same card is being turned around in mid-motion. How far the old morph had come and how
    // its parts were faded are noted before it is finished, so the new one can go on from there
    // without a jump.
    if (morph_ && morph_->direction != direction && morph_->sourceCard == c) {
        progress = morph_->progress(morphElapsed_);
        ModuleMorph::Fades f = morph_->fades(morphElapsed_);
        // The old morph may itself still have been blending out of an earlier reversal. What was
        // on screen is then a mixture, so that mixture is worked out and carried on. The blend
        // lasts 0.12 seconds; after 0.06 the curve is read at 0.5.
        if (morph_->carry && morphElapsed_ - morph_->carryFrom < 0.12) {
            const double t = QuillCurve::easeOut().value((morphElapsed_ - morph_->carryFrom) / 0.12);
            f = morph_->carry->interpolated(f, t);
        }
        carried = f;
    }
    morphTicker_.stop();
    if (morph_) {
        morph_->finish();
        morph_.reset();
    }
    // Cards still moving to new places are put there first, since their rectangles are about to be
    // measured.
    if (grid_) grid_->finishReflow();
    fadeTicker_.stop();
    morph_ = makeMorph(direction, c, plate);
    if (direction == ModuleMorph::Direction::forward) openModule_ = c->module();
    // On the way back the page still lies on top, but the catalog beneath should already take
    // clicks. buildModulePage turns this off again for the next page.
    pagePane_->passesHits = direction == ModuleMorph::Direction::back;
    pagePane_->setAttribute(Qt::WA_TransparentForMouseEvents, direction == ModuleMorph::Direction::back);
    paneView_->scrollView()->show();
    pagePane_->show();
    pagePane_->raise();
    ModuleGridView::setAlpha(pagePane_, 1);
    // The order of the two raises matters: the overlay goes above the catalog, then the page above
    // the overlay.
    morphOverlay_->show();
    morphOverlay_->raise();
    pagePane_->raise();

    double start = 0;
    if (progress && carried) {
        // The two directions need not run at the same pace, so the progress reached is turned into
        // the matching moment of the new morph, and the clock starts there instead of at 0.
        const double t0 = morph_->time(*progress);
        morph_->carry = carried;
        morph_->carryFrom = t0;
        start = t0;
    }
    morphElapsed_ = start;
    // The first frame is applied now, before the ticker's first call, so the panes are not painted
    // once in their resting state.
    morph_->apply(start);
    std::weak_ptr<bool> alive = alive_;
    morphTicker_.run([this, alive, start](double elapsed) {
        if (!alive.lock() || !morph_) return false;
        morphElapsed_ = start + elapsed;
        double end = morph_->duration();
        // The carried fades need their 0.12 seconds even if the motion is over sooner: with a
        // duration of 0.30 and a start at 0.25, the ticker runs on to 0.37.
        if (morph_->carry) end = std::max(end, morph_->carryFrom + 0.12);
        if (morphElapsed_ < end) {
            morph_->apply(morphElapsed_);
            return true;
        }
        // Stopping the ticker from inside its own frame is left to the return value.
        Dispatch::Queue::main().async([this, alive] {
            if (alive.lock()) morphDidFinish();
        });
        return false;
    });
}

// ---- page actions

void ModulesPaneViewController::restoreDefaults() {
    if (!openModule_) return;
    // A copy, because buildModulePage assigns to openModule_ and should not be given a reference
    // into it.
    const QuillModule module = *openModule_;
    module.resetValues(*defaults_);
    const int scroll = pagePane_->scrollView()->verticalScrollBar()->value();
    buildModulePage(module);
    showModulePage(false);
    pagePane_->updateScrolling();
    QScrollBar* bar = pagePane_->scrollView()->verticalScrollBar();
    // Building the page scrolled it to the top. The old position is put back once the new range is
    // known, and limited to it, since the page is shorter when the Restore Defaults row is gone.
    bar->setValue(std::clamp(scroll, bar->minimum(), bar->maximum()));
    announce(localized("Defaults restored"));
}

// Takes back one layer at a time: the introduction, then the open page, then the search text.
// False means there was nothing to take back, with the catalog showing and the search empty.
bool ModulesPaneViewController::cancelOperation() {
    if (intro_) {
        // Skipping ends the introduction's motion and runs its finish once.
        intro_->skip();
        return true;
    }
    // The page is already on its way out and no module counts as open any more. Without this line
    // Escape would fall through and clear the search.
    if (morph_ && morph_->direction == ModuleMorph::Direction::back) return true;
    if (!openModule_) {
        if (searchField_->stringValue().isEmpty()) return false;
        searchField_->clear();
        return true;
    }
    returnToCatalog();
    return true;
}

void ModulesPaneViewController::announce(const std::string& text) {
    // Recorded even when there is no window to announce through, so the list holds every text in
    // order.
    announced_.push_back(text);
    if (paneView_ && paneView_->window() && paneView_->window() != paneView_.data()) QuillAX::announce(paneView_->window(), qs(text), 90);
}
