// The application's share of user notifications: the presenter as the
// centre's delegate, the categories its modules post in, and where the
// user's responses go.

#include <QGuiApplication>

#include <algorithm>

#include "Platform/Notifications/NotificationCenter.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"

namespace {

// Modules describe their categories in a type of their own; these are gathered from the hub's
// runtimes, stripped of repeats, converted to the platform's type and handed to the centre as one
// list. Responses travel the other way: the presenter's callback copies the identifiers and user
// info out of each one and passes them to the hub, and a response that arrives with no hub is
// dropped. Without a notification centre, installing the presenter and registering categories do
// nothing.
Notifications::Category platformCategory(const UserNotificationCategory& c) {
    Notifications::Category out{c.identifier, {}};
    for (const auto& a : c.actions) out.actions.push_back({a.identifier, a.title, a.foreground});
    return out;
}

// Foreground presentation depends on whether the application is active.
void followApplicationState() {
    // Becomes true only once an application object exists, so a call made too early can be
    // repeated later. After that it keeps a second connection from being made.
    static bool following = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (following || !app) return;
    following = true;
    // The signal reports later changes only, so the present state has to be passed on here first.
    Notifications::setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                     [](Qt::ApplicationState state) { Notifications::setApplicationActive(state == Qt::ApplicationActive); });
}

}  // namespace

std::vector<UserNotificationCategory> moduleNotificationCategories(const std::vector<std::shared_ptr<ModuleRuntime>>& runtimes) {
    std::vector<UserNotificationCategory> all;
    for (const auto& runtime : runtimes) {
        for (auto& category : runtime->notificationCategories()) all.push_back(std::move(category));
    }
    return all;
}

void AppDelegate::installNotificationPresenter() {
    auto center = notificationCenter();
    if (!center) return;
    followApplicationState();
    center->setDelegate(notificationPresenter);
}

void AppDelegate::registerNotificationCategories() {
    auto center = notificationCenter();
    if (!center) return;
    std::vector<UserNotificationCategory> categories;
    static const std::vector<std::shared_ptr<ModuleRuntime>> none;
    for (auto& category : moduleNotificationCategories(moduleHub ? moduleHub->runtimes() : none)) {
        // Runtimes may declare equal categories; the first one met stays, so the list keeps the
        // order of the runtimes.
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) categories.push_back(std::move(category));
    }
    std::vector<Notifications::Category> platform;
    for (const auto& c : categories) platform.push_back(platformCategory(c));
    center->setNotificationCategories(platform);
}

void AppDelegate::routeNotificationResponses() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The presenter keeps this callback, so a strong pointer here could keep the delegate alive
    // through its own presenter.
    notificationPresenter->setOnResponse([weak](const Notifications::Response& response) {
        auto self = weak.lock();
        if (!self) return;
        self->handleNotificationResponse(
            {response.actionIdentifier, response.notification.request.categoryIdentifier, response.notification.request.identifier,
             response.notification.request.userInfo});
    });
}

void AppDelegate::handleNotificationResponse(const UserNotificationResponse& response) {
    if (moduleHub) moduleHub->handleNotificationResponse(response);
}
