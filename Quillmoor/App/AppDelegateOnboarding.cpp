// The onboarding windows: the first-run gate, the replay of the welcome
// guide and the developer tuning mode.

#include <QApplication>

#include "Platform/Workspace/AppActivation.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/Onboarding/OnboardingTune.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"

namespace {

bool hasWindowSystem() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Drops a controller on a later turn of the main queue: never inside the
// close callback of its own window.
void releaseLater(std::shared_ptr<OnboardingWindowController>& field) {
    if (!field) return;
    Dispatch::Queue::main().async([retired = std::move(field)] {});
    field = nullptr;
}

}  // namespace

std::shared_ptr<AnalyticsClient> AppDelegate::onboardingAnalytics() { return analytics; }

namespace {

std::shared_ptr<OnboardingFinalePresenter> makeFinalePresenter(std::weak_ptr<AppDelegate> weak) {
    return OnboardingFinalePresenter::make("Quillmoor lives up here", 12.0, [weak]() -> StatusButton* {
        auto s = weak.lock();
        return s && s->statusItem ? s->statusItem->button() : nullptr;
    });
}

// Brings the application forward on the Mac first: a window shown by an
// application in the back stands behind the front application's windows.
void present(OnboardingWindowController& controller, bool centreWhenHidden) {
    AppKit::activateIgnoringOtherApps();
    if (centreWhenHidden && controller.window() && !controller.window()->isVisible()) controller.centerWindow();
    controller.showWindow();
}

}  // namespace

bool AppDelegate::onboardingGateDue() const {
    return !Preferences::Defaults::standard()->value(AppSettings::onboardingCompletedKey) && !onboardingWC && !launchedToOpenURL;
}

void AppDelegate::showOnboardingGate() {
    if (!hasWindowSystem()) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    if (!onboardingWC) {
        onboardingWC = OnboardingWindowController::make(OnboardingWindowController::Mode::gate, onboardingAnalytics(),
                                                        makeFinalePresenter(weak), [weak] {
                                                            if (auto s = weak.lock()) s->onboardingWindowClosed();
                                                        });
        DiagnosticLog::log("onboarding gate shown");
    }
    present(*onboardingWC, true);
}

void AppDelegate::onboardingWindowClosed() {
    Preferences::Defaults::standard()->set(AppSettings::onboardingCompletedKey, true);
    releaseLater(onboardingWC);
    refreshStatus();
}

void AppDelegate::showWelcomeGuide() {
    if (!hasWindowSystem()) return;
    if (reviewWC) {
        reviewWC->showWindow();
        return;
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    reviewWC = OnboardingWindowController::make(OnboardingWindowController::Mode::review, onboardingAnalytics(),
                                                makeFinalePresenter(weak), [weak] {
                                                    if (auto s = weak.lock()) releaseLater(s->reviewWC);
                                                });
    present(*reviewWC, true);
}

void AppDelegate::showTuningMode() {
    if (!hasWindowSystem() || tuneCoordinator) return;
    // A Dock application in front of the others, with only its window.
    AppKit::setActivationPolicy(Workspace::ActivationPolicy::regular);
    tuneCoordinator = std::make_shared<OnboardingTuneCoordinator>(onboardingAnalytics());
    tuneCoordinator->show();
    AppKit::activateIgnoringOtherApps();
}
