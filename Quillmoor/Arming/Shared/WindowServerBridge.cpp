/*
 * Keeps the window server's model of the application's windows in step with what Qt does to them.
 * One event filter on the application sees top-level windows being shown, activated, hidden and
 * moved, and records their level and order in the model. From that model it restacks raised
 * windows and sheets, closes sheets whose window went, and hands the key status on. Work that
 * raises, activates or closes windows is mostly put off to a later turn of the event loop, behind
 * guarded pointers, because windows can vanish meanwhile. Everything runs on the main thread.
 */
#include "Quillmoor/Arming/Shared/WindowServerBridge.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/WindowServer/WindowList.h"
#include "Platform/WindowServer/WindowOrder.h"
#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"

namespace WindowServerBridge {
namespace {

constexpr const char* levelProperty = "quillmoorWindowLevel";

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

bool ordersOnItsOwn(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return type == Qt::Popup || type == Qt::ToolTip;
}

// The order of the tests decides: a window with both the bypass and the stay-on-top flag gets the
// screen saver level, not the floating one.
int levelFromFlags(const QWidget* w) {
    if (ordersOnItsOwn(w)) return WindowServer::Level::popUpMenu;
    const Qt::WindowFlags flags = w->windowFlags();
    if (flags.testFlag(Qt::X11BypassWindowManagerHint)) return WindowServer::Level::screenSaver;
    if (flags.testFlag(Qt::WindowStaysOnTopHint)) return WindowServer::Level::floating;
    return WindowServer::Level::normal;
}

// Whether a window could be key once shown (its flags, not its visibility).
bool takesKeys(const QWidget* w) {
    if (w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) || w->testAttribute(Qt::WA_ShowWithoutActivating)) return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

// Compares addresses only and never dereferences the model's entry, so an entry without a live
// top-level widget simply gives null.
QWidget* widgetFor(WindowServer::OwnWindow ordered) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w == ordered) return w;
    return nullptr;
}

class Bridge : public QObject {
public:
    explicit Bridge(QObject* parent) : QObject(parent) {
        // Another process's window ordered front (System Settings' viewer
        // says so once it has raised itself).
        raisedElsewhere_ = WindowServer::observeOrderedFrontElsewhere(Dispatch::onQueue(Dispatch::Queue::main()),
                                                                      [self = QPointer<Bridge>(this)] {
                                                                          if (self) self->restackSoon();
                                                                      });
    }

    // Several requests in one turn of the event loop, such as a show followed by an activation,
    // end in a single restack. The flag is cleared before restacking, so a request made during it
    // schedules another pass.
    void restackSoon() {
        if (restackPending_) return;
        restackPending_ = true;
        QTimer::singleShot(0, this, [this] {
            restackPending_ = false;
            restack();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The filter sees the events of every object in the application, so the cheap type test
        // comes before the cast. It returns false on every path, and the window still gets its
        // event.
        if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::Hide && type != QEvent::Move) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) return false;
        switch (type) {
        case QEvent::Show:
            track(widget);
            WindowServer::orderOwnWindowFront(widget);
            keepBelowTheMenuBar(widget);
            restackSoon();
            break;
        case QEvent::WindowActivate:
            track(widget);
            WindowServer::orderOwnWindowFront(widget);
            passActivationToSheet(widget);
            restackSoon();
            break;
        case QEvent::Hide:
            hidden(widget);
            break;
        case QEvent::Move:
            keepBelowTheMenuBar(widget);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void track(QWidget* widget) {
        WindowServer::setOwnWindowLevel(widget, level(widget));
        // Tracking is repeated at each show and activation; the unique connection keeps `gone`
        // from running once for each of them.
        connect(widget, &QObject::destroyed, this, &Bridge::gone, Qt::UniqueConnection);
    }

    // By the time `destroyed` is emitted the widget part no longer exists, so the pointer serves
    // only as a key. The sheets are looked up before the window is forgotten.
    void gone(QObject* window) {
        closeSheetsOf(window);
        WindowServer::forgetOwnWindow(window);
    }

    // A sheet goes with its window, by its own close path.
    void closeSheetsOf(const QObject* window) {
        for (WindowServer::OwnWindow s : WindowServer::sheetsOf(window))
            if (QWidget* sheet = widgetFor(s); sheet && sheet->isVisible()) {
                QPointer<QWidget> guard(sheet);
                // Closing waits until the window's own hiding or destruction has finished. By then
                // the sheet may be deleted or hidden already, hence the second check.
                QTimer::singleShot(0, this, [guard] {
                    if (guard && guard->isVisible()) guard->close();
                });
            }
    }

    // Windows above the normal level, and sheets, raised back to front so
    // the display server's stacking matches the model's.
    void restack() {
        const auto& order = WindowServer::ownWindowOrder();
        // The order runs front to back and each raise puts a window on top, so the walk is
        // reversed. With a floating palette in front, then a document, then a floating inspector,
        // the inspector is raised first and the palette last; the document is not raised.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            QWidget* w = widgetFor(*it);
            if (!w || !w->isVisible() || ordersOnItsOwn(w)) continue;
            if (WindowServer::ownWindowLevel(w) > WindowServer::Level::normal || WindowServer::sheetParent(w)) w->raise();
        }
    }

    void passActivationToSheet(QWidget* window) {
        for (WindowServer::OwnWindow s : WindowServer::sheetsOf(window)) {
            QWidget* sheet = widgetFor(s);
            if (!sheet || !sheet->isVisible()) continue;
            // Only the first visible sheet gets the activation. Its own activation event comes
            // back through the filter, so a sheet that carries another sheet passes it further on.
            QPointer<QWidget> guard(sheet);
            QTimer::singleShot(0, this, [guard] {
                if (!guard || !guard->isVisible()) return;
                guard->raise();
                guard->activateWindow();
            });
            return;
        }
    }

    void hidden(QWidget* widget) {
        // No active window counts as well, since the focus may already have left when the hide
        // event arrives.
        const bool wasKey = QApplication::activeWindow() == widget || QApplication::activeWindow() == nullptr;
        WindowServer::orderOwnWindowOut(widget);
        closeSheetsOf(widget);
        // Asks `takesKeys` rather than `canBecomeKey`, which would refuse this window because it
        // is no longer visible.
        if (!wasKey || !takesKeys(widget)) return;
        // The key window went: the application's next window that can be
        // key becomes key, whatever the display server did with the focus.
        handOverKey(0);
    }

    // Asked again a moment later while no window took it: the X server
    // ignores a focus request stamped before its last focus change, which
    // the window's unmapping can be.
    void handOverKey(int attempt) {
        // At most four tries: attempt 0 on the next turn, then attempts 1 to 3 at 150 ms
        // intervals. A window that can be key having become active ends the chain, as does having
        // no candidate.
        QTimer::singleShot(attempt == 0 ? 0 : 150, this, [this, attempt] {
            if (SimulatedKeyboard::canBecomeKey(QApplication::activeWindow())) return;
            QWidget* next = SimulatedKeyboard::keyWindow();
            if (!next) return;
            next->raise();
            next->activateWindow();
            if (attempt < 3) handOverKey(attempt + 1);
        });
    }

    void keepBelowTheMenuBar(QWidget* widget) {
        if (headless() || !widget->isVisible() || ordersOnItsOwn(widget)) return;
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (!primary || widget->screen() != primary) return;
        const QRect screen = primary->geometry();
        const QRect frame = widget->frameGeometry();
        const WindowServer::Bounds kept = WindowServer::constrainFrame(
            {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())},
            {double(screen.x()), double(screen.y()), double(screen.width()), double(screen.height())}, level(widget));
        // Moves by the difference only: a frame top at 10 with a permitted top of 30 shifts the
        // window down by 20 and leaves x alone. The move sends another Move event here, which does
        // nothing once the two tops agree.
        if (int(kept.y) != frame.y()) widget->move(widget->x(), widget->y() + int(kept.y) - frame.y());
    }

    bool restackPending_ = false;
    std::shared_ptr<void> raisedElsewhere_;
};

}  // namespace

void install() {
    static bool installed = false;
    // A call made before the application object exists leaves the flag unset, so a later call can
    // still install the bridge.
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(new Bridge(qApp));
}

void setLevel(QWidget* window, int level) {
    if (!window) return;
    // The property makes the level last: `track` sets the level anew at every show and activation,
    // and would otherwise fall back to the one derived from the window's flags.
    window->setProperty(levelProperty, level);
    WindowServer::setOwnWindowLevel(window, level);
}

int level(const QWidget* window) {
    if (!window) return WindowServer::Level::normal;
    const QVariant set = window->property(levelProperty);
    return set.isValid() ? set.toInt() : levelFromFlags(window);
}

void attachSheet(QWidget* sheet, QWidget* window) {
    if (!sheet || !window) return;
    // A child widget may be given; it is resolved to its top-level window, which is what the
    // filter later looks sheets up by.
    WindowServer::attachSheet(sheet, window->window());
}

void detachSheet(QWidget* sheet) { WindowServer::detachSheet(sheet); }

}  // namespace WindowServerBridge
