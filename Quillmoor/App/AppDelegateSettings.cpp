// The windows the application opens: Settings (once per process, on a pane
// or a module's page) and what its panes reach of the application.

#include <QApplication>

#include "Platform/Host/SharedReading.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/App/UIProbe.h"
#include "Quillmoor/Interface/Permissions/PermissionGuidePanel.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "QuillmoorCore/DiagnosticLog.h"

class AppDelegate::SettingsActionsRole final : public SettingsActions {
public:
    explicit SettingsActionsRole(std::weak_ptr<AppDelegate> delegate) : delegate_(std::move(delegate)) {}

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

std::shared_ptr<SettingsActions> AppDelegate::settingsActions() {
    if (!settingsActions_) settingsActions_ = std::make_shared<SettingsActionsRole>(weak_from_this());
    return settingsActions_;
}

void AppDelegate::showSettingsWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    {
        // One reading of the Mac for the open: every card's state and every
        // module's availability read it, and a change made on the way ends it.
        const Host::SharedReadScope oneReading;
        if (!settingsWC && preparedSettingsWC_) settingsWC = std::move(preparedSettingsWC_);
        if (!settingsWC) settingsWC = std::make_unique<SettingsWindowController>(settingsActions());
        settingsWC->show();
    }
    // The probe reports the Settings window idle while no morph, fade or grid reflow runs, no
    // switch waits for its save (the module acts, and may ask for a permission, only then), and
    // no permission panel fades: a dismissed one stays on screen until its fade ends.
    UIProbe::setIdleCheck([settings = settingsWC.get()] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<PermissionGuidePanel*>(window); panel && panel->isFading()) return false;
        auto modules = std::dynamic_pointer_cast<ModulesPaneViewController>(settings->tabs().pane(SettingsPane::ID::modules));
        return !modules || (!modules->morph() && !(modules->grid() && modules->grid()->isReflowing()) && !modules->isFading() &&
                            !modules->hasUnsavedSwitches());
    });
    DiagnosticLog::log("settings: window shown (" + settingsWC->tabs().selectedTitle() + ")");
}

// Built unshown while the launch is idle; the first open takes it. Until
// then nothing else sees it: what acts on an open window asks `settingsWC`.
void AppDelegate::prepareSettingsWindow() {
    if (settingsWC || preparedSettingsWC_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const Host::SharedReadScope oneReading;
    preparedSettingsWC_ = std::make_unique<SettingsWindowController>(settingsActions());
}

void AppDelegate::showModulePage(const std::string& moduleID) {
    requestNotificationPermissionOnce();
    if (!settingsWC) return;
    settingsWC->showModule(moduleID);
}
