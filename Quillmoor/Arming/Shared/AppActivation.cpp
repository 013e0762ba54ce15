#include "Quillmoor/Arming/Shared/AppActivation.h"

#include <QGuiApplication>
#include <QObject>

std::shared_ptr<void> observeAppBecameActive(std::function<void()> action) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* connection = new QMetaObject::Connection(
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [action = std::move(action)](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) action();
        }));
    return std::shared_ptr<QMetaObject::Connection>(connection, [](QMetaObject::Connection* c) {
        QObject::disconnect(*c);
        delete c;
    });
}
