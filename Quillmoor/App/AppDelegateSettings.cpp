// The windows the application opens: Settings (once per process, on a pane
// or a module's page) and what its panes reach of the application.

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/App/UILayoutCheck.h"
#include "Quillmoor/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Settings/SettingsWindow.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

class DelegateSettingsActions final : public SettingsActions {
public:
    explicit DelegateSettingsActions(std::weak_ptr<AppDelegate> delegate) : delegate_(std::move(delegate)) {}

    void showWelcomeGuide() override {
        if (auto d = delegate_.lock()) d->showWelcomeGuide();
    }
    UpdaterController* updater() override {
        auto d = delegate_.lock();
        return d ? &d->updater : nullptr;
    }
    bool hasAnalytics() const override { return true; }
    bool analyticsConsentGranted() const override {
        auto d = delegate_.lock();
        return d && d->analyticsConsentGranted();
    }
    void grantAnalyticsConsent() override {
        if (auto d = delegate_.lock(); d && d->analytics) d->analytics->grantConsent();
    }
    void withdrawAnalyticsConsent() override {
        if (auto d = delegate_.lock(); d && d->analytics) d->analytics->withdrawConsent();
    }

private:
    std::weak_ptr<AppDelegate> delegate_;
};

// For the end-to-end tests on a real X server: with QUILLMOOR_UI_PROBE naming
// a file, the screen rectangles of the Settings window's named views are
// written there ten times a second, so a test clicks what the layout shows
// instead of fixed coordinates. Lines: "<name> <x> <y> <w> <h>", and first
// "idle <0|1>" (no morph, fade or grid reflow running); "fault …" lines name
// what the layout cuts off (UILayoutCheck).
void installUIProbe(SettingsWindowController& settings) {
    const char* path = std::getenv("QUILLMOOR_UI_PROBE");
    QWidget* window = settings.window();
    if (!path || !*path || !window || window->property("uiProbe").toBool()) return;
    window->setProperty("uiProbe", true);
    auto* timer = new QTimer(window);
    const QString file = QString::fromUtf8(path);
    QObject::connect(timer, &QTimer::timeout, window, [&settings, window, file] {
        QString text;
        bool idle = true;
        if (auto modules = std::dynamic_pointer_cast<ModulesPaneController>(settings.tabs().pane(SettingsPane::ID::modules))) {
            idle = !modules->morph() && !(modules->grid() && modules->grid()->isReflowing()) && !modules->isFading();
        }
        text += QString("idle %1\n").arg(idle ? 1 : 0);
        if (window->isVisible()) {
            for (const auto& fault : UILayoutCheck::faults(window)) text += QString::fromStdString("fault " + fault + "\n");
            for (QWidget* w : QList<QWidget*>{window} + window->findChildren<QWidget*>()) {
                if (w->objectName().isEmpty() || !w->isVisible() || (w != window && w->visibleRegion().isEmpty())) continue;
                const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
                text += QString("%1 %2 %3 %4 %5\n").arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
        }
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text.toUtf8());
            out.commit();
        }
    });
    timer->start(100);
}

}  // namespace

std::shared_ptr<SettingsActions> AppDelegate::settingsActions() {
    if (!settingsActions_) settingsActions_ = std::make_shared<DelegateSettingsActions>(weak_from_this());
    return settingsActions_;
}

void AppDelegate::showSettingsWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (!settingsWC) settingsWC = std::make_unique<SettingsWindowController>(settingsActions());
    settingsWC->show();
    installUIProbe(*settingsWC);
    DiagnosticLog::log("settings: window shown (" + settingsWC->tabs().selectedTitle() + ")");
}

void AppDelegate::showModulePage(const std::string& moduleID) {
    requestNotificationPermissionOnce();
    if (!settingsWC) return;
    settingsWC->showModule(moduleID);
}
