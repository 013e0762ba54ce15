// The windows the application opens: Settings (once per process, on a pane
// or a module's page) and what its panes reach of the application.

#include <QApplication>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Settings/SettingsWindow.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Analytics has no address to send to yet: requests wait, queued, and
// nothing leaves the Mac.
class UnsentAnalyticsTransport final : public AnalyticsTransporting {
public:
    void postEvents(const AnalyticsBatch&, Completion) override {}
    void postWithdrawal(const AnalyticsWithdrawal&, Completion) override {}
};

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
    bool analyticsConsentGranted() const override { return client()->consentGranted(); }
    void grantAnalyticsConsent() override { client()->grantConsent(); }
    void withdrawAnalyticsConsent() override { client()->withdrawConsent(); }

private:
    // The delegate's client (the one the onboarding records consent with).
    std::shared_ptr<AnalyticsClient> client() const {
        if (auto d = delegate_.lock()) {
            if (auto shared = d->onboardingAnalytics()) return shared;
        }
        if (!fallback_) {
            fallback_ = AnalyticsClient::make(Preferences::Defaults::standard(), std::make_shared<UnsentAnalyticsTransport>(),
                                              [] { return Time::now(); }, [] { return UpdaterController::currentVersion(); }, true);
        }
        return fallback_;
    }
    std::weak_ptr<AppDelegate> delegate_;
    mutable std::shared_ptr<AnalyticsClient> fallback_;
};

}  // namespace

std::shared_ptr<SettingsActions> AppDelegate::settingsActions() {
    if (!settingsActions_) settingsActions_ = std::make_shared<DelegateSettingsActions>(weak_from_this());
    return settingsActions_;
}

void AppDelegate::showSettingsWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (!settingsWC) settingsWC = std::make_unique<SettingsWindowController>(settingsActions());
    settingsWC->show();
    DiagnosticLog::log("settings: window shown (" + settingsWC->tabs().selectedTitle() + ")");
}

void AppDelegate::showModulePage(const std::string& moduleID) {
    requestNotificationPermissionOnce();
    if (!settingsWC) return;
    settingsWC->showModule(moduleID);
}
