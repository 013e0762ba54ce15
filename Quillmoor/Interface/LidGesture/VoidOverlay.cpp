/*
 * Runs the closing sheet from a hidden window through activation to its retreat. make() builds the
 * window and view and wires their callbacks; activate() colours, places and shows them, then
 * starts a repeating watchdog. Each update() passes a target to the view and, while the watchdog
 * runs, records when samples and real motion last came. The run ends either when the view reports
 * idle, which cancels the watchdog and hides the window, or when the watchdog finds a record too
 * old, fades the sheet and calls onStalled.
 */
#include "Quillmoor/Interface/LidGesture/VoidOverlay.h"

#include "Platform/Displays/ScreenNotch.h"
#include "Quillmoor/Arming/OnlineDisplay.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdio>

// A function-local static is built on the first call, so the palette does not hang on the order in
// which globals of different files are initialised, and the reference stays good afterwards.
const VoidAccent& VoidAccent::standard() {
    static const VoidAccent palette{Quill::Color::light, Quill::Color::blue, Quill::Color::deep, Quill::Color::dusk,
                                    Quill::Color::night};
    return palette;
}

const VoidAccent& VoidAccent::green() {
    static const VoidAccent palette{Quill::Color::hex(0xB8FF1F), Quill::Color::hex(0x77A610), Quill::Color::hex(0x456306),
                                    Quill::Color::hex(0x2C4102), Quill::Color::hex(0x1D2C01)};
    return palette;
}

namespace {

// The simulated Mac's built-in panel is shown on the primary Qt screen.
std::optional<QRect> primaryBuiltInScreen() {
    // The display list only answers whether a built-in panel is online; the rectangle comes from
    // Qt. An unreadable list, no built-in panel and no primary screen all give none.
    const auto displays = OnlineDisplay::current();
    if (!displays) return std::nullopt;
    bool builtIn = false;
    for (const auto& d : *displays) builtIn = builtIn || d.isBuiltIn;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!builtIn || !screen) return std::nullopt;
    return screen->geometry();
}

// What the built-in screen reports of its camera housing, in the sheet's
// y-up coordinates.
NotchScreen notchScreen(const QRect& screen) {
    const auto insets = ScreenNotch::builtInInsets(screen.width(), screen.height());
    NotchScreen n;
    // The frame starts at 0, 0 wherever the screen lies in the global arrangement, because the
    // view fills the window and works in local coordinates.
    n.frame = QRectF(0, 0, screen.width(), screen.height());
    n.safeAreaTopInset = insets.safeAreaTopInset;
    // An area that is not reported stays absent instead of becoming a zero rectangle, so the sheet
    // can tell the two apart.
    const auto area = [](const std::optional<ScreenNotch::Area>& a) -> std::optional<QRectF> {
        if (!a) return std::nullopt;
        return QRectF(a->x, a->y, a->width, a->height);
    };
    n.auxiliaryTopLeftArea = area(insets.auxiliaryTopLeftArea);
    n.auxiliaryTopRightArea = area(insets.auxiliaryTopRightArea);
    return n;
}

}  // namespace

// The constructor is private, so make_shared cannot reach it and the object is made with new. The
// callbacks are wired here and not in the constructor because a weak pointer needs the shared
// owner to exist first. A QApplication must exist before the widget is made.
std::shared_ptr<VoidOverlay> VoidOverlay::make(ScreenLookup lookup) {
    auto* window = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                            Qt::X11BypassWindowManagerHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Showing the window must not take the focus from the program in use.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setFocusPolicy(Qt::NoFocus);
    // The window is the view's parent and deletes it, so the overlay's view reference is good only
    // as long as the window lives.
    auto* view = new VoidSheetView(window);
    std::shared_ptr<VoidOverlay> overlay(new VoidOverlay(window, view, lookup ? std::move(lookup) : primaryBuiltInScreen));
    // The overlay owns the window, which owns the view and its callback. A strong pointer captured
    // there would close a ring and the overlay would never be destroyed.
    std::weak_ptr<VoidOverlay> weak = overlay;
    // The display arrangement changed: follow the built-in screen.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto follow = [weak] {
            if (auto self = weak.lock()) self->screenParametersChanged();
        };
        // With the window as context object, Qt drops these connections when the window is
        // destroyed.
        QObject::connect(app, &QGuiApplication::screenAdded, window, follow);
        QObject::connect(app, &QGuiApplication::screenRemoved, window, follow);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, window, follow);
        for (QScreen* s : app->screens()) QObject::connect(s, &QScreen::geometryChanged, window, follow);
    }
    view->onIdle = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // A finished gesture sends no more samples, so a watchdog left running would report a
        // stall after staleInterval.
        self->staleWatchdog.cancel();
        self->view.setRenderingActive(false);
        self->hideWindow();
    };
    return overlay;
}

VoidOverlay::VoidOverlay(QWidget* window, VoidSheetView* v, ScreenLookup lookup)
    : view(*v), window_(window), builtInScreen(std::move(lookup)) {
    view.setRenderingActive(false);
    // Dates far in the past stand for no sample yet; startLivenessWatchdog() replaces both.
    progressLiveness.lastSampleAt = Time::Date{-1e12};
    progressLiveness.lastMotionAt = Time::Date{-1e12};
    apply(VoidAccent::standard());
    // The sheet is dressed from the start, but appliedAccent stays empty until an activation has
    // chosen a palette.
    appliedAccent.reset();
}

VoidOverlay::~VoidOverlay() {
    staleWatchdog.cancel();
    // The QPointer turns null if the window was deleted elsewhere, and deleting null does nothing.
    delete window_.data();
}

void VoidOverlay::apply(const VoidAccent& a) {
    auto& s = view.sheet;
    s.showHUD = false;
    s.setRenderer(VoidRenderer::unified);
    s.setEdgeStyle(VoidEdgeStyle::dither);
    s.setQuillStyle(VoidSheetRenderer::QuillStyle::dither);
    s.quillCell = 3;
    s.quillTones[0] = a.deep;
    s.quillTones[1] = a.body;
    s.quillTones[2] = a.light;
    // The dither settings are read, changed in one field and written back, which keeps the others
    // as they were.
    auto d = s.dither();
    d.cell = 3;
    s.setDither(d);
    // The tones run from night to light, so the last one is the accent's light colour.
    s.setGlowTones({a.night, a.dusk, a.deep, a.body, a.light});
    s.rebuildMark();
    appliedAccent = a;
}

std::optional<QRect> VoidOverlay::ensureWindow() {
    auto screen = builtInScreen ? builtInScreen() : std::nullopt;
    if (!screen || !window_) return std::nullopt;
    if (window_->geometry() != *screen) window_->setGeometry(*screen);
    view.setGeometry(0, 0, screen->width(), screen->height());
    // The notch is read anew on each activation, so a changed housing or screen size is picked up.
    view.screen = notchScreen(*screen);
    return screen;
}

void VoidOverlay::activate() {
    // The accent is asked for at each activation, so a new choice shows from the next one on.
    apply(accent ? accent() : VoidAccent::standard());
    const auto displays = OnlineDisplay::current();
    // A display list that cannot be read does not count as mirrored; the screen lookup then
    // decides alone.
    const bool mirrored = displays && OnlineDisplay::isSingleMirrorSet(*displays);
    const auto screen = mirrored ? std::nullopt : ensureWindow();
    if (!screen) {
        view.setRenderingActive(false);
        hideWindow();
        send("gesture overlay: activation skipped; built-in display unavailable or mirrored");
        // The watchdog runs even with nothing on screen, so the application still hears through
        // onStalled that the samples have ended.
        startLivenessWatchdog();
        return;
    }
    // The sheet is put back to its start before the window appears, or the end of an earlier run
    // could show for a moment.
    view.jump(0, 0);
    window_->show();
    window_->raise();
    view.setRenderingActive(true);
    char scale[16];
    std::snprintf(scale, sizeof scale, "%.1f", window_->devicePixelRatioF());
    send(std::string("gesture overlay: activated renderer=unified window=") + (isVisible() ? "true" : "false") +
         " size=" + std::to_string(screen->width()) + "x" + std::to_string(screen->height()) + " scale=" + scale);
    startLivenessWatchdog();
}

void VoidOverlay::update(double p) {
    if (staleWatchdog.isValid()) {
        const Time::Date now = Time::now();
        progressLiveness.lastSampleAt = now;
        // The comparison is with the last progress that counted, not with the last sample, so slow
        // drift adds up. From 0 with a minimum of 0.002, a sample of 0.0015 is ignored, but 0.003
        // counts and becomes the new mark.
        if (std::fabs(p - progressLiveness.lastMeaningfulProgress) >= progressLiveness.minimumMotion) {
            progressLiveness.lastMeaningfulProgress = p;
            progressLiveness.lastMotionAt = now;
            if (!didLogMotion) {
                didLogMotion = true;
                send("gesture overlay: meaningful progress received");
            }
        }
    }
    view.setTTarget(p);
}

void VoidOverlay::startLivenessWatchdog() {
    const Time::Date now = Time::now();
    // Both dates start at now, which grants a full staleInterval before the first sample is due.
    progressLiveness = VoidProgressLiveness{now, now, view.tTarget(), 0.002};
    didLogMotion = false;
    staleWatchdog.cancel();
    std::weak_ptr<VoidOverlay> weak = weak_from_this();
    // With the default of 1.5 s this ticks every 0.5 s. The age must exceed the interval, so a
    // stall is noticed roughly 1.5 to 2 s after the last sample.
    staleWatchdog = Dispatch::Timer::repeating(Dispatch::Queue::main(), std::min(staleInterval / 3, 0.5), [weak] {
        if (auto self = weak.lock()) self->watchdogTick();
    });
}

void VoidOverlay::watchdogTick() {
    const Time::Date now = Time::now();
    std::string reason;
    // Missing samples are tested first, because without samples the motion date is old too and the
    // log would name the wrong cause.
    if (now - progressLiveness.lastSampleAt > staleInterval)
        reason = "no samples";
    else if (now - progressLiveness.lastMotionAt > staleInterval)
        reason = "repeated samples without motion";
    else
        return;
    // The timer is dropped before onStalled runs, so a stall is reported once and a callback that
    // starts a new watchdog keeps it.
    staleWatchdog = Dispatch::Timer();
    send("gesture overlay: watchdog fired (" + reason + ", renderer=unified, visible=" + (isVisible() ? "true" : "false") +
         ")");
    if (isVisible()) view.cancelSmoothly(0.22);
    if (onStalled) onStalled();
}

void VoidOverlay::stopLivenessWatchdog() {
    // Drawing stops along with the watchdog, but the window is not hidden.
    staleWatchdog = Dispatch::Timer();
    view.setRenderingActive(false);
}

void VoidOverlay::pauseRendering() {
    staleWatchdog = Dispatch::Timer();
    view.setRenderingActive(false);
}

void VoidOverlay::hideForOtherDisplay() {
    // Drawing stops even if the window is already hidden. The watchdog is left running, so
    // onStalled can still follow.
    view.setRenderingActive(false);
    if (!isVisible()) return;
    hideWindow();
    send("gesture overlay: hidden; another display shows the picture");
}

bool VoidOverlay::isVisible() const { return window_ && window_->isVisible(); }

void VoidOverlay::hideWindow() {
    if (window_) window_->hide();
}

void VoidOverlay::screenParametersChanged() {
    // A hidden or paused overlay is left where it is; the next activate() places it afresh.
    if (!isVisible() || !view.renderingActive()) return;
    auto screen = builtInScreen ? builtInScreen() : std::nullopt;
    if (!screen) return;
    if (window_->geometry() != *screen) window_->setGeometry(*screen);
    view.screen = notchScreen(*screen);
}
