#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"

#include <QApplication>
#include <QKeyEvent>

#include <memory>

#include "Platform/Dispatch/Dispatch.h"

namespace SimulatedKeyboard {
namespace {

int qtKey(Events::Key key) {
    switch (key) {
        case Events::Key::returnKey: return Qt::Key_Return;
        case Events::Key::escape: return Qt::Key_Escape;
        case Events::Key::tab: return Qt::Key_Tab;
        case Events::Key::space: return Qt::Key_Space;
    }
    return 0;
}

QString text(Events::Key key) {
    switch (key) {
        case Events::Key::returnKey: return "\r";
        case Events::Key::escape: return QString(QChar(27));
        case Events::Key::tab: return "\t";
        case Events::Key::space: return " ";
    }
    return {};
}

}  // namespace

bool canBecomeKey(const QWidget* w) {
    if (!w || !w->isVisible() || w->isMinimized()) return false;
    if (w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) || w->testAttribute(Qt::WA_ShowWithoutActivating)) return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

QWidget* keyWindow() {
    // A panel that never becomes key never gets keys, even where the
    // platform made it the active window (offscreen Qt activates every
    // window it shows).
    if (QWidget* active = QApplication::activeWindow(); canBecomeKey(active)) return active;
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (canBecomeKey(w)) found = w;
    return found;
}

void deliver(Events::Key key, QWidget* window) {
    if (!window) return;
    // As a Mac does: the key window's focused control gets the key first;
    // what it leaves goes up to its containers and the window's own key
    // handling (default and cancel buttons).
    QWidget* focused = window->focusWidget();
    QWidget* target = focused && focused->isVisible() && focused->window() == window ? focused : window;
    QKeyEvent press(QEvent::KeyPress, qtKey(key), Qt::NoModifier, text(key));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey(key), Qt::NoModifier, text(key));
    QApplication::sendEvent(target, &release);
}

void install() {
    static std::unique_ptr<Events::KeyPressObserver> observer;
    if (observer) return;
    observer = std::make_unique<Events::KeyPressObserver>(Sim::onQueue(Dispatch::Queue::main()),
                                                          [](Events::Key key) { deliver(key, keyWindow()); });
}

}  // namespace SimulatedKeyboard
