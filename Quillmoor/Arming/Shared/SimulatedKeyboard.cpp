#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>

#include <algorithm>
#include <memory>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/WindowServer/WindowOrder.h"
#include "Quillmoor/Arming/Shared/WindowServerBridge.h"

namespace SimulatedKeyboard {
namespace {

int qtKey(const Events::Key& key) {
    using C = Events::Key::Code;
    switch (key.code) {
        case C::returnKey: return Qt::Key_Return;
        case C::escape: return Qt::Key_Escape;
        case C::tab: return Qt::Key_Tab;
        case C::space: return Qt::Key_Space;
        case C::comma: return Qt::Key_Comma;
        case C::letter: return Qt::Key_A + (key.letter - 'a');
    }
    return 0;
}

QString text(const Events::Key& key) {
    using C = Events::Key::Code;
    // Command held types nothing, as on a Mac.
    if (key.command) return {};
    switch (key.code) {
        case C::returnKey: return "\r";
        case C::escape: return QString(QChar(27));
        case C::tab: return "\t";
        case C::space: return " ";
        case C::comma: return ",";
        case C::letter: return QString(QChar(key.letter));
    }
    return {};
}

// The key window's own key equivalent for a chord: the first enabled
// shortcut of the window for it that shows. Command reads as Control here,
// as the X server's keys do.
bool performKeyEquivalent(QWidget* window, const QKeySequence& chord) {
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        if (!shortcut->isEnabled() || shortcut->key() != chord || shortcut->context() == Qt::ApplicationShortcut) continue;
        auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        if (!owner || !owner->isVisible() || owner->window() != window) continue;
        if (shortcut->context() != Qt::WindowShortcut && !(owner->hasFocus() || owner->isAncestorOf(QApplication::focusWidget()))) continue;
        QMetaObject::invokeMethod(shortcut, "activated");
        return true;
    }
    return false;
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
    // Else the window most recently ordered front that can be key: the
    // application's window list has no stacking order.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (WindowServer::OwnWindow ordered : WindowServer::ownWindowOrder())
        for (QWidget* w : windows)
            if (w == ordered && canBecomeKey(w)) return w;
    // A window shown before the order was kept.
    const auto& order = WindowServer::ownWindowOrder();
    for (QWidget* w : windows)
        if (canBecomeKey(w) && std::find(order.begin(), order.end(), w) == order.end()) return w;
    return nullptr;
}

bool isKey(const QWidget* widget) { return widget && keyWindow() == widget->window(); }

void deliver(const Events::Key& key, QWidget* window) {
    if (!window) return;
    // As a Mac does: the key window's focused control gets the key first;
    // what it leaves goes up to its containers and the window's own key
    // handling (default and cancel buttons). A Command chord the focused
    // control does not claim is the application's menu's (its key filter
    // sees the override) and the window's key equivalent first.
    QWidget* focused = window->focusWidget();
    QPointer<QWidget> target = focused && focused->isVisible() && focused->window() == window ? focused : window;
    const Qt::KeyboardModifiers modifiers = key.command ? Qt::ControlModifier : Qt::NoModifier;
    if (key.command) {
        QKeyEvent override(QEvent::ShortcutOverride, qtKey(key), modifiers, text(key));
        override.setAccepted(false);
        QApplication::sendEvent(target, &override);
        if (!target) return;
        if (!override.isAccepted() && performKeyEquivalent(window, QKeySequence(modifiers | Qt::Key(qtKey(key))))) return;
        if (!target) return;
    }
    QKeyEvent press(QEvent::KeyPress, qtKey(key), modifiers, text(key));
    QApplication::sendEvent(target, &press);
    if (!target) return;
    QKeyEvent release(QEvent::KeyRelease, qtKey(key), modifiers, text(key));
    QApplication::sendEvent(target, &release);
}

void install() {
    static std::unique_ptr<Events::KeyPressObserver> observer;
    if (observer) return;
    WindowServerBridge::install();
    observer = std::make_unique<Events::KeyPressObserver>(Dispatch::onQueue(Dispatch::Queue::main()),
                                                          [](const Events::Key& key) { deliver(key, keyWindow()); });
}

}  // namespace SimulatedKeyboard
