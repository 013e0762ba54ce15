#include "Quillmoor/Interface/Settings/UpdaterController.h"

#include <QApplication>

#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// A blue rounded square with a light downward arrow: the update's glyph.
const PixelGlyph& updateGlyph() {
    static const PixelGlyph g({".bbbbb.", "bbblbbb", "bbblbbb", "bbblbbb", "blllllb", "bblllbb", ".bblbb."});
    return g;
}

// The result of a check the user asked for, told in the application's own
// popup (dismissed by a click or after a while); none without a GUI.
void showUserCheckResult(const SoftwareUpdate::Result& result) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    std::string text;
    bool failed = false;
    switch (result.outcome) {
        case SoftwareUpdate::Outcome::noUpdate: text = localized("Quillmoor is up to date."); break;
        case SoftwareUpdate::Outcome::updateAvailable:
            text = localizedFormat("Quillmoor %@ is available.", {result.version});
            break;
        case SoftwareUpdate::Outcome::couldNotCheck:
            text = localized("Quillmoor could not check for updates. Check your connection and try again later.");
            failed = true;
            break;
        case SoftwareUpdate::Outcome::noSource:
            text = localized("No update source is set, so Quillmoor cannot check for updates.");
            failed = true;
            break;
    }
    // One presenter for these results: a new check's answer replaces the last.
    static const std::shared_ptr<QuillmoorPopupPresenter> presenter = QuillmoorPopupPresenter::make();
    presenter->presentDismissible({localized("Software Update"), text, failed ? PixelGlyph::attention() : updateGlyph(),
                                   localized("Software Update")});
}

}  // namespace

UpdaterController::UpdaterController() = default;

std::string UpdaterController::currentVersion() {
    const auto bundle = ServiceManagement::mainBundlePath();
    if (!bundle) return "0";
    return LaunchServices::infoString(*bundle, "CFBundleShortVersionString").value_or("0");
}

SoftwareUpdate::StandardUpdaterController& UpdaterController::controller() {
    if (!controller_) {
        controller_ = std::make_unique<SoftwareUpdate::StandardUpdaterController>(currentVersion());
        controller_->onResult = [](const SoftwareUpdate::Result& result) {
            DiagnosticLog::log(std::string("software update: ") + (result.userInitiated ? "check" : "background check") + ": " +
                               SoftwareUpdate::outcomeName(result.outcome) + (result.version.empty() ? "" : " (" + result.version + ")") +
                               (result.detail.empty() ? "" : "; " + result.detail));
            if (result.userInitiated) showUserCheckResult(result);
        };
    }
    return *controller_;
}

void UpdaterController::start() {
    if (started_) return;
    started_ = true;
    controller().startUpdater();
}

void UpdaterController::checkInBackgroundIfDue() {
    auto& updater = controller();
    if (!updater.automaticallyChecksForUpdates() || updater.sessionInProgress()) return;
    auto defaults = Preferences::Defaults::standard();
    const auto stored = defaults->objectForKey(lastBackgroundCheckKey);
    const Time::Date* last = stored ? stored->get<Time::Date>() : nullptr;
    const Time::Date now = Time::now();
    // A stored date in the future (the clock was set back) counts as due:
    // otherwise no check would run until that date.
    const bool due = !last || last->sinceReferenceDate > now.sinceReferenceDate ||
                     now.sinceReferenceDate - last->sinceReferenceDate > backgroundInterval;
    if (!due) return;
    defaults->set(lastBackgroundCheckKey, now);
    updater.checkForUpdatesInBackground();
}

void UpdaterController::checkForUpdates() { controller().checkForUpdates(); }
