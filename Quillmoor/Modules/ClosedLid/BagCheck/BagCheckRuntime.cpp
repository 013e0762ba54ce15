/*
 * Connects the Bag Check monitor to the application. The host first hands over the registry entry
 * through followCoreOn, which makes the monitor, and then passes lid edges on to it. Incidents
 * come back through the environment to be stored and posted, and a click on the notification opens
 * the module's page. The environment holds the outside calls as functions, so another one can
 * stand in for the live set.
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckRuntime.h"

#include <unistd.h>

#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/LidObserver.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// Bag Check posts its notice in a category of the same name.
const char* detailsActionID = "details";

}  // namespace

std::shared_ptr<BagCheckRuntime> BagCheckRuntime::make(Environment env, int32_t ownPID) {
    return std::shared_ptr<BagCheckRuntime>(new BagCheckRuntime(std::move(env), ownPID));
}

std::shared_ptr<BagCheckRuntime> BagCheckRuntime::makeLive(const std::weak_ptr<ModuleHost>& host) {
    auto runtime = make(liveEnvironment(host), static_cast<int32_t>(::getpid()));
    // If the host is already gone, no callbacks are registered; the runtime then has no monitor
    // and ignores lid edges.
    if (auto h = host.lock()) {
        // The callbacks hold the runtime weakly, so registering them with the host does not
        // prolong its life.
        std::weak_ptr<BagCheckRuntime> weak = runtime;
        h->followLidInsideCore({[weak](IOKit::io_service_t root) {
                                    if (auto r = weak.lock()) r->followCoreOn(root);
                                },
                                [weak](bool closed) {
                                    if (auto r = weak.lock()) r->lidEdge(closed);
                                }});
    }
    return runtime;
}

BagCheckRuntime::Environment BagCheckRuntime::liveEnvironment(const std::weak_ptr<ModuleHost>& host) {
    Environment env;
    // Reads the preference anew on each call, so the monitor sees a change of the switch at its
    // next check.
    env.moduleEnabled = [] { return Preferences::Defaults::standard()->boolForKey(bagCheckEnabledKey); };
    env.sample = [host](IOKit::io_service_t root) {
        auto h = host.lock();
        // Without a host both values are false: not armed and no restore pending.
        return BagCheckSample::current(root, h && h->isEnabled(), h && h->kernelRestorePending());
    };
    env.readLidClosed = [](IOKit::io_service_t root) { return LidObserver::readLidClosed(root); };
    env.report = [](const BagCheckIncident& incident) { reportIncident(incident); };
    // The watcher is returned as an opaque pointer whose owner keeps it alive. The new value is
    // dropped, because the callback asks moduleEnabled itself.
    env.watchSwitch = [](bool seen, std::function<void()> changed) -> std::shared_ptr<void> {
        return std::make_shared<ModuleSwitchWatcher>(Preferences::Defaults::standard(), bagCheckEnabledKey, seen,
                                                     [changed = std::move(changed)](bool) { changed(); });
    };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    env.showDetails = [host] {
        if (auto h = host.lock()) h->showModulePage("bagCheck");
    };
    return env;
}

// The first call wins: once a monitor exists, later calls change nothing, and its samples keep
// using the first root.
void BagCheckRuntime::followCoreOn(IOKit::io_service_t root) {
    if (monitor_) return;
    const bool on = env_.moduleEnabled();
    BagCheckMonitor::Environment env;
    env.moduleEnabled = env_.moduleEnabled;
    env.sample = [sample = env_.sample, root] { return sample(root); };
    env.report = env_.report;
    env.log = env_.log;
    monitor_ = BagCheckMonitor::make(std::move(env), ownPID_);
    std::weak_ptr<BagCheckMonitor> weak = monitor_;
    // Only turning the module off has an effect here. Turned on while the lid is closed, it starts
    // following at the next close.
    switchWatch_ = env_.watchSwitch(on, [weak] {
        if (auto m = weak.lock()) m->stopIfModuleOff();
    });
    // A lid that is already closed gives no closing edge to wait for, so the period starts at
    // once. An unreadable lid state counts as not closed.
    if (env_.readLidClosed(root) == std::optional<bool>(true)) monitor_->lidClosed();
}

// Edges that arrive before followCoreOn are dropped, as there is no monitor to take them.
void BagCheckRuntime::lidEdge(bool closed) {
    if (!monitor_) return;
    if (closed) {
        monitor_->lidClosed();
    } else {
        monitor_->lidOpened();
    }
}

// The category must carry the identifier that postBagCheckNotification puts in its request, or the
// Show Details action would not belong to the notice.
std::vector<UserNotificationCategory> BagCheckRuntime::notificationCategories() const {
    return {{bagCheckNotificationID, {{detailsActionID, localized("Show Details"), true}}}};
}

// Returns true only for Bag Check's own notice when the user chose the default action or Show
// Details. For another category or action it returns false and does nothing.
bool BagCheckRuntime::handleNotificationResponse(const UserNotificationResponse& response) {
    if (response.categoryIdentifier != bagCheckNotificationID) return false;
    if (response.actionIdentifier != Notifications::defaultActionIdentifier && response.actionIdentifier != detailsActionID) {
        return false;
    }
    // The response counts as handled even when the environment has no showDetails.
    if (env_.showDetails) env_.showDetails();
    return true;
}

// Storing the incident and telling the user are separate: text that cannot be written as JSON
// costs the stored copy but not the notification.
void BagCheckRuntime::reportIncident(const BagCheckIncident& incident) {
    std::string text;
    try {
        text = incident.toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        // A process name that is not valid text: keep no copy, still tell the user.
        text.clear();
    }
    // With empty text the key is left alone, so the incident stored before, if any, remains.
    if (!text.empty()) Preferences::Defaults::standard()->set(bagCheckLastIncidentKey, Preferences::Data(text.begin(), text.end()));
    postBagCheckNotification(incident);
}
