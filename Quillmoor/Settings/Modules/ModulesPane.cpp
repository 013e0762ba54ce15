// Before any Qt header: Qt's `slots` keyword macro would break InlineSentence::slots().
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Settings/Modules/ModulesPane.h"

#include <algorithm>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollBar>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/MakeYourOwn.h"
#include "Quillmoor/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Shared/Localized.h"
#include "Quillmoor/UserModules/CustomModuleRegistry.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillSearchField.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The custom-module registry's catalog may already carry a maker entry. One is appended only when
// none has that role, so the grid always has a maker card and never gains a second through this
// function.
ModuleCatalog sharedCatalogWithMaker() {
    ModuleCatalog catalog = CustomModuleRegistry::shared().catalogWithCustomGroup();
    const bool hasMaker = std::any_of(catalog.modules.begin(), catalog.modules.end(),
                                      [](const QuillModule& m) { return m.role == QuillModule::Role::maker; });
    if (!hasMaker) catalog.modules.push_back(QuillModule::makeYourOwn());
    return catalog;
}


const PixelGlyph& backChevron() {
    static const PixelGlyph glyph({"..ll", ".ll.", "ll..", ".ll.", "..ll"});
    return glyph;
}

// A plain view stacking its children, each at the full width.
class Column : public QuillView {
public:
    // Reparenting makes the column the Qt owner of its children, so the raw pointers in children_
    // stay good as long as nobody deletes a child on its own. The fixed vertical policy with
    // height-for-width tells an enclosing layout to ask heightForWidth() for the height and not to
    // stretch the column.
    explicit Column(std::vector<QWidget*> children, double spacing = 0) : children_(std::move(children)), spacing_(spacing) {
        for (auto* c : children_) c->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Adds up the heights of the children that aren't hidden, plus one gap between neighbours.
    // With spacing 9 and shown heights of 20 and 30.5, that is 59.5, returned as 60. layout() has
    // to skip and measure children in the same way, or the last child would be cut off or leave a
    // blank strip.
    int heightForWidth(int width) const override {
        double h = 0;
        int shown = 0;
        for (auto* c : children_) {
            // isHidden() is used because isVisible() is also false while a parent isn't on screen,
            // which would measure the column as empty before it is first shown.
            if (c->isHidden()) continue;
            h += c->hasHeightForWidth() ? c->heightForWidth(width) : settingsNaturalSize(c).height();
            ++shown;
        }
        // With every child hidden, shown - 1 would be -1 and take a gap off the height; the max
        // keeps an empty column at 0.
        return static_cast<int>(std::ceil(h + std::max(0, shown - 1) * spacing_));
    }
    // Before the first resize the width can be 0, at which wrapped text can't be measured
    // sensibly, so 500 serves as a provisional width.
    QSize sizeHint() const override { return QSize(width() > 0 ? width() : 500, heightForWidth(width() > 0 ? width() : 500)); }

protected:
    void layout() override {
        double y = 0;
        for (auto* c : children_) {
            if (c->isHidden()) continue;
            const QSizeF natural = settingsNaturalSize(c);
            const double h = c->hasHeightForWidth() ? c->heightForWidth(width()) : natural.height();
            // Controls keep their natural width at the leading edge.
            const double w = isSettingsControl(c) ? std::min<double>(natural.width(), width()) : width();
            // y stays fractional and only the placed position is rounded, so rounding errors don't
            // add up from child to child. Sizes round up so that text isn't clipped: a child at y
            // 20.5 with height 16.2 lands at 21 and gets 17.
            c->setGeometry(0, static_cast<int>(std::lround(y)), static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
            y += h + spacing_;
        }
    }

private:
    std::vector<QWidget*> children_;
    double spacing_;
};

// The catalog's title row: the title on the left, the search on the right.
class CatalogHeader : public QuillView {
public:
    // The search field is created by the caller, but setParent hands it to this header, which then
    // owns it along with the title.
    CatalogHeader(const std::string& title, QuillSearchField* search) : search_(search) {
        title_ = QuillSheenLabel::verbatim(qs(localized(title)), Quill::TextStyle::display, Quill::TextAlignment::natural);
        title_->setRestsSolid(true);
        title_->setParent(this);
        search_->setParent(this);
        setFixedHeight(33);
    }
    QuillSheenLabel* titleLabel() const { return title_; }

protected:
    // The search field takes its natural width at the right edge first, and the title gets what is
    // left, less a 12 point gap. In a header 500 wide with a search field of 180, the field starts
    // at 320 and the title is at most 308 wide. A longer title is narrowed instead of running
    // under the field.
    void layout() override {
        const QSizeF s = settingsNaturalSize(search_);
        search_->setGeometry(width() - static_cast<int>(s.width()), 3, static_cast<int>(s.width()), static_cast<int>(s.height()));
        const QSizeF t = settingsNaturalSize(title_);
        title_->setGeometry(0, 0, std::min(static_cast<int>(std::ceil(t.width())), width() - static_cast<int>(s.width()) - 12), 33);
    }

private:
    QuillSheenLabel* title_;
    QuillSearchField* search_;
};

}  // namespace

// A catalog passed in is used as it stands, without the maker entry being added; fixedCatalog_
// records that this was the case. Without one, the shared catalog is copied into catalog_.
ModulesPaneController::ModulesPaneController(std::optional<ModuleCatalog> catalog, std::shared_ptr<Preferences::Defaults> defaults)
    : catalog_(catalog ? *catalog : sharedCatalogWithMaker()), fixedCatalog_(catalog.has_value()), defaults_(std::move(defaults)) {}

// Switches still waiting for their delayed save are written here, or closing the pane soon after a
// click would lose them. The flag is cleared first because savePendingSwitches() reads it and then
// leaves the views alone, which may already be gone. The didTurnOn hooks still run. Delayed
// callbacks hold weak pointers to alive_ and do nothing once it is released.
ModulesPaneController::~ModulesPaneController() {
    *alive_ = false;
    savePendingSwitches();
}

// A switch not saved yet wins over the stored value, so cards, header and counts show the user's
// choice during the save delay. The maker is never on, as it has no setting of its own to read
// here.
bool ModulesPaneController::isOn(const QuillModule& module) const {
    if (auto it = pendingSwitches_.find(module.id); it != pendingSwitches_.end()) return it->second;
    if (module.role == QuillModule::Role::maker) return false;
    return defaults_->boolForKey(module.enabledKey);
}

// An access need turns the state into needsAccess only for a module that is on. For one that is
// off the state stays off, but the need is still handed back so the caller can pass it to
// setState(). The need pointer may be null when only the state matters.
ModuleDisplayState ModulesPaneController::displayState(const QuillModule& module, std::optional<ModuleAccessNeed>* need) const {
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

// Ids come in catalog order, and a module without an isAvailable function counts as available.
// refreshPreferences() compares this list with listedIDs_, so a change of order counts as a change
// too.
std::vector<std::string> ModulesPaneController::availableModuleIDs() const {
    std::vector<std::string> ids;
    for (const auto& m : catalog_.modules) {
        if (!m.isAvailable || m.isAvailable()) ids.push_back(m.id);
    }
    return ids;
}

// Builds the catalog and the module page once, as two views lying over each other in one root;
// only one of them is shown at a time. The page starts empty and hidden, and buildModulePage()
// fills it when a module is opened.
QWidget* ModulesPaneController::loadView() {
    std::weak_ptr<bool> alive = alive_;
    // Wraps a body so it runs only while the controller lives. The weak pointer expires with
    // alive_, so a callback that arrives later drops out before touching this. The body gets the
    // controller as its first argument, followed by whatever the control passes.
    auto guarded = [this, alive](auto body) {
        return [this, alive, body](auto&&... args) {
            if (alive.lock()) body(this, args...);
        };
    };

    searchField_ = new QuillSearchField(qs(localized("Search modules")));
    searchField_->onChange = guarded([](ModulesPaneController* self, const QString&) { self->reloadCatalog(true); });
    auto* header = new CatalogHeader("Modules", searchField_);

    // The control starts without segments because their titles carry a count; refreshStates() at
    // the end of this method fills them in. Index 0 is the full list and index 1 the modules that
    // are on.
    segment_ = new QuillSegmentedControl({}, 0);
    segment_->action = guarded([](ModulesPaneController* self) { self->setFilterOn(self->segment_->selectedIndex() == 1); });

    grid_ = new ModuleGridPlaceholder;
    emptyHeadline_ = Quill::labelVerbatim("", Quill::TextStyle::headline, std::nullopt, Quill::TextAlignment::center, true);
    emptyDetail_ = Quill::labelVerbatim("", Quill::TextStyle::secondary, std::nullopt, Quill::TextAlignment::center, true);
    emptyButton_ = new QuillButton(localized("Show All"), QuillButton::Style::quiet, QuillButton::Size::regular,
                                   guarded([](ModulesPaneController* self) { self->emptyAction(); }));
    emptyState_ = new Column({emptyHeadline_, emptyDetail_, emptyButton_}, 9);
    emptyState_->hide();

    paneView_ = new SettingsPaneView({header, segment_, grid_, emptyState_});
    paneView_->setObjectName("modulesCatalog");
    pagePane_ = new SettingsPaneView;
    pagePane_->setObjectName("modulePage");
    pagePane_->hide();

    auto* root = new QuillView;
    root->setObjectName("modulesPane");
    paneView_->setParent(root);
    pagePane_->setParent(root);
    // Keeps both views at the root's size, the hidden one included, so switching between catalog
    // and page needs no fresh geometry. It returns false so that the root still handles the resize
    // itself, and the QPointers cover a view that is destroyed before the filter.
    struct Fill : QObject {
        QPointer<QWidget> a, b;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                const QRect r = static_cast<QWidget*>(watched)->rect();
                if (a) a->setGeometry(r);
                if (b) b->setGeometry(r);
            }
            return false;
        }
    };
    auto* fill = new Fill;
    fill->a = paneView_;
    fill->b = pagePane_;
    fill->setParent(root);
    root->installEventFilter(fill);
    root_ = root;

    // A change of a setting shows on the open page.
    defaultsObserver_ = defaults_->addObserver(Dispatch::Queue::main(), guarded([](ModulesPaneController* self) {
        // The cast gives null when no page is open or when the module shows a plain widget in
        // place of a sentence view, and then only the Restore Defaults button is refreshed.
        if (auto* sentenceView = qobject_cast<InlineSentenceView*>(self->moduleSentence_.data())) {
            if (sentenceView->sentence() && sentenceView->sentence()->reload) sentenceView->sentence()->reload();
        }
        self->refreshRestoreDefaults();
    }));
    // The catalog comes first because it creates the cards; refreshStates() then brings states,
    // segment titles and the on count up to date.
    reloadCatalog(false);
    refreshStates(std::nullopt);
    return root;
}

// When the same modules are available, updating the states in place is enough and the grid isn't
// rebuilt. The On filter is left out of that shortcut because its list depends on the switches: a
// module turned on elsewhere has to appear even though the available ids are the same.
void ModulesPaneController::refreshPreferences() {
    if (!isViewLoaded()) return;
    if (filter_.kind != ModuleFilter::Kind::on && availableModuleIDs() == listedIDs_) {
        refreshStates(std::nullopt);
        return;
    }
    reloadCatalog(false);
    refreshStates(std::nullopt);
}

// Cards are made once per module id and reused whenever a search or filter lists the module again.
// A card that was destroyed leaves a null entry and is built anew.
ModuleCardPlaceholder* ModulesPaneController::card(const QuillModule& module) {
    if (auto it = cardsByID_.find(module.id); it != cardsByID_.end() && it->second) return it->second;
    auto* c = new ModuleCardPlaceholder(module);
    std::optional<ModuleAccessNeed> need;
    c->setState(displayState(module, &need), need, false);
    std::weak_ptr<bool> alive = alive_;
    // The callbacks keep their own copy of the module, since the reference passed in may point
    // into a list that is gone by the time of a click, such as the matches in reloadCatalog().
    const QuillModule copy = module;
    c->onOpen = [this, alive, copy] {
        if (alive.lock()) open(copy);
    };
    c->onToggle = [this, alive, copy](bool on) {
        if (alive.lock()) moduleSwitched(copy, on);
    };
    cardsByID_[module.id] = c;
    return c;
}

// Works out which modules to list and hands their cards to the grid. Unsaved switches go into the
// match along with the stored values, so the On filter agrees with what the cards show. Either the
// grid or the empty state is visible afterwards, never both.
void ModulesPaneController::reloadCatalog(bool) {
    if (!isViewLoaded()) return;
    listedIDs_ = availableModuleIDs();
    const std::string query = searchField_->stringValue().trimmed().toStdString();
    const auto matched = ModuleCatalog::matching(catalog_.groups, catalog_.modules, query, filter_, *defaults_, pendingSwitches_);
    std::vector<ModuleGridPlaceholder::Section> sections;
    // Group headings appear only for the full list. A search or the On filter gives one flat
    // section, so searching for "sound" lists all hits together even when they belong to different
    // groups.
    const bool grouped = query.empty() && filter_.kind != ModuleFilter::Kind::on;
    if (grouped) {
        for (const auto& group : catalog_.groups) {
            ModuleGridPlaceholder::Section s{group, {}};
            for (const auto& m : matched) {
                if (m.group == group.id) s.cards.push_back(card(m));
            }
            // A group with no listed modules is dropped, so no heading stands over an empty space.
            if (!s.cards.empty()) sections.push_back(std::move(s));
        }
    } else if (!matched.empty()) {
        // The grid is told the list is flat, so the group here only fills the field; an empty one
        // will do when the catalog has no groups.
        ModuleGridPlaceholder::Section s{catalog_.groups.empty() ? ModuleGroup{} : catalog_.groups.front(), {}};
        for (const auto& m : matched) s.cards.push_back(card(m));
        sections.push_back(std::move(s));
    }
    grid_->update(sections, !grouped);
    grid_->setVisible(!sections.empty());
    emptyState_->setVisible(sections.empty());
    const int n = static_cast<int>(matched.size());
    // The count is shown only for a search with hits: one hit reads "1 module" and three read "3
    // modules". Without a query, or without hits, the text is removed so an old count doesn't
    // linger.
    if (!query.empty() && n > 0) searchField_->setResultText(qs(n == 1 ? localized("1 module") : localizedFormat("%d modules", {n})));
    else searchField_->setResultText(std::nullopt);
    if (sections.empty()) {
        // The wording and the button title follow the query, and emptyAction() makes the same
        // choice when the button is clicked. Change the two together, or the button will do
        // something other than its title says.
        if (query.empty()) {
            emptyHeadline_->setText(qs(localized("No modules are on yet.")));
            emptyDetail_->setText(qs(localized("Turn one on from its card in All.")));
            emptyButton_->setTitle(qs(localized("Show All")));
        } else {
            emptyHeadline_->setText(qs(localizedFormat("No modules match \u201c%@\u201d.", {query})));
            emptyDetail_->setText(qs(localized("Try a word like battery, sound or agents.")));
            emptyButton_->setTitle(qs(localized("Clear Search")));
        }
        // The new title may have another width, so the button has to drop its measured size before
        // the column asks for it again.
        emptyButton_->invalidateIntrinsicContentSize();
        emptyState_->updateGeometry();
    }
    paneView_->document()->updateGeometry();
    paneView_->updateScrolling();
}

// With a search typed in, the button reads Clear Search and leaves the filter as it is. Otherwise
// it reads Show All and goes back to the full list.
void ModulesPaneController::emptyAction() {
    if (!searchField_->stringValue().trimmed().isEmpty()) {
        searchField_->clear();
        return;
    }
    filter_ = ModuleFilter::all();
    if (segment_->selectedIndex() != 0) segment_->select(0, true);
    reloadCatalog(true);
}

// When the call comes from the segment itself, its index already matches and isn't selected again.
// Before the view is loaded only filter_ is kept; refreshStates() moves the segment to it later.
void ModulesPaneController::setFilterOn(bool on) {
    filter_ = on ? ModuleFilter::on() : ModuleFilter::all();
    if (segment_ && segment_->selectedIndex() != (on ? 1 : 0)) segment_->select(on ? 1 : 0, true);
    reloadCatalog(true);
}

// Brings cards, the open page's header and the segment titles in line with displayState(). Pass
// the id of a module the user just switched to have its state set again even if it looks
// unchanged, and animated; nullopt updates quietly and touches only what differs.
void ModulesPaneController::refreshStates(const std::optional<std::string>& changedID) {
    if (!isViewLoaded()) return;
    const auto listed = grid_->cards();
    for (auto& [id, c] : cardsByID_) {
        if (!c) continue;
        std::optional<ModuleAccessNeed> need;
        const auto state = displayState(c->module(), &need);
        const bool changed = changedID && *changedID == id;
        if (state == c->state() && !changed) continue;
        // cardsByID_ also holds cards that the current search or filter leaves out. Those take the
        // new state without animation, as nobody sees them.
        c->setState(state, need, changed && std::find(listed.begin(), listed.end(), c.data()) != listed.end());
    }
    if (openModule_ && headerPlate_) {
        std::optional<ModuleAccessNeed> need;
        const auto state = displayState(*openModule_, &need);
        const bool changed = changedID && *changedID == openModule_->id;
        if (state != headerPlate_->state() || changed) headerPlate_->setState(state, need, changed);
    }
    // The count covers the whole catalog and not just the listed cards, so a search doesn't change
    // it. Modules that aren't available are left out even if their setting is on.
    int onCount = 0;
    for (const auto& m : catalog_.modules) {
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
    // filter_ decides which segment is selected, so the selection is checked against it after the
    // segments are replaced.
    const int wanted = filter_.kind == ModuleFilter::Kind::on ? 1 : 0;
    if (segment_->selectedIndex() != wanted) segment_->select(wanted, false);
    grid_->setNeedsLayout();
}

// Handles a click on a switch, from a card or from the page header. Turning on may first lead
// through a walkthrough, in which case nothing is switched until walkthroughEnded() runs. Turning
// off takes effect at once.
void ModulesPaneController::moduleSwitched(const QuillModule& module, bool on) {
    if (module.role == QuillModule::Role::maker) return;
    if (on) {
        if (!module.canTurnOn) return;
        if (module.walkthroughOnEnable && !module.walkthrough.empty() &&
            !defaults_->boolForKey("moduleWalkthroughSeen." + module.id)) {
            refreshStates(std::nullopt);
            // Only one walkthrough is up at a time; replayWalkthrough() checks the same flag, and
            // walkthroughEnded() clears it. A presenter that never reports back would therefore
            // block later ones.
            if (walkthroughShowing_) return;
            walkthroughShowing_ = true;
            std::weak_ptr<bool> alive = alive_;
            presentWalkthrough(module, false, root_ ? root_->window() : nullptr, [this, alive, module](bool completed) {
                if (alive.lock()) walkthroughEnded(completed, module, false);
            });
            return;
        }
        setModule(module, true);
        announce(localizedFormat("%@, on", {module.localizedName()}));
        return;
    }
    setModule(module, false);
    announce(localizedFormat("%@, off", {module.localizedName()}));
    // A module turned off no longer belongs in the On list, so the list is rebuilt to drop its
    // card.
    if (filter_.kind == ModuleFilter::Kind::on) reloadCatalog(true);
}

// A walkthrough that was broken off leaves no mark, so the next attempt to turn the module on
// shows it again. A finished one is recorded as seen, replays included. Replaying it for a module
// that was on stops there, while finishing a replay for one that was off goes on to turn it on.
void ModulesPaneController::walkthroughEnded(bool completed, const QuillModule& module, bool replayOfOnModule) {
    walkthroughShowing_ = false;
    if (!completed) {
        refreshStates(std::nullopt);
        return;
    }
    defaults_->set("moduleWalkthroughSeen." + module.id, true);
    if (replayOfOnModule) return;
    // A finished walkthrough turns the module on only where the switch could.
    if (module.role == QuillModule::Role::maker || !module.canTurnOn) {
        refreshStates(std::nullopt);
        return;
    }
    setModule(module, true);
    announce(localizedFormat("%@, on", {module.localizedName()}));
}

bool ModulesPaneController::windowVisible() const { return root_ && root_->window() && root_->window()->isVisible(); }

// Shows the new state at once but puts off writing the setting by saveDelay, so the work that
// follows a save doesn't disturb the switch's animation. With no visible window there is nothing
// to animate and the save happens right away, unless animatesOffscreen asks for the delay.
void ModulesPaneController::setModule(const QuillModule& module, bool on) {
    pendingSwitches_[module.id] = on;
    refreshStates(module.id);
    if (!windowVisible() && !animatesOffscreen) {
        savePendingSwitches();
        return;
    }
    // Each switch makes the earlier timers stale. Two clicks in quick succession take generations
    // 1 and 2: the first timer finds 2 and does nothing, and the second saves both changes
    // together.
    const int generation = ++saveGeneration_;
    std::weak_ptr<bool> alive = alive_;
    Dispatch::Queue::main().after(saveDelay, [this, alive, generation] {
        if (alive.lock() && generation == saveGeneration_) savePendingSwitches();
    });
    // Quitting within the delay would lose the change, so the pending switches are also saved on
    // the way out. One connection serves all later switches, and with root_ as its context it ends
    // when the root is destroyed.
    if (!terminateObserved_ && QCoreApplication::instance()) {
        terminateObserved_ = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, root_, [this, alive] {
            if (alive.lock()) savePendingSwitches();
        });
    }
}

// Writes the waiting switches, refreshes the views, then runs the didTurnOn hooks. It may be
// called at any time: raising the generation cancels timers still running, and an empty map
// returns early.
void ModulesPaneController::savePendingSwitches() {
    ++saveGeneration_;
    if (pendingSwitches_.empty()) return;
    // The map is emptied before anything is written, so code that reacts to a write and calls back
    // in here finds nothing left to save twice.
    const auto pending = std::move(pendingSwitches_);
    pendingSwitches_.clear();
    std::vector<QuillModule> turnedOn;
    for (const auto& [id, on] : pending) {
        auto it = std::find_if(catalog_.modules.begin(), catalog_.modules.end(), [&](const QuillModule& m) { return m.id == id; });
        if (it == catalog_.modules.end()) continue;
        // Switching on and off again within the delay ends at the stored value, so nothing is
        // written or logged and no hook runs.
        if (defaults_->boolForKey(it->enabledKey) == on) continue;
        defaults_->set(it->enabledKey, on);
        DiagnosticLog::log("settings: " + it->id + " switched " + (on ? "on" : "off"));
        if (on) turnedOn.push_back(*it);
    }
    if (*alive_) refreshStates(std::nullopt);
    // The hooks run last, when every setting is stored and the cards are up to date. They work on
    // copies of the modules, so a hook that leads to a change of the catalog doesn't upset this
    // loop.
    for (const auto& m : turnedOn) {
        if (m.didTurnOn) m.didTurnOn();
    }
}

// The maker and modules marked isPlus have no page: opening one puts the prompt for a new module
// on the clipboard, replacing what was there, and shows that on its card. Any other module gets
// its page built before it is shown, so a half-filled page never appears.
void ModulesPaneController::open(const QuillModule& module) {
    if (!isViewLoaded()) view();
    if (module.isPlus || module.role == QuillModule::Role::maker) {
        if (auto* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(qs(makerNewModulePrompt(makerKitPathText(CustomModuleRegistry::shared().kitDirectory()))));
        }
        defaults_->set("makeYourOwn.promptCopied", true);
        if (auto it = cardsByID_.find(module.id); it != cardsByID_.end() && it->second) it->second->showCopied();
        announce(localized("Prompt copied. Paste it into your agent."));
        return;
    }
    buildModulePage(module);
    announce(module.localizedName());
    showModulePage();
}

// Opens a page by id, loading the view first if need be. Only ordinary modules qualify; the
// maker's id leads to the catalog, so a call from elsewhere doesn't overwrite the clipboard with
// its prompt.
void ModulesPaneController::openModule(const std::string& moduleID) {
    if (!isViewLoaded()) view();
    auto it = std::find_if(catalog_.modules.begin(), catalog_.modules.end(), [&](const QuillModule& m) { return m.id == moduleID; });
    if (it == catalog_.modules.end() || it->role != QuillModule::Role::module) {
        // An id that names no module shows the catalog.
        if (openModule_) returnToCatalog();
        return;
    }
    open(*it);
}

// Only a devOnly module has this line. Its gate is named in the text, with "?" in its place when
// none is set.
std::optional<std::string> ModulesPaneController::gateLineText(const QuillModule& module) const {
    if (module.release != ModuleRelease::devOnly) return std::nullopt;
    return localizedFormat("Physical test pending: %@", {module.gate.value_or("?")});
}

// Builds the page's rows from scratch for one module and scrolls to the top. restoreDefaults()
// uses it again for the page already open, so members for optional rows are set to null first and
// don't keep pointing at the previous page's widgets.
void ModulesPaneController::buildModulePage(const QuillModule& module) {
    openModule_ = module;
    std::weak_ptr<bool> alive = alive_;
    pagePane_->passesHits = false;

    auto* back = new QuillButton(localized("All Modules"), QuillButton::Style::link, QuillButton::Size::regular, [this, alive] {
        if (alive.lock()) returnToCatalog();
    });
    back->setLeadingGlyph(backChevron());
    std::vector<QWidget*> backItems{back};
    walkthroughButton_ = nullptr;
    if (!module.walkthrough.empty()) {
        walkthroughButton_ = new QuillButton(localized("Show Walkthrough"), QuillButton::Style::link, QuillButton::Size::regular, [this, alive] {
            if (alive.lock()) replayWalkthrough();
        });
        walkthroughButton_->setAccessibleName(qs(localized("Show Walkthrough")));
        backItems.push_back(walkthroughButton_);
    }
    auto* backRow = new QuillView;
    for (auto* w : backItems) w->setParent(backRow);
    backRow->setFixedHeight(18);
    // Centres both links vertically in the row, the back link at the left edge and the walkthrough
    // link at the right. help is null for a module without a walkthrough, and the right side then
    // stays empty.
    struct Place : QObject {
        QPointer<QWidget> back, help;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                auto* row = static_cast<QWidget*>(watched);
                if (back) {
                    const QSizeF s = settingsNaturalSize(back);
                    back->setGeometry(0, (row->height() - static_cast<int>(s.height())) / 2, static_cast<int>(s.width()), static_cast<int>(s.height()));
                }
                if (help) {
                    const QSizeF s = settingsNaturalSize(help);
                    help->setGeometry(row->width() - static_cast<int>(s.width()), (row->height() - static_cast<int>(s.height())) / 2,
                                      static_cast<int>(s.width()), static_cast<int>(s.height()));
                }
            }
            return false;
        }
    };
    auto* place = new Place;
    place->back = back;
    place->help = walkthroughButton_;
    place->setParent(backRow);
    backRow->installEventFilter(place);

    headerPlate_ = new ModuleHeaderPlaceholder(module);
    std::optional<ModuleAccessNeed> need;
    headerPlate_->setState(displayState(module, &need), need, false);
    headerPlate_->onToggle = [this, alive, module](bool on) {
        if (alive.lock()) moduleSwitched(module, on);
    };

    moduleSentence_ = makeSentenceView(module, defaults_);
    if (auto* sentenceView = qobject_cast<InlineSentenceView*>(moduleSentence_.data())) sentenceView->coachHost = pagePane_.data();
    std::vector<QWidget*> rows{backRow, headerPlate_, moduleSentence_};
    // The keys are row indices: 0 for the back row, 1 for the header, 2 for the sentence.
    std::map<std::size_t, double> spacing{{0, 18}, {1, 24}, {2, 12}};
    gateLine_ = nullptr;
    if (auto gate = gateLineText(module)) {
        gateLine_ = Quill::labelVerbatim(qs(*gate), Quill::TextStyle::secondary, Quill::Color::light, Quill::TextAlignment::natural, true);
        gateLine_->setObjectName("module-gate-line");
        // This has to come before the push_back, while rows.size() is still the index the gate
        // line is about to take, which is 3.
        spacing[rows.size()] = 12;
        rows.push_back(gateLine_);
    }
    restoreDefaultsButton_ = nullptr;
    if (!module.values.empty()) {
        restoreDefaultsButton_ = new QuillButton(localized("Restore Defaults"), QuillButton::Style::link, QuillButton::Size::regular, [this, alive] {
            if (alive.lock()) restoreDefaults();
        });
        restoreDefaultsButton_->setObjectName("module-restore-defaults");
        rows.push_back(new Column({restoreDefaultsButton_}));
    }
    pagePane_->setSections(rows, spacing);
    refreshRestoreDefaults();
    pagePane_->scrollView()->verticalScrollBar()->setValue(0);
}

// Shows the button only while some value differs from its default. The Column around it is its
// parent and is hidden with it, so the row doesn't remain as an empty one. The defaults observer
// calls this on every change, also with no page open, hence the early return.
void ModulesPaneController::refreshRestoreDefaults() {
    if (!restoreDefaultsButton_ || !openModule_) return;
    const bool show = openModule_->hasNonDefaultValues(*defaults_);
    restoreDefaultsButton_->setVisible(show);
    if (auto* holder = restoreDefaultsButton_->parentWidget()) {
        holder->setVisible(show);
        holder->updateGeometry();
    }
}

void ModulesPaneController::showModulePage() {
    paneView_->hide();
    pagePane_->show();
    pagePane_->raise();
}

// Clearing openModule_ and the row pointers makes refreshStates() and refreshRestoreDefaults()
// skip the page from here on. The catalog view was only hidden, so it comes back as it was left,
// apart from what returnToCatalog() refreshed.
void ModulesPaneController::closeModulePage() {
    openModule_.reset();
    pagePane_->hide();
    pagePane_->setSections({});
    headerPlate_ = nullptr;
    walkthroughButton_ = nullptr;
    restoreDefaultsButton_ = nullptr;
    moduleSentence_ = nullptr;
    gateLine_ = nullptr;
    paneView_->show();
}

// The catalog is brought up to date while still hidden, so it doesn't change before the user's
// eyes. This also catches switches made from the page, which can alter the On list.
void ModulesPaneController::returnToCatalog() {
    if (!openModule_) return;
    reloadCatalog(false);
    refreshStates(std::nullopt);
    announce(localized("Modules"));
    closeModulePage();
}

void ModulesPaneController::restoreDefaults() {
    if (!openModule_) return;
    // A copy is needed because buildModulePage() assigns to openModule_ while still reading its
    // argument.
    const QuillModule module = *openModule_;
    module.resetValues(*defaults_);
    // Rebuilding scrolls to the top, so the position is read beforehand and put back afterwards to
    // keep the user's place.
    const int scroll = pagePane_->scrollView()->verticalScrollBar()->value();
    buildModulePage(module);
    pagePane_->scrollView()->verticalScrollBar()->setValue(scroll);
    pagePane_->updateScrolling();
    announce(localized("Defaults restored"));
}

void ModulesPaneController::replayWalkthrough() {
    if (!openModule_ || walkthroughShowing_) return;
    const QuillModule module = *openModule_;
    // Whether the module was on is noted before the walkthrough starts and goes to both the
    // presenter and walkthroughEnded(), so a switch made in the meantime doesn't change how the
    // replay ends.
    const bool wasOn = isOn(module);
    walkthroughShowing_ = true;
    std::weak_ptr<bool> alive = alive_;
    presentWalkthrough(module, wasOn, root_ ? root_->window() : nullptr, [this, alive, module, wasOn](bool completed) {
        if (alive.lock()) walkthroughEnded(completed, module, wasOn);
    });
}

// Steps back one level at a time: an open page closes first and leaves the search text alone, and
// only in the catalog is the search cleared.
void ModulesPaneController::cancelOperation() {
    if (!openModule_) {
        if (!searchField_->stringValue().isEmpty()) searchField_->clear();
        return;
    }
    returnToCatalog();
}

// The text is recorded in announced_ even when there is no window to speak it through.
void ModulesPaneController::announce(const std::string& text) {
    announced_.push_back(text);
    if (root_ && root_->window()) QuillAX::announce(root_->window(), qs(text), 90);
}
