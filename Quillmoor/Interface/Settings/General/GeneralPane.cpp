/*
 * Builds the General settings page and ties its switches to values kept elsewhere: the login
 * item's system status, the preferences store, the updater and the analytics consent. loadView
 * creates the rows, and refreshPreferences reads the values into the switches whenever the pane is
 * about to show. A toggle handler reads the switch's new position and passes it to the owner of
 * the value; for login and analytics it then sets the switch again from what the owner reports.
 * Callbacks given to the controls hold alive_ weakly, so one that outlives the controller does
 * nothing.
 */
#include "Quillmoor/Interface/Settings/General/GeneralPane.h"

#include <QApplication>
#include <QClipboard>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Arming/Analytics/AnalyticsPrivacy.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Interface/Settings/ProductSettings.h"
#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/OpenAtLogin.h"
#include "Quillmoor/Arming/Shared/AppSettings.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControls.h"
#include "Quillmoor/Modules/AutoArm/HomeServer/HomeServer.h"

namespace {

constexpr std::ptrdiff_t diagnosticsTailBytes = 16384;
constexpr double copiedTitleSeconds = 1.5;

const char* approvalLine = "Approve Quillmoor in System Settings \u203a General \u203a Login Items.";
const char* homeServerLine = "Always on while Home Server is on, so Quillmoor is back after a restart.";

}  // namespace

GeneralPaneViewController::GeneralPaneViewController(std::weak_ptr<SettingsActions> actions) : actions_(std::move(actions)) {}

// While this is true the login switch is disabled, so the stored key alone is not enough: the
// module must also be in the catalog and available. A module without an isAvailable test counts as
// available, and a catalog without a homeServer entry gives false.
bool GeneralPaneViewController::homeServerIsOn() {
    if (!Preferences::Defaults::standard()->value(HomeServerRuntime::enabledKey)) return false;
    for (const auto& module : ModuleCatalog::shared().modules) {
        if (module.id == "homeServer") return !module.isAvailable || module.isAvailable();
    }
    return false;
}

QWidget* GeneralPaneViewController::loadView() {
    std::weak_ptr<bool> alive = alive_;
    // Turns a member function into a callback that runs only while alive_ still exists. The weak
    // pointer expires with the controller, so the raw this is not used after that.
    auto guarded = [this, alive](void (GeneralPaneViewController::*method)()) {
        return [this, alive, method] {
            if (alive.lock()) (this->*method)();
        };
    };
    loginSwitch_ = QuillControls::makeSwitch(guarded(&GeneralPaneViewController::toggleLogin));
    updateSwitch_ = QuillControls::makeSwitch(guarded(&GeneralPaneViewController::toggleUpdates));
    batterySwitch_ = QuillControls::makeSwitch(guarded(&GeneralPaneViewController::toggleBattery));
    analyticsSwitch_ = QuillControls::makeSwitch(guarded(&GeneralPaneViewController::toggleAnalytics));
    loginSwitch_->setObjectName("general-login-switch");
    updateSwitch_->setObjectName("general-updates-switch");
    batterySwitch_->setObjectName("general-battery-switch");
    analyticsSwitch_->setObjectName("general-analytics-switch");

    loginRow_ = new SettingsRow("Open at login", std::string(approvalLine), nullptr, loginSwitch_);
    // The row is built with the approval text so that it has a detail label at all.
    // refreshLoginDetail later sets the text that applies and shows the label, or leaves it hidden
    // when there is nothing to say.
    loginRow_->detailLabel()->hide();
    auto* updatesRow = new SettingsRow("Install updates automatically", std::nullopt, nullptr, updateSwitch_);
    auto* batteryRow = new SettingsRow("Disarm on low battery",
                                       std::string("Turns off at 20% on battery or a weak charger. A closed lid locks your Mac at once."),
                                       nullptr, batterySwitch_);
    auto* analyticsText = new SettingsLinkText(localized("Shares how Quillmoor is used and the errors it meets.") + " " +
                                                   localized("No files or work content."),
                                               localized("Analytics details"), guarded(&GeneralPaneViewController::openAnalyticsDetails));
    auto* analyticsRow = new SettingsRow("Share analytics", std::nullopt, analyticsText, analyticsSwitch_);

    copyButton_ = new QuillButton(localized("Copy"), QuillButton::Style::quiet, QuillButton::Size::regular);
    QPointer<QuillButton> button = copyButton_;
    copyButton_->action = [this, alive, button] {
        if (alive.lock() && button) copyDiagnostics(button);
    };
    copyButton_->setObjectName("general-copy-button");
    copyButton_->setShowsFloor(false);
    copyButton_->setHorizontalPadding(12);
    copyButton_->setMinimumWidth(0);
    copyButton_->setAccessibleName(QString::fromStdString(localized("Copy diagnostics for support")));
    const std::string support = ProductSettings::supportAddress();
    // Without a support address the sentence is a different one, not the same one with a blank
    // where the address belongs.
    const std::string supportDetail =
        (support.empty() ? localized("Copies a report you can paste into an e-mail to support.")
                         : localizedFormat("Copies a report you can paste into an e-mail to %@.", {support})) +
        " " + localized("Nothing is sent.");
    auto* supportRow = new SettingsRow("Copy diagnostics for support", supportDetail, nullptr, copyButton_);

    auto* pane = new SettingsPaneView({
        new QuillPaneHeader("General", std::nullopt),
        new SettingsSection(std::string("Startup"), new SettingsBox({loginRow_, updatesRow})),
        new SettingsSection(std::string("Safety"), new SettingsBox({batteryRow})),
        new SettingsSection(std::string("Privacy"), new SettingsBox({analyticsRow})),
        new SettingsSection(std::string("Support"), new SettingsBox({supportRow})),
    });
    pane->setObjectName("generalPane");
    refreshPreferences();
    return pane;
}

// Chooses the one line under Open at login. A pending approval comes before the Home Server line,
// because until it is given the login item does not start Quillmoor, whatever the module wants.
// Callers that have just read the status pass it in, so the switch and the line show the same
// reading; without one the service is asked here.
void GeneralPaneViewController::refreshLoginDetail(std::optional<int> statusValue) {
    if (!loginRow_) return;
    const auto status = statusValue ? static_cast<ServiceManagement::Status>(*statusValue)
                                    : ServiceManagement::MainAppService::mainApp().status();
    std::optional<std::string> line;
    if (status == ServiceManagement::Status::requiresApproval) line = approvalLine;
    else if (homeServerIsOn()) line = homeServerLine;
    QuillLabel* detail = loginRow_->detailLabel();
    if (line) {
        detail->setText(QString::fromStdString(localized(*line)));
        detail->show();
    } else {
        detail->hide();
    }
    // Showing or hiding the label changes the height the row wants. The row and the box around it
    // are both told, or the box could keep the height it had before.
    loginRow_->updateGeometry();
    if (auto* box = loginRow_->parentWidget()) box->updateGeometry();
}

// Only reads. When the SettingsActions object is gone, or has no updater, the switches that depend
// on it show off instead of a position nobody stands behind.
void GeneralPaneViewController::refreshPreferences() {
    if (!isViewLoaded()) return;
    const auto status = ServiceManagement::MainAppService::mainApp().status();
    auto defaults = Preferences::Defaults::standard();
    auto actions = actions_.lock();
    loginSwitch_->setOn(status == ServiceManagement::Status::enabled, false);
    batterySwitch_->setOn(defaults->value(AppSettings::lowBatteryDisarmKey), false);
    updateSwitch_->setOn(actions && actions->updater() && actions->updater()->controller().automaticallyChecksForUpdates(), false);
    analyticsSwitch_->setOn(actions && actions->analyticsConsentGranted(), false);
    // Home Server owns the login item while it is on, so the user cannot change it here.
    // refreshLoginDetail gives the reason under the row, unless an approval is pending.
    loginSwitch_->setEnabled(!homeServerIsOn());
    batterySwitch_->setEnabled(true);
    refreshLoginDetail(static_cast<int>(status));
}

// Asks for the change, then shows what came of it. Say the user turns the switch on and macOS
// answers requiresApproval: the switch goes back to off, since only enabled counts as on, and the
// detail line asks for the approval. After an error, or a result without a status, the status is
// read afresh and a beep tells of the failure.
void GeneralPaneViewController::toggleLogin() {
    const bool on = loginSwitch_->isOn();
    const auto result = setOpenAtLogin(on);
    if (result.error || !result.status) {
        const auto status = ServiceManagement::MainAppService::mainApp().status();
        loginSwitch_->setOn(status == ServiceManagement::Status::enabled, true);
        Workspace::beep();
        refreshLoginDetail(static_cast<int>(status));
        return;
    }
    loginSwitch_->setOn(*result.status == ServiceManagement::Status::enabled, true);
    refreshLoginDetail(static_cast<int>(*result.status));
}

// One switch drives two updater settings, checking and downloading. refreshPreferences reads only
// the check back, so the two must be written together to keep the switch truthful.
void GeneralPaneViewController::toggleUpdates() {
    auto actions = actions_.lock();
    if (!actions || !actions->updater()) return;
    auto& controller = actions->updater()->controller();
    controller.setAutomaticallyChecksForUpdates(updateSwitch_->isOn());
    controller.setAutomaticallyDownloadsUpdates(updateSwitch_->isOn());
}

void GeneralPaneViewController::toggleBattery() { Preferences::Defaults::standard()->set(AppSettings::lowBatteryDisarmKey, batterySwitch_->isOn()); }

// The switch is set again from the consent actually held, so a grant that did not take, or a
// missing SettingsActions, shows at once as off.
void GeneralPaneViewController::toggleAnalytics() {
    auto actions = actions_.lock();
    if (actions) {
        if (analyticsSwitch_->isOn()) actions->grantAnalyticsConsent();
        else actions->withdrawAnalyticsConsent();
    }
    analyticsSwitch_->setOn(actions && actions->analyticsConsentGranted(), false);
}

void GeneralPaneViewController::openAnalyticsDetails() {
    if (!actions_.lock()) return;
    if (const auto& url = analyticsPrivacyURL()) Workspace::openWebPage(*url);
}

std::string GeneralPaneViewController::diagnosticsReport() {
    std::string version = "?", build = "?";
    if (const auto bundle = ServiceManagement::mainBundlePath()) {
        version = LaunchServices::infoString(*bundle, "CFBundleShortVersionString").value_or("?");
        build = LaunchServices::infoString(*bundle, "CFBundleVersion").value_or("?");
    }
    const auto os = Foundation::operatingSystemVersion();
    const std::string osText = "Version " + std::to_string(os.majorVersion) + "." + std::to_string(os.minorVersion) + "." +
                               std::to_string(os.patchVersion);
    return "Quillmoor " + version + " (build " + build + ")\nmacOS " + osText + "\nModel " + Workspace::hardwareModel() + "\n\n" +
           DiagnosticLog::recentTail(diagnosticsTailBytes);
}

void GeneralPaneViewController::copyDiagnostics(QuillButton* sender) {
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(diagnosticsReport()));
    }
    // A null sender is allowed: the report is copied and only the change of title is left out.
    if (!sender) return;
    sender->setTitle(QString::fromStdString(localized("Copied")));
    QPointer<QuillButton> weak(sender);
    // The pane may be closed before the 1.5 seconds are over. The QPointer is null by then if the
    // button was deleted, and the title is left alone.
    Dispatch::Queue::main().after(copiedTitleSeconds, [weak] {
        if (weak) weak->setTitle(QString::fromStdString(localized("Copy")));
    });
}
