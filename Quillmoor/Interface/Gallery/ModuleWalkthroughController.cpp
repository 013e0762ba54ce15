/*
 * Runs a paged introduction to a module in a frameless sheet over a dimmed parent window and
 * reports whether the user went through with it. The constructor builds the pages and shows the
 * starting one while the sheet is still hidden; present() then places and reveals it. Buttons,
 * keys and window closing lead to back(), next() or finish(), and show() hands the running
 * illustration from one page to the next. finish() acts once and calls the completion last.
 * Delayed callbacks check a shared alive flag, because they can outlast the controller.
 */
#include "Quillmoor/Interface/Gallery/ModuleWalkthroughController.h"

#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "Quillmoor/Arming/Shared/WindowServerBridge.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Containers/IllustrationFrame.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPen>
#include <QLayout>

#include <algorithm>
#include <cmath>

namespace {

QString localized(const char* english) { return QString::fromStdString(Quill::localize(english)); }
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }

// Re-centres the sheet whenever the parent window changes size.
class ResizeWatcher : public QObject {
 public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
    // Only observes: returning false lets the parent handle its own resize as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize && onResize_) onResize_();
        return false;
    }

 private:
    std::function<void()> onResize_;
};

// The sheet's content: the void background with a dark window's edge, and
// Escape and Return for the footer. Closed by any means (Control-W, its
// window closing), it ends through the walkthrough's own path.
class SheetView : public QuillView {
 public:
    std::function<void(int)> onKey;
    std::function<void()> onClose;
    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override {
        painter.fillRect(rect(), Quill::Color::void_.toQColor());
        painter.setPen(QPen(Quill::Color::text.withAlpha(0.16).toQColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Refuses the close and hands it to onClose, which hides the sheet through finish(), so the
    // completion and the dimmer's removal aren't bypassed. Without a handler the window closes
    // normally.
    void closeEvent(QCloseEvent* event) override {
        if (!onClose) return QuillView::closeEvent(event);
        event->ignore();
        onClose();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onKey) {
            // A held key moves one page.
            if (!QuillKeyPress::isRepeat(*event)) onKey(event->key());
            // Repeats are swallowed here too, instead of being passed on to the base class.
            return;
        }
        QuillView::keyPressEvent(event);
    }
};

}  // namespace

ModulePips::ModulePips(int count, QWidget* parent) : QuillView(parent), count_(std::max(count, 0)) {
    ax().isElement = true;
    ax().role = QuillAX::Role::staticText;
}

// The page isn't checked against the count; one out of range just leaves no pip highlighted.
void ModulePips::setCurrent(int page) {
    current_ = page;
    update();
}

// The current pip is 18 points wide, the others 6, with gaps of 6. With three pages and the second
// current they start at 0, 12 and 36 and end at 42; the total stays 42 whichever is current, so
// the row doesn't change length between pages.
void ModulePips::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < count_; ++i) {
        const double w = i == current_ ? 18 : 6;
        painter.setBrush((i == current_ ? Quill::Color::light : Quill::Color::textMute).toQColor());
        painter.drawRoundedRect(QRectF(x, 0, w, 6), 3, 3);
        x += w + 6;
    }
}

WalkthroughFooter::WalkthroughFooter(int count, std::function<void()> back, std::function<void()> next, QWidget* parent)
    : QuillView(parent) {
    backButton = new ModuleButton(localized("Not Now"), ModuleButton::Style::second, this);
    continueButton = new ModuleButton(localized("Continue"), ModuleButton::Style::primary, this);
    pips = new ModulePips(count, this);
    backButton->action = std::move(back);
    continueButton->action = std::move(next);
    // Comes last because it uses the pips created above.
    setPage(0);
}

// Takes a zero-based page and speaks it one-based. The layout request also covers new button
// titles, so a caller that changes them does so before this call, as show() does.
void WalkthroughFooter::setPage(int page) {
    pips->setCurrent(page);
    pips->setVisible(pips->count() >= 2);
    pips->ax().value = QString::fromStdString(localizedFormat("Page %d of %d", {page + 1, pips->count()}));
    setNeedsLayout();
}

// Places the buttons from the right edge, since their widths follow their titles. In a width of
// 420, a 90 point Continue starts at 330 and a 70 point Back at 254, leaving the 6 point gap.
void WalkthroughFooter::layout() {
    const QSizeF p = pips->intrinsicContentSize();
    pips->setFrame(QRectF(0, std::round((QWidget::height() - 6) / 2.0), p.width(), 6));
    const QSizeF c = continueButton->intrinsicContentSize();
    const QSizeF b = backButton->intrinsicContentSize();
    continueButton->setFrame(QRectF(width() - c.width(), std::round((QWidget::height() - c.height()) / 2), c.width(), c.height()));
    backButton->setFrame(QRectF(width() - c.width() - 6 - b.width(), std::round((QWidget::height() - b.height()) / 2), b.width(),
                                b.height()));
}

// The layer is what fade() animates; without one it skips straight to its completion.
WalkthroughDimmer::WalkthroughDimmer(QWidget* parent) : QuillView(parent) { setWantsLayer(true); }

void WalkthroughDimmer::draw(QPainter& painter) {
    painter.fillRect(rect(), Quill::Color::void_.withAlpha(0.6).toQColor());
    // The sheet's frame is in the dimmer's own coordinates and stays empty until centre() sets it.
    if (sheetFrame.isEmpty()) return;
    // The sheet's shadow: soft, a little lower than the sheet.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Twelve faint rectangles overlap, so the shadow darkens towards the sheet: 5% each adds up to
    // about 46% where all twelve lie on top of one another. The largest reaches 12 points to the
    // sides, 8 above and 18 below.
    for (int i = 12; i >= 1; --i) {
        painter.setBrush(Quill::Color::void_.withAlpha(0.05).toQColor());
        painter.drawRoundedRect(QRectF(sheetFrame).adjusted(-i, -i + 4, i, i + 6), i, i);
    }
}

// Accepting clicks and scrolls stops Qt from passing them on to the parent widget, which keeps the
// window underneath inert while the sheet is up.
void WalkthroughDimmer::mousePressEvent(QMouseEvent* event) { event->accept(); }
void WalkthroughDimmer::wheelEvent(QWheelEvent* event) { event->accept(); }

void WalkthroughDimmer::fade(bool showing, std::function<void()> completion) {
    leaving = !showing;
    // While fading out, the dimmer lets the mouse through, so the parent is usable before the fade
    // ends.
    setAttribute(Qt::WA_TransparentForMouseEvents, leaving);
    auto l = layer();
    if (!l) {
        if (completion) completion();
        return;
    }
    // Leaving starts at the opacity now on screen, so closing during the fade-in doesn't flash to
    // full first.
    const double from = showing ? 0 : l->presentationOpacity();
    const double to = showing ? 1 : 0;
    const double duration = reduceMotion() ? 0.15 : showing ? 0.2 : 0.15;
    // The layer gets its final value before the animation is added, so it rests there once the
    // animation is over.
    l->setOpacity(to);
    l->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", from, to, duration,
                                                          showing ? QuillCurve::easeOut() : QuillCurve::easeInSoft()),
                    "dimFade");
    animationsDidStart();
    if (completion) {
        // A repeating timer used for one shot. Its callback holds the pointer that owns it, which
        // keeps it alive with no other owner; the first firing moves it into a local, breaking
        // that cycle and releasing the timer after the call.
        auto done = std::make_shared<std::unique_ptr<Quill::RepeatingTimer>>();
        auto call = std::make_shared<std::function<void()>>(std::move(completion));
        *done = Quill::makeRepeatingTimer(duration, [done, call] {
            auto keep = std::move(*done);
            if (*call) (*call)();
        });
    }
}

WalkthroughSceneDriver::WalkthroughSceneDriver(QuillIllustrationFrame* frame,
                                               std::function<std::vector<std::uint32_t>(std::optional<double>)> paint)
    : frame_(frame), paint_(std::move(paint)) {
    paintAt(std::nullopt);
}

// A null time asks for the still picture, otherwise the scene at that second. Pixels are taken
// only if their number matches the canvas, cells wide times cells high; with another size the old
// buffer stays and is drawn again.
void WalkthroughSceneDriver::paintAt(std::optional<double> t) {
    if (!frame_ || !paint_) return;
    auto& canvas = *frame_->canvas();
    auto pixels = paint_(t);
    if (pixels.size() == static_cast<size_t>(canvas.cellsWide()) * canvas.cellsHigh()) canvas.buffer = std::move(pixels);
    canvas.flush();
    frame_->update();
    ++frames_;
}

// Applies wantsRunning, so callers set that flag first. Stopping, or reduced motion, ends the
// ticker and leaves the still picture instead of a frozen mid-scene frame.
void WalkthroughSceneDriver::refresh() {
    const bool still = QuillAccessibility::shared().reduceMotion();
    if (!wantsRunning || still) {
        ticker_.stop();
        paintAt(std::nullopt);
        return;
    }
    // A negative value makes the first tick paint at once, also when a scene is started again.
    lastPainted_ = -1;
    ticker_.run([this](double t) {
        if (!wantsRunning) return false;
        const double at = startTime + t;
        // Scenes run at 10 to 18 frames a second: frames closer than 0.054 s are skipped.
        if (lastPainted_ < 0 || at - lastPainted_ >= 0.054) {
            lastPainted_ = at;
            paintAt(at);
        }
        return true;
    });
}

ModuleWalkthroughController::ModuleWalkthroughController(QuillModule module, Mode mode)
    : module_(std::move(module)), mode_(mode) {
    auto* sheet = new SheetView();
    sheet->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    sheet->setObjectName("ModuleWalkthroughSheet");
    sheet->setWindowTitle(QString::fromStdString(module_.localizedName()));
    sheet->setFocusPolicy(Qt::StrongFocus);
    sheet->onKey = [this](int key) { pressKey(key); };
    sheet->onClose = [this] { finish(false); };
    window_.reset(sheet);
    // Pages must exist before show() can pick one. Only maker mode honours a start page, clamped
    // to the last one; with no pages it becomes 0 and show() returns early.
    build();
    int start = 0;
    if (mode_.kind == Mode::Kind::maker) start = std::clamp(mode_.startPage, 0, std::max(pageCount() - 1, 0));
    show(start);
}

// Clearing the flag turns pending resize and copy callbacks into no-ops. The dimmer is a child of
// the parent window, not of the sheet, so it has to be removed separately. The completion isn't
// called from here.
ModuleWalkthroughController::~ModuleWalkthroughController() {
    *alive_ = false;
    for (auto& p : pages_) p.driver->wantsRunning = false;
    if (dimmer_) dimmer_->deleteLater();
}

void ModuleWalkthroughController::build() {
    pageHost_ = new QWidget(window_.get());
    footer_ = new WalkthroughFooter(static_cast<int>(module_.walkthrough.size()), [this] { back(); }, [this] { next(); },
                                    window_.get());
    double tallest = 0;
    for (const auto& page : module_.walkthrough) {
        auto* frame = new QuillIllustrationFrame(page.cells.width, page.cells.height, 3,
                                                 {DitherPainter::Edge::top, DitherPainter::Edge::bottom,
                                                  DitherPainter::Edge::leading, DitherPainter::Edge::trailing});
        frame->setFadeStyle(QuillIllustrationFrame::FadeStyle::smooth);
        frame->resize(static_cast<int>(frame->size().width()), static_cast<int>(frame->size().height()));
        auto* view = new QuillOnboardingPage(page.title, page.lede, frame, nullptr, Quill::TextAlignment::center, pageHost_);
        view->titleLabel()->setRestsSolid(true);
        view->titleLabel()->setPreferredMaxLayoutWidth(420);
        if (QuillLabel* lede = view->ledeLabel()) {
            // The wrapped height is fixed before the page is measured below, so that multi-line
            // text counts towards the page's height.
            lede->setFixedWidth(384);
            lede->setMinimumHeight(lede->heightForWidth(384));
        }
        // Qualified because QuillView has a layout() of its own; this one asks for Qt's layout
        // object. The height is taken at the real page width of 420 where the layout depends on
        // width.
        QLayout* stack = view->QWidget::layout();
        const int h = stack ? (stack->hasHeightForWidth() ? stack->heightForWidth(420) : stack->sizeHint().height())
                            : view->sizeHint().height();
        view->resize(420, h);
        view->hide();
        // The tallest page sets the size for the whole sheet, so it doesn't resize between pages.
        tallest = std::max(tallest, static_cast<double>(h));
        pages_.push_back({view, std::make_unique<WalkthroughSceneDriver>(frame, page.paint)});
    }
    // Adds 40 above the page, 24 between page and footer, 30 for the footer and 24 below. A
    // tallest page of 450 gives 568, with the footer at 514; shorter pages, or none, give 540.
    const double height = pages_.empty() ? 540 : std::max(540.0, std::ceil(tallest + 40 + 24 + 30 + 24));
    window_->resize(468, static_cast<int>(height));
    pageHost_->setGeometry(24, 40, 420, static_cast<int>(height - 40 - 24 - 30 - 24));
    footer_->setGeometry(24, static_cast<int>(height - 24 - 30), 420, 30);
}

// Stops the page on show before starting the next, so two scenes don't run together. Showing the
// same page again restarts its scene from 0.
void ModuleWalkthroughController::show(int page) {
    if (index_ >= 0 && index_ < pageCount()) {
        auto& old = pages_[static_cast<size_t>(index_)];
        old.driver->wantsRunning = false;
        old.driver->refresh();
        old.view->hide();
    }
    index_ = page;
    if (index_ < 0 || index_ >= pageCount()) return;
    auto& now = pages_[static_cast<size_t>(index_)];
    now.view->move(0, 0);
    now.view->show();
    now.driver->wantsRunning = true;
    now.driver->startTime = 0;
    now.driver->refresh();
    // The constructor's call comes while the sheet is hidden, so the first page normally appears
    // without fade or sweep.
    if (window_->isVisible() || animatesOffscreen) {
        now.view->setWantsLayer(true);
        now.view->layer()->addAnimation(
            std::make_shared<QuillBasicAnimation>("opacity", 0, 1, reduceMotion() ? 0.15 : 0.25, QuillCurve::easeOut()), "pageFade");
        now.view->animationsDidStart();
        if (!reduceMotion()) now.view->titleLabel()->playSweep();
    }
    const bool first = index_ == 0, last = index_ == pageCount() - 1;
    // A single page is both first and last and takes both special titles, such as Not Now beside
    // Turn On.
    footer_->backButton->setTitle(!first ? localized("Back") : mode_.kind == Mode::Kind::maker ? localized("Close") : localized("Not Now"));
    QString lastTitle = localized("Turn On");
    if (mode_.kind == Mode::Kind::maker) lastTitle = localized("Copy Prompt");
    else if (mode_.kind == Mode::Kind::replay && mode_.isOn) lastTitle = localized("Done");
    footer_->continueButton->setTitle(last ? lastTitle : localized("Continue"));
    footer_->setPage(index_);
    if (window_->isVisible()) {
        QuillAX::announce(window_.get(), QString::fromStdString(Quill::localize(module_.walkthrough[static_cast<size_t>(index_)].title)),
                          90);
    }
}

// Escape lands here as well, so on a later page it goes back one page; from the first page it ends
// the walkthrough as not completed.
void ModuleWalkthroughController::back() {
    if (index_ > 0) show(index_ - 1);
    else finish(false);
}

void ModuleWalkthroughController::next() {
    if (index_ < pageCount() - 1) {
        show(index_ + 1);
        return;
    }
    if (mode_.kind == Mode::Kind::maker) {
        // Ignores further presses during the 0.9 s in which Copied is shown, so the copy runs
        // once.
        if (copying_) return;
        copying_ = true;
        if (onMakerCopy) onMakerCopy();
        footer_->continueButton->setTitle(localized("Copied"));
        std::weak_ptr<bool> alive = alive_;
        copyTimer_ = Quill::makeRepeatingTimer(0.9, [this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            // Taking the timer out of the member makes this a single call and keeps the timer
            // alive until finish() returns.
            auto keep = std::move(copyTimer_);
            finish(true);
        });
        return;
    }
    finish(true);
}

void ModuleWalkthroughController::pressKey(int key) {
    if (key == Qt::Key_Escape) back();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter) next();
}

void ModuleWalkthroughController::centre() {
    if (!parent_) return;
    const QRect p = parent_->window()->geometry();
    // QRect::center() takes the right edge as left + width - 1, so half a point is added back. A
    // parent at 100 and 800 wide reports 499; 499.5 less half of 468 is 265.5, which rounds to
    // 266, the true centre.
    QRect frame(static_cast<int>(std::round(p.center().x() + 0.5 - window_->width() * 0.5)),
                static_cast<int>(std::round(p.center().y() + 0.5 - window_->height() * 0.5)), window_->width(), window_->height());
    // Kept inside the visible frame, below the menu bar, as every window
    // the application places (the headless screen is no display).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QRect area = WindowPlacement::visibleFrame(WindowPlacement::screenFor(parent_->window()));
        if (!area.isEmpty()) frame = WindowPlacement::fitted(frame, area, window_->size());
    }
    window_->move(frame.topLeft());
    if (dimmer_) {
        // The shadow follows the sheet's final place, after fitting. The dimmer must already have
        // its own geometry, because the mapping depends on it.
        dimmer_->sheetFrame = QRect(dimmer_->mapFromGlobal(frame.topLeft()), frame.size());
        dimmer_->update();
    }
}

// The dimmer is made before centre() so that it receives the sheet's frame, and the sheet is
// placed and attached before it is shown, so it doesn't appear elsewhere first. With a null parent
// there is no dimmer or centring and the sheet opens on its own.
void ModuleWalkthroughController::present(QWidget* parent, std::function<void(bool)> completion) {
    completion_ = std::move(completion);
    parent_ = parent;
    if (parent) {
        auto* dim = new WalkthroughDimmer(parent);
        dim->setGeometry(parent->rect());
        dim->show();
        dim->raise();
        dimmer_ = dim;
        if (parent->isVisible() || animatesOffscreen) dim->fade(true, nullptr);
        std::weak_ptr<bool> alive = alive_;
        // Owned by the dimmer, so it goes away with it and Qt drops the event filter. It uses
        // `dim` directly because dimmer_ is already null during the fade-out, when the dimmer
        // still has to cover the parent.
        auto* watcher = new ResizeWatcher(dim, [this, alive, dim] {
            if (auto a = alive.lock(); !a || !*a) return;
            if (parent_) dim->setGeometry(parent_->rect());
            centre();
        });
        parent->installEventFilter(watcher);
    }
    centre();
    if (parent) WindowServerBridge::attachSheet(window_.get(), parent);
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->setFocus();
}

void ModuleWalkthroughController::finish(bool completed) {
    // Several routes lead here, among them buttons, keys, closing and the copy timer; the first
    // one decides the result and later calls do nothing.
    if (finished_) return;
    finished_ = true;
    for (auto& p : pages_) {
        p.driver->wantsRunning = false;
        p.driver->refresh();
    }
    if (dimmer_) {
        // A guarded pointer, since the parent may be destroyed during the fade and take the dimmer
        // with it.
        QPointer<WalkthroughDimmer> dim = dimmer_;
        if (parent_ && (parent_->isVisible() || animatesOffscreen)) {
            dim->fade(false, [dim] {
                if (dim) dim->deleteLater();
            });
        } else {
            dim->hide();
            dim->deleteLater();
        }
        // Cleared so that the destructor doesn't delete the dimmer in the middle of its fade.
        dimmer_ = nullptr;
    }
    window_->hide();
    if (parent_) parent_->window()->activateWindow();
    // Moved out before the call and run as the last step, when the sheet is hidden and the parent
    // active again; no member is touched after it.
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(completed);
}
