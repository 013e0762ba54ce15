// Analytics consent as the settings read it, and the acquisition survey:
// its coordinator, the readiness test and presenter it is given, and the
// resend of an answer kept by an earlier run.

#include <QApplication>
#include <QWidget>

#include "Platform/Workspace/AppActivation.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"
#include "Quillmoor/Interface/Survey/SurveyWindow.h"

bool AppDelegate::analyticsConsentGranted() const { return analytics && analytics->consentGranted(); }

void AppDelegate::setUpAcquisitionSurvey(std::shared_ptr<SurveySending> sender) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    surveyCoordinator = AcquisitionSurveyCoordinator::make(
        std::make_shared<SurveyStore>(Preferences::Defaults::standard()), std::move(sender),
        [weak] {
            auto self = weak.lock();
            return self && self->surveyIsReadyToPresent();
        },
        [](double seconds, std::function<void()> work) { Dispatch::Queue::main().after(seconds, std::move(work)); },
        [weak](AcquisitionSurveyCoordinator::Send send) {
            if (auto self = weak.lock()) self->surveyPresent(std::move(send));
        });
    std::weak_ptr<AcquisitionSurveyCoordinator> coordinator = surveyCoordinator;
    Dispatch::Queue::main().after(AcquisitionSurveyCoordinator::resendDelay, [coordinator] {
        if (auto c = coordinator.lock()) c->resendPending();
    });
    // The one place the survey is offered: every launch until it was shown
    // once. The readiness test holds it back while the first-run onboarding
    // is open, so a new user sees it only after finishing that.
    surveyCoordinator->offerIfNeeded();
}

bool AppDelegate::surveyIsReadyToPresent() const {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return false;
    const auto open = [](const std::shared_ptr<OnboardingWindowController>& wc) {
        return wc && wc->window() && wc->window()->isVisible();
    };
    if (open(onboardingWC) || open(reviewWC)) return false;
    if (QApplication::activeModalWidget()) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A sheet is a window-modal child window.
        if (w->isVisible() && w->isWindow() && w->windowModality() == Qt::WindowModal) return false;
    }
    return true;
}

void AppDelegate::surveyPresent(std::function<void(const SurveySubmission&)> send) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (surveyWC) {
        // Retired first, so that its close handler finds it is no longer the
        // current survey and leaves the new one's state alone.
        auto retired = std::move(surveyWC);
        surveyWC = nullptr;
        if (retired->window()) retired->window()->close();
        Dispatch::Queue::main().async([retired] {});
    }
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto controller = AcquisitionSurveyWindowController::make(surveyAnswerOrder(), std::move(send), nullptr);
    const AcquisitionSurveyWindowController* identity = controller.get();
    controller->onClosed = [weak, identity] {
        if (auto self = weak.lock()) self->surveyWindowClosed(identity);
    };
    surveyWC = controller;
    if (!controller->window()->isVisible()) controller->centerWindow();
    controller->showWindow();
    controller->surveyViewController()->focusGrid();
    AppKit::activateIgnoringOtherApps();
}

void AppDelegate::surveyWindowClosed(const AcquisitionSurveyWindowController* controller) {
    if (!surveyWC || surveyWC.get() != controller) return;
    if (surveyCoordinator) surveyCoordinator->isPresenting = false;
    // Released on a later turn: never inside its own window's close.
    Dispatch::Queue::main().async([retired = std::move(surveyWC)] {});
    surveyWC = nullptr;
}
