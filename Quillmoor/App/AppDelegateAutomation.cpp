// Arming requests from outside the arming core's observers: the status
// menu's arm row, the URL scheme and the Shortcuts actions.

#include <QApplication>
#include <QMessageBox>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Workspace/AppActivation.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

// Turns outside requests into arm and disarm transitions and reports back what happened. URLs are
// parsed into requests, which run at once or wait in a pending queue until the `quillmoor` object
// exists. A verb request ends in the shared arm/disarm path, which maps the outcome of the arm
// routine to a result. A configure request changes settings instead, and its failures end in an
// alert. Arming and disarming run inside `withCoreTransition`, and the flags they read,
// `isEnabled` and `kernelRestorePending`, are the delegate's own.
void AppDelegate::armForNextClose() {
    withCoreTransition([&] {
        setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::popup));
    });
}

// Arming an armed session or disarming a disarmed one yields `unchanged`, so repeated requests are
// harmless to the caller. `interactive` has no effect on the result.
AutomationResult AppDelegate::performAutomation(bool arm, bool interactive, AutomationArmKind source) {
    (void)interactive;
    if (!quillmoor) return AutomationResult::appNotReady;
    if (arm) {
        if (isEnabled) {
            // The session keeps running in its current mode; only the self-arm controller hears
            // that this source has taken it over. This comes before the module refusal, so a
            // refusal applies only to a new arm.
            selfArmController()->sessionTakenOver(automationArmKindLogText(source) + " arm");
            return AutomationResult::unchanged;
        }
        if (moduleHub && moduleHub->automationArmRefusal(source)) return AutomationResult::refusedByModule;
        StateChangeOutcome outcome = StateChangeOutcome::applied;
        withCoreTransition([&] {
            outcome = setArmed(ArmRequest::arm(ArmSessionMode::persistent, DisplayCheckPresentation::silent));
        });
        switch (outcome) {
            case StateChangeOutcome::applied: return AutomationResult::armed;
            case StateChangeOutcome::thermalBlocked: return AutomationResult::thermalSafety;
            case StateChangeOutcome::pluggedInOnlyBlocked: return AutomationResult::onBattery;
            case StateChangeOutcome::displayCheckFailed: return AutomationResult::displayCheckFailed;
            case StateChangeOutcome::kernelFailed: return AutomationResult::kernelFailed;
        }
        return AutomationResult::kernelFailed;
    }
    // `confirmed` comes from the disarm routine: false means the disarm was not confirmed and is
    // reported as `kernelFailed`.
    if (isEnabled) {
        bool confirmed = false;
        withCoreTransition([&] { confirmed = disarmRoutine(SessionEndReason::of(SessionEndReason::Case::user), false); });
        return confirmed ? AutomationResult::disarmed : AutomationResult::kernelFailed;
    }
    // Disarming with no session still tries to clear the kernel flag, because a restore may be
    // owed from earlier. Success settles that debt; failure puts the application into its visible
    // retry state.
    if (clearKernelFlag(false)) {
        kernelRestoreConfirmed();
        return AutomationResult::unchanged;
    }
    enterVisibleRetryState();
    return AutomationResult::kernelFailed;
}

// An owed kernel restore makes a toggle mean disarm even when no session is armed. With
// `isEnabled` false and `kernelRestorePending` true this returns false, so the toggle retries the
// clear rather than arming on top of it.
bool AppDelegate::toggleArms() const {
    if (kernelRestorePending) return false;
    return !isEnabled;
}

void AppDelegate::openAutomationURLs(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        auto request = AutomationURL::parse(url);
        // A URL that does not parse is skipped and the rest of the batch still runs.
        if (!request) continue;
        if (quillmoor) {
            performAutomationRequest(*request);
        } else {
            pendingAutomationRequests.push_back(*request);
        }
    }
}

void AppDelegate::performAutomationRequest(const AutomationRequest& request) {
    using K = AutomationRequest::Kind;
    switch (request.kind) {
        case K::verb: {
            bool arm = request.verb == AutomationURL::Verb::arm;
            if (request.verb == AutomationURL::Verb::toggle) arm = toggleArms();
            performAutomation(arm, false, AutomationArmKind::url);
            return;
        }
        case K::configure: {
            // A refused configure request ends here without an alert; only invalid requests and
            // failed applies reach the user.
            if (moduleHub && moduleHub->automationArmRefusal(AutomationArmKind::configure)) return;
            // `apply` returns an error only on failure. On success an existing Settings window is
            // refreshed to show the new values.
            if (auto error = request.configuration.apply(*this)) handleConfigureResult(*error);
            else if (settingsWC) settingsWC->refreshPanePreferences();
            return;
        }
        case K::invalid: handleConfigureResult(request.error); return;
        case K::settings: requestNotificationPermissionOnce(); return;
    }
}

void AppDelegate::drainPendingAutomationRequests() {
    // The queue is moved out before anything runs, so a request queued meanwhile lands in the
    // fresh member and cannot disturb this loop. The clear gives the moved-from vector a known
    // empty state.
    auto requests = std::move(pendingAutomationRequests);
    pendingAutomationRequests.clear();
    for (const auto& request : requests) performAutomationRequest(request);
}

void AppDelegate::requestNotificationPermissionOnce() {
    showSettingsWindow();
    auto center = notificationCenter();
    if (!center) return;
    auto defaults = Preferences::Defaults::standard();
    if (defaults->value(AppSettings::notificationAlertsRequestedKey)) return;
    // Recorded before the asynchronous status reply, so a second settings request in the meantime
    // does not ask again. Without a notification center nothing is recorded and a later request
    // can still ask.
    defaults->set(AppSettings::notificationAlertsRequestedKey, true);
    center->getAuthorizationStatus([center](Notifications::AuthorizationStatus status) {
        requestNotificationAuthorizationIfUndecided(status, *center);
    });
}


void AppDelegate::handleConfigureResult(const AutomationConfigurationError& error) {
    showConfigureFailureAlert(error.errorDescription());
}

void AppDelegate::showConfigureFailureAlert(const std::string& message) {
    DiagnosticLog::log("automation: configure request failed (" + message + ")");
    // When this hook is set it replaces the message box entirely.
    if (presentConfigureFailureAlert) {
        presentConfigureFailureAlert(message);
        return;
    }
    // Widgets need a QApplication; under a plain QCoreApplication the failure is only logged.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // A sheet on the Settings window or else the onboarding window when one
    // is on screen; otherwise the application comes forward and the alert
    // is modal to it.
    QWidget* host = nullptr;
    if (settingsWC && settingsWC->window() && settingsWC->window()->isVisible()) host = settingsWC->window();
    else if (onboardingWC && onboardingWC->window() && onboardingWC->window()->isVisible()) host = onboardingWC->window();
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(localized("Quillmoor settings were not changed.")),
                                QMessageBox::NoButton, host);
    box->setObjectName("QuillmoorConfigureAlert");
    box->setInformativeText(QString::fromStdString(message));
    box->addButton(QString::fromStdString(localized("OK")), QMessageBox::AcceptRole);
    QuillWindowChrome::forceDark(box);
    // Neither `open()` nor `show()` blocks, so the box outlives this function and must delete
    // itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (host) {
        box->open();  // a sheet: modal to its window
    } else {
        AppKit::activateIgnoringOtherApps();
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    box->raise();
    box->activateWindow();
}

bool AppDelegate::lowBatteryDisarm() const { return Preferences::Defaults::standard()->value(AppSettings::lowBatteryDisarmKey); }

void AppDelegate::setLowBatteryDisarm(bool on) { Preferences::Defaults::standard()->set(AppSettings::lowBatteryDisarmKey, on); }
