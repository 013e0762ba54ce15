/*
 * Turns application activation into callbacks and lets a mouse press bring the application
 * forward. The returned token carries the observer's lifetime, while the click filter is installed
 * on the application object, which owns it.
 */
#include "Quillmoor/Arming/Shared/AppActivation.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"

std::shared_ptr<void> observeAppBecameActive(std::function<void()> action) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* connection = new QMetaObject::Connection(
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [action = std::move(action)](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) action();
        }));
    // The deleter disconnects, so the calls stop when the last copy of the token goes.
    return std::shared_ptr<QMetaObject::Connection>(connection, [](QMetaObject::Connection* c) {
        QObject::disconnect(*c);
        delete c;
    });
}

namespace {

class ClickActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (SimulatedKeyboard::canBecomeKey(window) && !AppKit::isActive()) AppKit::activateIgnoringOtherApps();
        // False lets the press travel on to the widget it was meant for.
        return false;
    }
};

}  // namespace

void activateOnClick() {
    static bool installed = false;
    auto* app = QCoreApplication::instance();
    if (!app || installed) return;
    // Set only once an application exists, so a call made too early can be repeated.
    installed = true;
    app->installEventFilter(new ClickActivation(app));
}
