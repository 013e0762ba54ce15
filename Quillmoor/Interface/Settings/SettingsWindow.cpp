/*
 * Builds the Settings window: a sidebar on the left, one pane at a time beside it, and a fade
 * along the top that appears once the pane is scrolled. A choice in the sidebar goes to the tab
 * controller's select, which builds the pane's view on first use, stores the choice, swaps the
 * views and, when asked, cross-fades them through per-view layers that a ticker copies onto the
 * widgets. The window controller owns the tab controller and the native window; a watcher on that
 * window turns its events into frame saves, hiding on close and Escape steps. Saved frames go
 * through a text record whose y counts from the bottom of the screen. On opening, the window is
 * placed and the pane refreshed before it is shown, and the frame is saved afterwards.
 */
#include "Quillmoor/Interface/Settings/SettingsWindow.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "Platform/Workspace/AppActivation.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "Quillmoor/Interface/Settings/About/AboutPane.h"
#include "Quillmoor/Interface/Settings/General/GeneralPane.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Controls/SidebarTabsView.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Also the left edge of the pane column and the fade. At the root's minimum width of 672 it leaves
// 672 - 180 = 492 for the pane, which is SettingsPaneView::minimumWidth.
constexpr double sidebarWidth = 180;
constexpr double sidebarTopInset = 45;

// From one value to another after a delay, showing the start value during
// the delay (it fills backwards).
class DelayedAnimation final : public QuillAnimation {
public:
    DelayedAnimation(std::string keyPath, double from, double to, double delay, double length, QuillCurve curve)
        : QuillAnimation(std::move(keyPath)), from_(from), to_(to), delay_(delay), length_(length), curve_(curve) {}
    // Counts the delay as part of the length, so a 0.2 s move after 0.08 s lasts 0.28 s in all.
    double duration() const override { return delay_ + length_; }
    double valueAt(double elapsed, double) const override {
        // Also covers a zero delay at elapsed 0. With a delay of 0.08 and a length of 0.2, elapsed
        // 0.18 gives the curve (0.18 - 0.08) / 0.2 = 0.5.
        if (elapsed <= delay_) return from_;
        return Quill::lerp(from_, to_, curve_.value((elapsed - delay_) / length_));
    }

private:
    double from_, to_, delay_, length_;
    QuillCurve curve_;
};

// Shared by the incoming pane's opacity and slide, so both move in step.
const QuillCurve& paneInCurve() {
    static const QuillCurve c(0.2, 0.6, 0.2, 1.0);
    return c;
}
const QuillCurve& paneOutCurve() {
    static const QuillCurve c(0.4, 0.0, 1.0, 1.0);
    return c;
}

}  // namespace

// ---- panes

QWidget* SettingsPaneController::view() {
    // Built on the first call and kept. The tab controller asks only for the pane being selected,
    // so a pane's view need not exist until it is chosen.
    if (!view_) view_ = loadView();
    return view_;
}

// These strings are both the sidebar's item ids and the stored selection. Changing one makes a
// previously stored choice unreadable, and loadView then falls back to the first pane.
const char* SettingsPane::rawValue(ID id) {
    switch (id) {
        case ID::modules: return "modules";
        case ID::general: return "general";
        case ID::about: return "about";
    }
    return "modules";
}

// The inverse of rawValue, by exact comparison. A new ID has to be added to this list as well, or
// its stored value is never recognised and its pane is not restored.
std::optional<SettingsPane::ID> SettingsPane::fromRaw(const std::string& raw) {
    for (ID id : {ID::modules, ID::general, ID::about}) {
        if (raw == rawValue(id)) return id;
    }
    return std::nullopt;
}

// Sixteen rows of sixteen characters, built once and handed out by reference, as are the two
// glyphs below.
const PixelGlyph& SettingsPane::modulesGlyph() {
    static const PixelGlyph glyph({"................", "................", "..bbbbb..lllll..", "..b...b..lllll..", "..b...b..lllll..",
                                   "..b...b..lllll..", "..bbbbb..lllll..", "................", "................", "..bbbbb..bbbbb..",
                                   "..b...b..b...b..", "..b...b..b...b..", "..b...b..b...b..", "..bbbbb..bbbbb..", "................",
                                   "................"});
    return glyph;
}

const PixelGlyph& SettingsPane::generalGlyph() {
    static const PixelGlyph glyph({"................", "................", "...ll...........", "bbbllbbbbbbbbbbb", "...ll...........",
                                   "................", "................", "..........ll....", "bbbbbbbbbbllbbbb", "..........ll....",
                                   "................", "................", "......ll........", "bbbbbbllbbbbbbbb", "......ll........",
                                   "................"});
    return glyph;
}

const PixelGlyph& SettingsPane::aboutGlyph() {
    static const PixelGlyph glyph({".....bbbbbb.....", "...bb......bb...", "..b....ll....b..", ".b.....ll.....b.", ".b............b.",
                                   "b.....lll......b", "b......ll......b", "b......ll......b", "b......ll......b", "b......ll......b",
                                   ".b.....ll.....b.", ".b....llll....b.", "..b..........b..", "...bb......bb...", ".....bbbbbb.....",
                                   "................"});
    return glyph;
}

// ---- top fade

SettingsTopFade::SettingsTopFade(double titlebarHeight, QWidget* parent) : QuillView(parent), titlebarHeight_(titlebarHeight) {
    setFixedHeight(static_cast<int>(height));
    // The fade receives mouse events itself; mousePressEvent then decides which clicks to keep and
    // which to pass below.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setWantsLayer(true);
    // Solid black down to two thirds of the height, clear at the bottom.
    QImage image(1, static_cast<int>(height) * 2, QImage::Format_ARGB32_Premultiplied);
    // The strip is one pixel wide with two rows per point of height, and the layer stretches it
    // over the whole width.
    for (int y = 0; y < image.height(); ++y) {
        // Sampled at the middle of the row, so f stays strictly between 0 and 1.
        const double f = (y + 0.5) / image.height();
        // The last third falls in a straight line: at f = 5/6 the alpha is 1 - (1/6) * 3 = 0.5.
        // The max stops rounding from taking it below zero.
        const double alpha = f <= 2.0 / 3.0 ? 1.0 : std::max(0.0, 1 - (f - 2.0 / 3.0) * 3);
        image.setPixelColor(0, y, QColor(0, 0, 0, static_cast<int>(std::lround(alpha * 255))));
    }
    gradient_ = std::make_shared<QuillLayer>();
    gradient_->contents = image;
    gradient_->smoothMagnification = true;
    // Starts invisible; from here on setShowsFade is what changes the opacity.
    gradient_->setOpacity(0);
    layer()->addSublayer(gradient_);
}

SettingsTopFade::~SettingsTopFade() { QObject::disconnect(scrollConnection_); }

void SettingsTopFade::layout() {
    QuillTransaction::begin();
    QuillTransaction::setDisableActions(true);
    gradient_->frame = bounds();
    layer()->frame = bounds();
    QuillTransaction::commit();
}

// Follows one scroll view at a time, so the earlier connection is dropped first. Null means a pane
// without scrolling, and hides the fade at once.
void SettingsTopFade::track(QAbstractScrollArea* scrollView) {
    QObject::disconnect(scrollConnection_);
    if (!scrollView) {
        if (showsFade_) setShowsFade(false, false);
        return;
    }
    QPointer<QAbstractScrollArea> weakScroll(scrollView);
    // The bar's value is a whole number, so the fade shows from 1 onwards and hides at 0.
    scrollConnection_ = QObject::connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, weakScroll](int value) {
        if (weakScroll) setShowsFade(value > 0.5, true);
    });
    // Takes up the present position without animation, so a change of pane does not set off a fade
    // of its own.
    setShowsFade(scrollView->verticalScrollBar()->value() > 0.5, false);
}

// Called for every scroll step, so a request for the present state returns early and leaves a
// running fade alone.
void SettingsTopFade::setShowsFade(bool show, bool animated) {
    if (show == showsFade_) return;
    showsFade_ = show;
    // Read before the running animation is removed and the target set. A fade reversed halfway
    // then starts from the opacity on screen instead of jumping to an end.
    const double shown = gradient_->presentationOpacity();
    const double target = show ? 1 : 0;
    gradient_->removeAnimation("fade");
    // The layer takes its final opacity at once and the animation only plays over it, so with
    // reduced motion the change is immediate.
    gradient_->setOpacity(target);
    if (animated && !QuillAccessibility::shared().reduceMotion()) {
        gradient_->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", shown, target, 0.2, QuillCurve(0.2, 0.6, 0.2, 1.0)), "fade");
        animationsDidStart();
    }
    // Points below the title bar reach the pane while the fade is hidden.
    update();
}

// With the 28-point title bar that loadView passes in, a click at y = 27 is always taken, and one
// at y = 40 only while the fade shows.
bool SettingsTopFade::takesClick(QPointF point) const {
    if (!rect().contains(point.toPoint())) return false;
    return showsFade_ || point.y() < titlebarHeight_;
}

void SettingsTopFade::mousePressEvent(QMouseEvent* event) {
    // Below the title bar the hidden fade is not there for the pointer: the
    // whole click goes to the pane under it.
    if (!takesClick(event->position())) return passMouseBelow(event);
    // The title-bar band moves the window.
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

// ---- tab controller

SettingsTabViewController::SettingsTabViewController(std::weak_ptr<SettingsActions> actions, std::shared_ptr<Preferences::Defaults> defaults)
    : actions_(std::move(actions)), defaults_(std::move(defaults)) {}

SettingsTabViewController::~SettingsTabViewController() {
    *alive_ = false;
    // Stopped before the root is deleted, because its callback works on the pane views under that
    // root.
    paneTicker_.stop();
    // Takes the sidebar, the pane column, the fade and the placer with it, as they are its
    // children. The window controller detaches the root from its window beforehand, so that it is
    // deleted here.
    if (root_) delete root_.data();
}

QWidget* SettingsTabViewController::view() {
    if (!root_) loadView();
    return root_;
}

// Null until loadView has filled the list, so callers select a pane or ask for the view first.
std::shared_ptr<SettingsPaneController> SettingsTabViewController::pane(SettingsPane::ID id) const {
    for (const auto& p : panes_) {
        if (p.id == id) return p.viewController;
    }
    return nullptr;
}

// Creates the pane controllers, the sidebar, the column and the fade, then restores the stored
// pane. The order matters: select uses all of them.
void SettingsTabViewController::loadView() {
    auto* root = new QuillView;
    root->resize(852, 612);
    root->setMinimumSize(672, 516);
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Quill::Color::void_.toQColor());
    root->setPalette(palette);
    // Set before select is called below; select loads the view when there is no root, and would
    // otherwise come back in here.
    root_ = root;

    // Only the controllers are made here, the views come later. The order is the index that select
    // takes, and it also decides which way a pane slides.
    panes_ = {
        {SettingsPane::ID::modules, "Modules", SettingsPane::modulesGlyph(), std::make_shared<ModulesPaneViewController>(std::nullopt, defaults_)},
        {SettingsPane::ID::general, "General", SettingsPane::generalGlyph(), std::make_shared<GeneralPaneViewController>(actions_)},
        {SettingsPane::ID::about, "About", SettingsPane::aboutGlyph(), std::make_shared<AboutPaneViewController>(actions_)},
    };
    std::vector<QuillSidebarItem> top, app;
    // The modules entry stands in a group without a heading, all the others under "App".
    for (const auto& p : panes_) {
        QuillSidebarItem item{SettingsPane::rawValue(p.id), p.title, p.glyph};
        (p.id == SettingsPane::ID::modules ? top : app).push_back(item);
    }
    sidebar_ = new QuillSidebarTabs({{std::nullopt, top}, {std::string("App"), app}}, root);
    sidebar_->setTopInset(sidebarTopInset);
    sidebar_->setAccessibleName(qs(localized("Quillmoor Settings")));
    // The sidebar reports a raw id, which is turned back into an index. This is the route that
    // asks for animation, and with it the header sweep and the announcement.
    sidebar_->onSelect = [this](const std::string& id) {
        for (std::size_t i = 0; i < panes_.size(); ++i) {
            if (id == SettingsPane::rawValue(panes_[i].id)) select(static_cast<int>(i), true);
        }
    };
    paneColumn_ = new QWidget(root);
    topFade_ = new SettingsTopFade(28, root);

    // The sidebar on the left, the pane column filling the rest, the fade on top of it.
    struct Placer : QObject {
        SettingsTabViewController* owner;
        explicit Placer(SettingsTabViewController* o) : owner(o) {}
        // Places everything by hand on each resize or show. For a root of 852 by 612 the sidebar
        // takes x 0 to 180 and the column starts at 180 with a width of 672.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                auto* r = static_cast<QWidget*>(watched);
                const int w = r->width(), h = r->height();
                if (owner->sidebar_) owner->sidebar_->setGeometry(0, 0, static_cast<int>(sidebarWidth), h);
                if (owner->paneColumn_) {
                    owner->paneColumn_->setGeometry(static_cast<int>(sidebarWidth), 0, w - static_cast<int>(sidebarWidth), h);
                    // The pane view sits in the column without a layout, so it has to be resized
                    // along with it.
                    if (owner->currentPaneView_) owner->currentPaneView_->setGeometry(owner->paneColumn_->rect());
                }
                if (owner->topFade_) {
                    owner->topFade_->setGeometry(static_cast<int>(sidebarWidth), 0, w - static_cast<int>(sidebarWidth),
                                                 static_cast<int>(SettingsTopFade::height));
                    owner->topFade_->raise();
                }
            }
            // Only watches: the root still handles the event itself.
            return false;
        }
    };
    // Owned by the root view, so it goes with it.
    auto* placer = new Placer(this);
    placer->setParent(root);
    root->installEventFilter(placer);

    // With nothing stored, or a value fromRaw does not know, the index stays 0 and the modules
    // pane opens.
    std::optional<SettingsPane::ID> stored;
    if (auto raw = defaults_->stringForKey(AppSettings::settingsSelectedTabKey.name)) stored = SettingsPane::fromRaw(*raw);
    int index = 0;
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (stored && panes_[i].id == *stored) index = static_cast<int>(i);
    }
    // What is restored is not written back: only a choice is stored.
    restoringSelection_ = true;
    select(index, false);
    restoringSelection_ = false;
    // The root got its size before the filter was installed, so a resize is sent by hand to place
    // the sidebar, the column and the fade now.
    QResizeEvent resize(root->size(), root->size());
    QCoreApplication::sendEvent(root, &resize);
}

// The general title stands in while no pane is selected.
std::string SettingsTabViewController::selectedTitle() const {
    if (selectedIndex_ >= 0 && static_cast<std::size_t>(selectedIndex_) < panes_.size()) return localized(panes_[static_cast<std::size_t>(selectedIndex_)].title);
    return localized("Quillmoor Settings");
}

// The map is keyed by address, and an address can be reused after a view is destroyed. The
// QPointer kept beside the layer is null by then, so a new view at the same address gets a fresh
// layer instead of the old one's state.
std::shared_ptr<QuillLayer> SettingsTabViewController::paneLayer(QWidget* paneView) {
    auto& entry = paneLayers_[paneView];
    if (!entry.second || entry.first != paneView) entry = {QPointer<QWidget>(paneView), std::make_shared<QuillLayer>()};
    return entry.second;
}

bool SettingsTabViewController::isFadingOut(QWidget* paneView) const { return fadingOut_.count(paneView) > 0; }

// The pane views' layers hold the animations; each frame shows their
// opacity and slide on the views themselves.
bool SettingsTabViewController::applyPaneLayers() {
    bool animating = false;
    // Advances by hand because entries of destroyed views are erased on the way.
    for (auto it = paneLayers_.begin(); it != paneLayers_.end();) {
        QWidget* view = it->second.first;
        if (!view) {
            it = paneLayers_.erase(it);
            continue;
        }
        const auto& layer = it->second.second;
        ModuleGridView::setAlpha(view, layer->presentationOpacity());
        // The slide is in unflipped points: positive moves the view up.
        const double slide = layer->presentationValue("slide").value_or(0);
        // A slide of -6 puts the view 6 points below its place, and 0 puts it exactly on the
        // column. Views that are not in the column are not moved.
        if (paneColumn_ && view->parentWidget() == paneColumn_)
            view->setGeometry(paneColumn_->rect().translated(0, static_cast<int>(std::lround(-slide))));
        // The result keeps the ticker going: it runs on while at least one layer still animates.
        animating = animating || layer->isAnimating();
        ++it;
    }
    return animating;
}

// Puts a pane back to fully opaque with nothing running, so that it is not still transparent the
// next time it is shown. Its position is left alone; select sets that.
void SettingsTabViewController::settlePane(QWidget* paneView) {
    auto layer = paneLayer(paneView);
    layer->removeAllAnimations();
    layer->setOpacity(1);
    ModuleGridView::setAlpha(paneView, 1);
}

// Fades the old pane out and the new one in. The old view stays visible until the timer below
// hides it, so select must not hide it when it animates.
void SettingsTabViewController::transition(QWidget* old, QWidget* next, bool forward, double startOpacity) {
    const bool reduce = QuillAccessibility::shared().reduceMotion();
    auto oldLayer = paneLayer(old);
    // Read before the entry animations are removed, so a pane left while still fading in goes out
    // from the opacity it had reached.
    const double shown = oldLayer->presentationOpacity();
    oldLayer->removeAnimation("pane.in");
    oldLayer->removeAnimation("pane.slide");
    oldLayer->setOpacity(0);
    oldLayer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", shown, 0, reduce ? 0.15 : 0.12, paneOutCurve()), "pane.out");

    // Each fade-out gets its own number. If a pane is left with token 1, chosen again and left
    // with token 3, the first timer finds 3 and does nothing, so it cannot cut the later fade
    // short.
    const int token = ++fadeToken_;
    fadingOut_[old] = token;
    QPointer<QWidget> weakOld(old);
    std::weak_ptr<bool> alive = alive_;
    // Longer than what it waits for: 0.17 s against the 0.15 s fade with reduced motion, otherwise
    // 0.3 s against 0.12 s out and 0.08 + 0.2 = 0.28 s in.
    Dispatch::Queue::main().after(reduce ? 0.17 : 0.3, [this, alive, weakOld, token] {
        // Nothing is left to do when the controller or the view is gone, or when the pane has
        // become the current one again.
        if (!alive.lock() || !weakOld || weakOld == currentPaneView_) return;
        auto it = fadingOut_.find(weakOld.data());
        if (it == fadingOut_.end() || it->second != token) return;
        fadingOut_.erase(it);
        // Hidden before it is settled, since settling makes it opaque again and it would flash
        // over the new pane.
        weakOld->hide();
        settlePane(weakOld);
    });

    auto nextLayer = paneLayer(next);
    if (reduce) {
        // Reduced motion keeps a short fade but drops the delay and the slide.
        nextLayer->addAnimation(std::make_shared<DelayedAnimation>("opacity", startOpacity, 1, 0, 0.15, paneInCurve()), "pane.in");
    } else {
        // Starts at 0.08 s while the old pane fades until 0.12 s, so the two overlap for 0.04 s.
        // During the delay the pane keeps its start opacity.
        nextLayer->addAnimation(std::make_shared<DelayedAnimation>("opacity", startOpacity, 1, 0.08, 0.2, paneInCurve()), "pane.in");
        nextLayer->addAnimation(std::make_shared<DelayedAnimation>("slide", forward ? -6 : 6, 0, 0.08, 0.2, paneInCurve()), "pane.slide");
    }
    // Applies the starting values at once; the new view was just shown fully opaque and would
    // otherwise stay so until the first tick.
    applyPaneLayers();
    std::weak_ptr<bool> running = alive_;
    paneTicker_.run([this, running](double) { return running.lock() && applyPaneLayers(); });
}

// The single path for every change of pane. Choosing the current pane again refreshes only the
// sidebar and the title; nothing is stored, animated or announced.
void SettingsTabViewController::select(int index, bool animated) {
    if (!root_) loadView();
    if (index < 0 || static_cast<std::size_t>(index) >= panes_.size()) return;
    const auto& pane = panes_[static_cast<std::size_t>(index)];
    QWidget* next = pane.viewController->view();
    // The missing view counts as a change too, so the first selection goes through even if the
    // index is the same.
    const bool changed = index != selectedIndex_ || !currentPaneView_;
    const int previous = selectedIndex_;
    selectedIndex_ = index;
    if (sidebar_) sidebar_->select(SettingsPane::rawValue(pane.id), false, animated);
    // A widget without a parent is its own window(). While the root is not yet in the Settings
    // window there is no title to set and nothing to animate.
    const bool inWindow = root_->window() && root_->window() != root_;
    if (inWindow) root_->window()->setWindowTitle(qs(localized(pane.title)));
    if (!changed) return;
    if (!restoringSelection_) defaults_->set(AppSettings::settingsSelectedTabKey, std::string(SettingsPane::rawValue(pane.id)));

    // Null on the first selection, in which case there is nothing to fade out or hide.
    QWidget* old = currentPaneView_ && currentPaneView_ != next ? currentPaneView_.data() : nullptr;
    const bool animate = animated && inWindow;
    if (old) {
        for (const auto& p : panes_) {
            // isViewLoaded is asked first, because view() would build the view of a pane that was
            // never opened.
            if (p.viewController->isViewLoaded() && p.viewController->view() == old) p.viewController->viewWillDisappear();
        }
    }
    // Only the old and new panes stay, and panes still fading out while animating.
    for (QObject* child : paneColumn_->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w == old || w == next || w->isHidden()) continue;
        if (animate && fadingOut_.count(w)) continue;
        // Dropping the entry also cancels the pending timer of that fade, which finds no token and
        // returns.
        fadingOut_.erase(w);
        w->hide();
    }
    double startOpacity = 0;
    if (auto it = fadingOut_.find(next); it != fadingOut_.end()) {
        fadingOut_.erase(it);
        // Must come before settlePane resets the layer to 1. A pane chosen again when it has faded
        // to 0.4 then comes back from 0.4 instead of from 0.
        startOpacity = paneLayer(next)->presentationOpacity();
    }
    settlePane(next);
    // Needed the first time a pane is shown. Qt hides a widget when its parent changes, so show()
    // has to follow.
    if (next->parentWidget() != paneColumn_) next->setParent(paneColumn_);
    next->setGeometry(paneColumn_->rect());
    currentPaneView_ = next;
    // Before the window has first appeared this is left to viewWillAppear below, so a restored
    // pane is not told at load time that it appears.
    if (hasAppeared_) pane.viewController->viewWillAppear();
    next->show();
    next->raise();
    if (auto* paneView = qobject_cast<SettingsPaneView*>(next)) {
        // Each pane opens at its top. Done before the fade starts to track the bar, so the fade
        // sees 0 and stays hidden.
        paneView->scrollView()->verticalScrollBar()->setValue(0);
        topFade_->track(paneView->scrollView());
    } else {
        topFade_->track(nullptr);
    }
    topFade_->raise();
    if (old) {
        if (animate) {
            // The direction follows the order of the panes: going from index 0 to 2 is forward, so
            // the new pane rises into place.
            transition(old, next, index >= previous, startOpacity);
        } else {
            // Without animation the old pane goes at once, and its fade entry with it.
            fadingOut_.erase(old);
            settlePane(old);
            old->hide();
        }
    }
    if (animated) {
        playHeaderSweep(next);
        announcePane(next, pane.title);
    }
}

// For choices made by the program: no animation, sweep or announcement, but the choice is stored
// like any other. Returns true also when the pane was already selected.
bool SettingsTabViewController::select(SettingsPane::ID paneID) {
    if (!root_) loadView();
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i].id == paneID) {
            select(static_cast<int>(i), false);
            return true;
        }
    }
    return false;
}

// Called by the window controller on every show(), also when the window is already open, and
// before the window becomes visible.
void SettingsTabViewController::viewWillAppear() {
    if (!root_) loadView();
    // From now on select itself tells a newly chosen pane that it will appear.
    hasAppeared_ = true;
    if (selectedIndex_ >= 0 && static_cast<std::size_t>(selectedIndex_) < panes_.size()) {
        panes_[static_cast<std::size_t>(selectedIndex_)].viewController->viewWillAppear();
    }
    QWidget* window = root_->window();
    if (window) window->setWindowTitle(qs(selectedTitle()));
    // The focus starts on the sidebar as the window opens; asked for again
    // while it shows, the window keeps the focus where the user put it.
    if (sidebar_ && !(window && window->isVisible())) sidebar_->setFocus();
}

// The pane's answer becomes the watcher's: true ends the Escape key press there, false lets it go
// on to the window.
bool SettingsTabViewController::cancelOperation() {
    if (selectedIndex_ < 0 || static_cast<std::size_t>(selectedIndex_) >= panes_.size()) return false;
    const auto& controller = panes_[static_cast<std::size_t>(selectedIndex_)].viewController;
    return controller && controller->cancelOperation();
}

// Runs from the window's Show event, so the sweep plays on each opening and not only on a change
// of pane.
void SettingsTabViewController::viewDidAppear() {
    if (currentPaneView_) playHeaderSweep(currentPaneView_);
    if (selectedIndex_ >= 0 && static_cast<std::size_t>(selectedIndex_) < panes_.size()) {
        panes_[static_cast<std::size_t>(selectedIndex_)].viewController->viewDidAppear();
    }
}

// Uses the pane's header or, without one, the first sheen label inside the first section. The
// sections are weak pointers, so the first one is checked for null. Other kinds of view are left
// alone.
void SettingsTabViewController::playHeaderSweep(QWidget* paneView) {
    if (auto* p = qobject_cast<SettingsPaneView*>(paneView)) {
        if (auto* header = p->header()) header->playSweep();
        else if (!p->sections().empty() && p->sections().front()) {
            if (auto* sheen = p->sections().front()->findChild<QuillSheenLabel*>()) sheen->playSweep();
        }
    }
}

// Goes through the pane's header if there is one, otherwise through the window, so a change is
// announced once. The title is recorded either way.
void SettingsTabViewController::announcePane(QWidget* paneView, const std::string& title) {
    announced_.push_back(localized(title));
    if (auto* p = qobject_cast<SettingsPaneView*>(paneView); p && p->header()) {
        p->header()->announce();
        return;
    }
    if (root_ && root_->window()) QuillAX::announce(root_->window(), qs(localized(title)), 90);
}

// ---- window controller

class SettingsWindowFrameWatcher : public QObject {
public:
    explicit SettingsWindowFrameWatcher(SettingsWindowController* owner) : owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        // Moves and resizes made while the controller places the window, or while it is hidden,
        // are sorted out in saveFrame.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) owner_->saveFrame();
        if (event->type() == QEvent::Show) owner_->tabs_->viewDidAppear();
        // A user's close (the frame's close button, Control-W) hides the
        // window, kept with its native window as the controller keeps the
        // rest: an accepted close would have Qt destroy it, and the next open
        // make it anew, most of what a later open costs. Closes Qt makes of
        // its own (closing every window to quit) keep its path, which they
        // would otherwise count as refused.
        if (event->type() == QEvent::Close && owner_->window_ && owner_->window_->isVisible() &&
            (event->spontaneous() || QuillWindowChrome::isClosingAsUser(owner_->window_))) {
            // Ignoring the event tells Qt that the close was refused, so the window survives; it
            // is then hidden by hand.
            event->ignore();
            owner_->window_->hide();
            return true;
        }
        // Reached here, Escape was taken by no control (the sidebar passes it on).
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier)
            // A held Escape goes back one step.
            return QuillKeyPress::isRepeat(*static_cast<QKeyEvent*>(event)) || owner_->tabs_->cancelOperation();
        if (event->type() == QEvent::WindowStateChange && owner_->window_) {
            // Only the minimised and full-screen bits are cleared later: a maximised window that
            // gets minimised comes back maximised.
            const Qt::WindowStates state = owner_->window_->windowState();
            if (state & (Qt::WindowMinimized | Qt::WindowFullScreen)) {
                // The call is queued, and the window may be gone by the time it runs.
                QPointer<QWidget> window = owner_->window_;
                // After the change has settled, or the platform applies it anyway.
                QMetaObject::invokeMethod(window, [window, state] {
                    if (window) window->setWindowState(state & ~(Qt::WindowMinimized | Qt::WindowFullScreen));
                }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    SettingsWindowController* owner_;
};

// tabs_ is built from the member defaults_, as the parameter has already been moved from. So
// defaults_ has to be declared before tabs_ in the class.
SettingsWindowController::SettingsWindowController(std::weak_ptr<SettingsActions> actions, std::shared_ptr<Preferences::Defaults> defaults)
    : defaults_(std::move(defaults)), tabs_(std::make_unique<SettingsTabViewController>(std::move(actions), defaults_)) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("QuillmoorSettingsWindow");
    window_ = window;
    // Loads the tabs while their root has no window yet, so select sets no title; that is why the
    // title is set below.
    QWidget* content = tabs_->view();
    content->setParent(window);
    QuillWindowChrome::apply(window, false, true);
    // The window keeps the system frame on Linux, so it can always be closed;
    // the frame offers no minimize button and the window never goes full
    // screen or minimised (its watcher turns such a change back).
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    window->setWindowTitle(qs(tabs_->selectedTitle()));
    window->setMinimumSize(static_cast<int>(minimumWidth), static_cast<int>(minimumHeight));
    window->resize(static_cast<int>(contentWidth), static_cast<int>(contentHeight));
    settingsKeepFilling(content, window);
    // The call above acts only on later resizes, so the first size is set here.
    content->setGeometry(window->rect());

    // Has to run before the record is read, or an old frame would be used once more.
    resetSavedFrameOnce(*defaults_);
    restoring_ = true;
    if (auto record = defaults_->stringForKey(frameKey)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double screenHeight = screen ? screen->geometry().height() : 0;
        if (auto frame = parseFrame(*record, screenHeight)) {
            // A record smaller than the minimum is widened here, so the geometry that is set is
            // already an allowed one.
            frame->setWidth(std::max(frame->width(), static_cast<int>(minimumWidth)));
            frame->setHeight(std::max(frame->height(), static_cast<int>(minimumHeight)));
            window->setGeometry(*frame);
            // Makes show() fit the window around this frame instead of centring it.
            hasPlacedFrame_ = true;
        }
    }
    restoring_ = false;
    watcher_ = new SettingsWindowFrameWatcher(this);
    watcher_->setParent(window);
    window->installEventFilter(watcher_);
}

// The filter goes first, because deleting the window sends events that would reach a controller
// being destroyed. The content is detached next, so that the tab controller and not the window
// deletes it.
SettingsWindowController::~SettingsWindowController() {
    if (window_) {
        window_->removeEventFilter(watcher_);
        // The tab controller owns the content view; take it out first.
        if (QWidget* content = tabs_->view()) content->setParent(nullptr);
        delete window_.data();
    }
}

// On the first run, a frame stored earlier is dropped and the flag set; after that the saved frame
// is left alone.
void SettingsWindowController::resetSavedFrameOnce(Preferences::Defaults& defaults) {
    if (defaults.boolForKey(frameResetKey)) return;
    defaults.removeObject(frameKey);
    defaults.set(frameResetKey, true);
}

// Reads eight numbers: x, y, width and height of the window, then the same for the screen, which
// are required but not used. On a screen 1080 high, "100 200 852 612 0 0 1920 1080" has its top at
// 1080 - 200 - 612 = 268. Anything malformed gives nullopt, and the window is centred on opening.
std::optional<QRect> SettingsWindowController::parseFrame(const std::string& record, double screenHeight) {
    std::istringstream in(record);
    std::vector<double> numbers;
    std::string word;
    while (in >> word) {
        try {
            std::size_t used = 0;
            const double v = std::stod(word, &used);
            // stod stops at the first character it cannot read, so "12px" is caught by comparing
            // lengths. It also accepts "inf" and "nan", which are refused here.
            if (used != word.size() || !std::isfinite(v)) return std::nullopt;
            numbers.push_back(v);
        } catch (...) {
            return std::nullopt;
        }
    }
    if (numbers.size() != 8) return std::nullopt;
    const double x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
    // Empty sizes are refused, and the limits keep the rounded values well within the range of
    // int.
    if (w <= 0 || h <= 0 || w > 100000 || h > 100000 || std::fabs(x) > 100000 || std::fabs(y) > 100000) return std::nullopt;
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(screenHeight - y - h)), static_cast<int>(std::lround(w)),
                 static_cast<int>(std::lround(h)));
}

// The inverse of parseFrame for the same screen height: a top of 268 with a height of 612 on 1080
// is written as 1080 - 268 - 612 = 200.
std::string SettingsWindowController::frameRecord(const QRect& frame, const QRect& screen) {
    const int y = screen.height() - frame.y() - frame.height();
    std::ostringstream out;
    out << frame.x() << ' ' << y << ' ' << frame.width() << ' ' << frame.height() << ' ' << screen.x() << ' ' << 0 << ' ' << screen.width()
        << ' ' << screen.height();
    return out.str();
}

void SettingsWindowController::saveFrame() {
    // A hidden window or one being placed by the controller is not recorded, so only the frame the
    // user sees is stored.
    if (restoring_ || !window_ || !window_->isVisible()) return;
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    defaults_->set(frameKey, frameRecord(window_->geometry(), screen->geometry()));
}

void SettingsWindowController::refreshPanePreferences() { refreshPanePreferences(-1); }

// Skips the pane at index `except`; -1 matches none, so all are refreshed. Panes that do not
// implement the refreshing interface are passed over.
void SettingsWindowController::refreshPanePreferences(int except) {
    const auto& panes = tabs_->panes();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (static_cast<int>(i) == except) continue;
        if (auto* refreshing = dynamic_cast<SettingsPreferenceRefreshing*>(panes[i].viewController.get())) refreshing->refreshPreferences();
    }
}

void SettingsWindowController::prepareFaces() {
    using S = Quill::TextStyle;
    // Every pane's: titles, card names, the sidebar and the rows, buttons and
    // controls, taglines, fine print, headings and version lines.
    for (const S* style : {&S::display, &S::title, &S::headline, &S::body, &S::bodyEmph, &S::button, &S::secondary, &S::fine,
                           &S::eyebrow, &S::mono}) {
        // Laying out a word as the window's labels do loads the face's engine.
        Quill::Text::Block block;
        // The block is new for each style, so each measurement covers a single run in a single
        // style.
        block.runs.push_back(Quill::Text::run(*style, QStringLiteral("Quillmoor")));
        Quill::Text::measure(block);
    }
}

void SettingsWindowController::show() {
    // The pane shown re-reads its settings as it appears (viewWillAppear
    // below): read twice, they were a fifth of a later open.
    refreshPanePreferences(tabs_->selectedIndex());
    if (!window_) return;
    AppKit::activateIgnoringOtherApps();
    // A window that is already open stays where the user put it; it is only raised and activated.
    if (!window_->isVisible()) {
        // Opened wholly on the screen: centred the first time, a remembered
        // frame (perhaps from a larger screen) moved and shrunk to fit. The
        // headless platform's screen is a fixed stand-in, not a display: the
        // window keeps its size there.
        restoring_ = true;
        if (hasPlacedFrame_) WindowPlacement::moveWithin(window_, window_->geometry());
        else WindowPlacement::centre(window_);
        restoring_ = false;
        hasPlacedFrame_ = true;
    }
    // Before show(), as it gives the sidebar the focus only while the window is not visible.
    tabs_->viewWillAppear();
    window_->show();
    window_->raise();
    window_->activateWindow();
    // The placement above was not saved, since the window was still hidden, so the final frame is
    // stored now.
    saveFrame();
}

// Selecting the pane first also loads the tabs, without which pane() would return null. The window
// itself is not opened here.
void SettingsWindowController::showModule(const std::string& moduleID) {
    tabs_->select(SettingsPane::ID::modules);
    if (auto modules = std::dynamic_pointer_cast<ModulesPaneViewController>(tabs_->pane(SettingsPane::ID::modules))) {
        // Makes sure the pane's view is built before a module is opened in it.
        modules->view();
        modules->openModule(moduleID);
    }
}
