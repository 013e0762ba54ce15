// Bag Check's glue: the monitor's sample, report and module switch.

#include "Quillmoor/App/AppDelegateBagCheck.h"

#include <unistd.h>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "QuillmoorCore/DiagnosticLog.h"

void BagCheckPart::start(IOKit::io_service_t root, std::function<BagCheckSample()> sample) {
    if (monitor_) return;
    BagCheckMonitor::Environment env;
    env.moduleEnabled = [] { return Preferences::Defaults::standard()->boolForKey(bagCheckEnabledKey); };
    env.sample = std::move(sample);
    env.report = [](const BagCheckIncident& incident) { reportIncident(incident); };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    monitor_ = BagCheckMonitor::make(std::move(env), static_cast<int32_t>(::getpid()));
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), bagCheckEnabledKey, [this](bool) {
        if (monitor_) monitor_->stopIfModuleOff();
    });
    if (LidObserver::readLidClosed(root) == std::optional<bool>(true)) monitor_->lidClosed();
}

void BagCheckPart::lidClosed() {
    if (monitor_) monitor_->lidClosed();
}

void BagCheckPart::lidOpened() {
    if (monitor_) monitor_->lidOpened();
}

void BagCheckPart::reportIncident(const BagCheckIncident& incident) {
    std::string text;
    try {
        text = incident.toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        // A process name that is not valid text: keep no copy, still tell the user.
        text.clear();
    }
    if (!text.empty()) Preferences::Defaults::standard()->set(bagCheckLastIncidentKey, Preferences::Data(text.begin(), text.end()));
    postBagCheckNotification(incident);
}

void AppDelegate::startBagCheck() {
    if (bagCheck.isStarted() || !quillmoor) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const IOKit::io_service_t root = quillmoor->rootDomain();
    // The sample reads the root service captured now; with the delegate gone
    // it reads as neither armed nor owing a restore.
    bagCheck.start(root, [weak, root] {
        auto s = weak.lock();
        return BagCheckSample::current(root, s && s->isEnabled, s && s->kernelRestorePending);
    });
}
