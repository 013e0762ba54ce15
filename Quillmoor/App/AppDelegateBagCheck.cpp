// Bag Check's glue: the monitor's sample, report and module switch.

#include <unistd.h>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "QuillmoorCore/DiagnosticLog.h"

void AppDelegate::startBagCheck() {
    if (bagCheck || !quillmoor) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const IOKit::io_service_t root = quillmoor->root;
    BagCheckMonitor::Environment env;
    env.moduleEnabled = [] { return Preferences::Defaults::standard()->boolForKey("bagCheckEnabled"); };
    // The sample reads the root service captured now; with the delegate gone
    // it reads as neither armed nor owing a restore.
    env.sample = [weak, root] {
        auto s = weak.lock();
        return BagCheckSample::current(root, s && s->isEnabled, s && s->kernelRestorePending);
    };
    env.report = [](const BagCheckIncident& incident) { reportBagCheckIncident(incident); };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    bagCheck = BagCheckMonitor::make(std::move(env), static_cast<int32_t>(::getpid()));
    bagCheckSwitch = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), "bagCheckEnabled", [weak](bool) {
        if (auto s = weak.lock()) s->bagCheckSettingChanged();
    });
    if (LidObserver::readLidClosed(root) == std::optional<bool>(true) && bagCheck->env.moduleEnabled()) bagCheck->lidClosed();
}

void AppDelegate::bagCheckSettingChanged() {
    if (bagCheck) bagCheck->stopIfModuleOff();
}

void AppDelegate::reportBagCheckIncident(const BagCheckIncident& incident) {
    std::string text;
    try {
        text = incident.toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        // A process name that is not valid text: keep no copy, still tell the user.
        text.clear();
    }
    if (!text.empty()) Preferences::Defaults::standard()->set("bagCheckLastIncident", Preferences::Data(text.begin(), text.end()));
    postBagCheckNotification(incident);
}
