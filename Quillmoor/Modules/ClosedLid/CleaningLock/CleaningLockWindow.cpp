/*
 * Draws the black covers, one window per screen, and turns what reaches them into reports for the
 * lock's input. The cover set builds the windows, gives one of them the keyboard, passes each new
 * display value to every view, and rebuilds when the screens change. Each window swallows pointer
 * events and sorts real key presses from repeats, holding back a release of Esc until it is known
 * to be real. Windows, screens and focus are reached through an environment, whose live form is at
 * the end.
 */
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Quillmoor/Arming/Shared/WindowServerBridge.h"

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/Arming/Shared/KeyboardOwner.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Color.h"

namespace {

using Quill::Font::Family;
using Quill::Font::Weight;

Quill::TextStyle coverStyle(Family family, double size, Weight weight, std::optional<double> lineHeight, double tracking,
                       QuillColor color) {
    return {.family = family, .size = size, .weight = weight, .lineHeight = lineHeight, .trackingEm = tracking,
            .color = color};
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

const std::vector<QEvent::Type>& swallowedEventTypes() {
    // Clicks, drags, moves, scrolls, tablet and gestures: all 25 kinds a
    // cover must not let through, as Qt names them.
    static const std::vector<QEvent::Type> types = {
        QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseMove,
        QEvent::Enter,            QEvent::Leave,              QEvent::HoverEnter,          QEvent::HoverLeave,
        QEvent::HoverMove,        QEvent::Wheel,              QEvent::TabletPress,         QEvent::TabletRelease,
        QEvent::TabletMove,       QEvent::TabletEnterProximity, QEvent::TabletLeaveProximity, QEvent::NativeGesture,
        QEvent::Gesture,          QEvent::GestureOverride,    QEvent::TouchBegin,          QEvent::TouchUpdate,
        QEvent::TouchEnd,         QEvent::TouchCancel,        QEvent::ContextMenu,         QEvent::DragEnter,
        QEvent::Drop,
    };
    return types;
}

// Keys listed here are swallowed without a report, so pressing Shift alone does not count as
// another key.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

}  // namespace

CleaningLockHoldBar::CleaningLockHoldBar(QWidget* parent) : QWidget(parent) {
    setFixedSize(240, 4);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CleaningLockHoldBar::setProgress(double p) {
    // The bar gets a value on every tick; an unchanged one costs no repaint.
    if (p == progress) return;
    progress = p;
    ++redraws;
    QWidget::update();
}

void CleaningLockHoldBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds, radius, radius);
    painter.fillPath(track, Quill::Color::s3.toQColor());
    if (progress > 0) {
        QPainterPath fill;
        // The fill is never narrower than the bar is high, which keeps its round ends whole. At a
        // progress of 0.01 the width would be 2.4, so 4 is used and a dot appears; at 0.5 it is
        // 120.
        fill.addRoundedRect(QRectF(0, 0, std::max(bounds.width() * progress, bounds.height()), bounds.height()), radius, radius);
        painter.fillPath(fill, Quill::Color::light.toQColor());
    }
}

QString CleaningLockCoverView::holdHintText(int seconds) {
    return qs(localizedFormat("Hold Esc for %d seconds to end early.", {seconds}));
}

CleaningLockCoverView::CleaningLockCoverView(QSize size, QWidget* parent) : QWidget(parent) {
    resize(size);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Quill::Color::void_.toQColor());
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(0);
    stack->setAlignment(Qt::AlignCenter);
    auto* icon = new QuillGlyphView(cleaningLockIcon(), 4, std::nullopt, {}, std::nullopt, this);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(24);
    auto* title = Quill::labelVerbatim(qs(localized("Cleaning Lock")),
                                       coverStyle(Family::sans, 19, Weight::semibold, 24, -0.025, Quill::Color::text), std::nullopt,
                                       Quill::TextAlignment::center, false);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addSpacing(3);
    // Stands in only until the first show, which sets the real number.
    number = Quill::labelVerbatim("60", coverStyle(Family::mono, 144, Weight::medium, std::nullopt, 0, Quill::Color::text), std::nullopt,
                                  Quill::TextAlignment::center, false);
    stack->addWidget(number, 0, Qt::AlignHCenter);
    stack->addSpacing(18);
    const auto hint = coverStyle(Family::sans, 15, Weight::regular, 22, -0.011, Quill::Color::textDim);
    stack->addWidget(Quill::labelVerbatim(qs(localized("Keys and clicks do nothing until the countdown ends.")), hint,
                                          std::nullopt, Quill::TextAlignment::center, false),
                     0, Qt::AlignHCenter);
    stack->addSpacing(12);
    // Names the hold the controller uses (the setting allows 2 to 10 s).
    holdHint = Quill::labelVerbatim(holdHintText(CleaningLockDisplay{}.escHold), hint, std::nullopt, Quill::TextAlignment::center, false);
    stack->addWidget(holdHint, 0, Qt::AlignHCenter);
    stack->addSpacing(24);
    holdBar = new CleaningLockHoldBar(this);
    stack->addWidget(holdBar, 0, Qt::AlignHCenter);
}

// Writes only what differs from the last value shown. The first call has nothing to compare with
// and sets everything.
void CleaningLockCoverView::show(const CleaningLockDisplay& display) {
    if (shown && *shown == display) return;
    // Has to be worked out before shown is overwritten below, or the two values would always be
    // equal.
    const bool numberChanged = !shown || shown->remaining != display.remaining;
    if (!shown || shown->escHold != display.escHold) holdHint->setText(holdHintText(display.escHold));
    shown = display;
    if (numberChanged) {
        // Plain digits, no grouping.
        number->setText(QString::number(display.remaining));
        ++numberChanges;
    }
    holdBar->setProgress(display.escProgress);
}

CleaningLockWindow::CleaningLockWindow(QRect frame, std::weak_ptr<CleaningLockInput> in)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), input(std::move(in)), screenFrame(frame) {
    // The window handle owns this object, so Qt must not delete it on close as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Without tracking, Qt reports moves only while a button is down.
    setMouseTracking(true);
    setGeometry(frame);
    QPalette p = palette();
    p.setColor(QPalette::Window, Quill::Color::void_.toQColor());
    setPalette(p);
    setAutoFillBackground(true);
    coverView = new CleaningLockCoverView(frame.size(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(coverView);
    setProperty("windowLevel", level);
    WindowServerBridge::setLevel(this, level);
    setProperty("collectionBehavior", collectionBehavior);
    KeyboardOwner::mark(*this);
    setObjectName("QuillmoorCleaningCover");
    escRelease_.setSingleShot(true);
    escRelease_.setInterval(escReleaseWait);
    QObject::connect(&escRelease_, &QTimer::timeout, this, [this] {
        // A press that proves to be a repeat clears the flag but leaves the timer running, so the
        // flag is tested again here.
        if (escReleasePending_) releaseEsc();
    });
}

// Reports the held-back release of Esc, either when the timer fires or when another press arrives
// first. Clearing the flag and stopping the timer keep it from being reported twice.
void CleaningLockWindow::releaseEsc() {
    escReleasePending_ = false;
    held_.erase(Qt::Key_Escape);
    escRelease_.stop();
    handleKey(false, Qt::Key_Escape, false);
}

// Refuses requests to close, so the cover leaves the screen only when its owner hides or destroys
// it.
void CleaningLockWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// A key press can end the lock and so let go of the very window that is handling it. With an
// application running the window is therefore hidden at once and deleted on a later turn of the
// event loop. Without one no such turn would come, so it is deleted directly.
void CleaningLockWindowDeleter::operator()(CleaningLockWindow* window) const {
    if (!window) return;
    if (QCoreApplication::instance()) {
        window->hide();
        window->deleteLater();
    } else {
        delete window;
    }
}

// Passes on real presses and releases only. Repeats are dropped so that a held Esc does not
// restart its hold, and only the release of Esc matters to the input.
void CleaningLockWindow::handleKey(bool down, int key, bool isRepeat) {
    auto who = input.lock();
    if (!who) return;
    if (isRepeat) return;
    if (!down) {
        if (key == Qt::Key_Escape) who->escUp();
        return;
    }
    if (key == Qt::Key_Escape) who->escDown();
    else who->otherKeyDown();
}

bool CleaningLockWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Modifier keys arrive as key events here; as flag changes they are only swallowed.
        if (isModifierKey(key->key())) {
            event->accept();
            return true;
        }
        const bool down = event->type() == QEvent::KeyPress;
        bool repeat = key->isAutoRepeat();
        // Qt keeps the repeat mark of a key that was held as an earlier
        // window went away (the next lock's first Esc, chosen with the
        // mouse, came marked): a key this window never saw go down is pressed.
        if (down && repeat && !held_.count(key->key())) repeat = false;
        if (down) held_.insert(key->key());
        else if (!repeat && key->key() != Qt::Key_Escape) held_.erase(key->key());
        // The X server repeats a held key as a release and a press with one
        // time stamp; Qt marks the pair only when both arrived together. The
        // release of Esc waits a moment for a press that makes it a repeat.
        const auto stamp = key->timestamp();
        if (!down && !repeat) {
            lastRelease_ = {key->key(), stamp};
            // Nothing is reported yet. Either the timer or the next key press settles whether Esc
            // was let go.
            if (key->key() == Qt::Key_Escape) {
                escReleasePending_ = true;
                escRelease_.start();
                event->accept();
                return true;
            }
        }
        // Say Esc is released at stamp 5000. A press of Esc also stamped 5000 is a repeat, so the
        // hold goes on; one stamped 5030 is a new press. A stamp of 0 means no time is known and
        // must not match.
        if (down && !repeat && stamp != 0 && lastRelease_.first == key->key() && lastRelease_.second == stamp) repeat = true;
        if (down && key->key() == Qt::Key_Escape && repeat) escReleasePending_ = false;
        // A pending release goes out before the new press, so the input sees the two in the order
        // they happened.
        if (down && escReleasePending_) releaseEsc();
        handleKey(down, key->key(), repeat);
        event->accept();
        return true;
    }
    case QEvent::ShortcutOverride:
        // Menu shortcuts (Command-Q among them) count as handled here: they do nothing.
        event->accept();
        return true;
    default: break;
    }
    for (auto type : swallowedEventTypes()) {
        if (event->type() != type) continue;
        // Counts the swallowed pointer events; keys and shortcuts do not add to it.
        ++swallowed;
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

CleaningLockCoverWindows::CleaningLockCoverWindows(std::weak_ptr<CleaningLockInput> in, Environment environment)
    : input(std::move(in)), env(std::move(environment)) {}

CleaningLockCoverWindows::~CleaningLockCoverWindows() { dismiss(); }

// With no screen it fails before changing anything. Otherwise the display value is stored first,
// because rebuild fills the new windows from it. The observers get a weak pointer to this object,
// so it must be owned by a shared_ptr for them to reach it.
std::optional<std::string> CleaningLockCoverWindows::present(const CleaningLockDisplay& display) {
    if (env.screens().empty()) return std::string("noDisplay");
    shown = display;
    coverWasKey = false;
    rebuild();
    if (env.observe) observers = env.observe(weak_from_this());
    return std::nullopt;
}

void CleaningLockCoverWindows::rebuild() {
    const auto screens = env.screens();
    // Keeps the present covers when the list is empty for the moment, as an empty set would leave
    // nothing to take the keyboard.
    if (screens.empty()) return;
    // The first screen marked main gets the keyboard; if none is marked, the first in the list
    // does.
    size_t mainIndex = 0;
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].isMain) {
            mainIndex = i;
            break;
        }
    std::vector<CleaningLockWindowHandle> fresh;
    for (const auto& screen : screens) {
        CleaningLockWindowHandle window(new CleaningLockWindow(screen.frame, input));
        window->coverView->show(shown);
        fresh.push_back(std::move(window));
    }
    // The new set is in place before any window is shown, so a focus change caused by showing them
    // is judged against the new windows. The old ones are destroyed when this local goes out of
    // scope.
    auto old = std::move(windows);
    windows = std::move(fresh);
    keyCover = windows[mainIndex].get();
    // The keyboard's window is presented last, so that no other cover comes up after it.
    for (auto& w : windows)
        if (w.get() != keyCover) env.present(*w, false);
    env.present(*keyCover, true);
    // The old windows go only after the new ones are up.
    for (auto& w : old) env.dismiss(*w);
}

void CleaningLockCoverWindows::update(const CleaningLockDisplay& display) {
    // Kept so that a rebuild between two ticks shows the current numbers.
    shown = display;
    for (auto& w : windows) w->coverView->show(display);
    // Also asks on each update which window is active, which catches a change of focus that no
    // observer reported.
    windowBecameKey(env.keyWindow ? env.keyWindow() : nullptr);
}

void CleaningLockCoverWindows::windowBecameKey(QWidget* window) {
    // Presenting the cover can itself change the focus and call back in here; the flag stops that
    // from looping. Without a key cover there is nothing to bring back.
    if (!window || takingKeyboardBack || !keyCover) return;
    for (auto& w : windows)
        if (w.get() == window || w->isAncestorOf(window)) {
            // From now on, a foreign window with the keyboard counts as having taken it and is
            // reported.
            coverWasKey = true;
            return;
        }
    takingKeyboardBack = true;
    env.present(*keyCover, true);
    // Until the cover has been key its own activation is on its way: on X
    // the window that had the keyboard (the menu bar strip the status menu
    // hands it back to) reads as key a moment longer. No other window took
    // anything then.
    if (coverWasKey)
        if (auto who = input.lock()) who->anotherWindowBecameKey();
    takingKeyboardBack = false;
}

void CleaningLockCoverWindows::dismiss() {
    // The observers go first, so that no screen or focus change can rebuild the covers while they
    // are taken down.
    observers.clear();
    // Moving the windows out first means a call that arrives during the loop finds no covers and
    // no key window. A second dismiss then has nothing to do.
    auto former = std::move(windows);
    windows.clear();
    keyCover = nullptr;
    for (auto& w : former) env.dismiss(*w);
}

std::vector<CleaningLockCoverWindows::Screen> cleaningLockLiveScreens() {
    std::vector<CleaningLockCoverWindows::Screen> screens;
    uint32_t ids[16] = {};
    uint32_t count = 0;
    // At most 16 displays are covered. On an error the list is empty, which present reports as a
    // failure.
    if (CG::CGGetOnlineDisplayList(16, ids, &count) != 0) return screens;
    const auto qtScreens = QGuiApplication::screens();
    const QRect primary = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1440, 900);
    bool mainTaken = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == 0x00FFFFFF) continue;  // the system's placeholder stands for no display
        // Displays and Qt screens are paired by position. A display beyond Qt's list gets a frame
        // of the primary's size set to the right: with a primary 1440 wide, index 2 starts 2880 to
        // the right of it.
        QRect frame = int(i) < qtScreens.size() ? qtScreens[int(i)]->geometry() : primary.translated(primary.width() * int(i), 0);
        const bool builtIn = CG::CGDisplayIsBuiltin(ids[i]);
        // Only the first built-in display becomes main. With external displays alone none is
        // marked, and rebuild falls back to the first.
        screens.push_back({frame, builtIn && !mainTaken});
        mainTaken = mainTaken || builtIn;
    }
    return screens;
}

CleaningLockCoverWindows::Environment CleaningLockCoverWindows::Environment::live() {
    Environment env;
    env.screens = cleaningLockLiveScreens;
    env.present = [](CleaningLockWindow& window, bool asKey) {
        window.show();
        window.raise();
        // Only the key cover asks for activation; doing so for every screen would pass the
        // keyboard from window to window.
        if (!asKey) return;
        window.activateWindow();
        window.coverView->setFocus();
    };
    // Hides only; the deletion is left to the window handle.
    env.dismiss = [](CleaningLockWindow& window) { window.hide(); };
    env.keyWindow = [] { return QApplication::activeWindow(); };
    env.observe = [](std::weak_ptr<CleaningLockCoverWindows> weak) {
        std::vector<std::shared_ptr<void>> handles;
        // The connection lasts as long as this object. Clearing the handles destroys it, and Qt
        // then disconnects the closure.
        auto context = std::make_shared<QObject>();
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, context.get(), [weak](QWindow* focused) {
            auto self = weak.lock();
            if (!self || !focused) return;
            // Qt names the focused window as a QWindow, while the covers are compared as widgets,
            // so the matching top-level widget is looked up first.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == focused) self->windowBecameKey(w);
        });
        handles.push_back(context);
        const auto main = Dispatch::onQueue(Dispatch::Queue::main());
        handles.push_back(std::make_shared<CG::ScreenParametersObserver>(main, [weak] {
            if (auto self = weak.lock()) self->rebuild();
        }));
        // Losing activation is only reported here; what follows from it is up to the input.
        handles.push_back(std::make_shared<AppKit::ResignActiveObserver>(main, [weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto who = self->input.lock()) who->anotherAppCameForward();
        }));
        return handles;
    };
    return env;
}
