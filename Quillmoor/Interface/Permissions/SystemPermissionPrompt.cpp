/*
 * Asks the system for Location Services or Bluetooth access and hands the outcome to one
 * completion. request() stores the question and makes sure an authorization observer reports on
 * the main queue; both the observer and the report that request() queues read the current status
 * and pass it to answered(). answered() closes the question before it calls out. Panes without a
 * system prompt need no observer and are answered inside request().
 */
#include "Quillmoor/Interface/Permissions/SystemPermissionPrompt.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "QuillmoorCore/DiagnosticLog.h"

struct SystemPermissionPrompt::LocationManager {
    std::unique_ptr<CoreLocation::AuthorizationObserver> observer;
};

struct SystemPermissionPrompt::CentralManager {
    std::unique_ptr<CoreBluetooth::AuthorizationObserver> observer;
};

namespace {

// Reads the status when it runs, so a report that was queued earlier still carries the present
// state.
void reportLocation(SystemPermissionPrompt& prompt) {
    prompt.answered(PermissionGuidePane::locationServices, promptStateForRaw(static_cast<int>(CoreLocation::authorizationStatus())));
}

void reportBluetooth(SystemPermissionPrompt& prompt) {
    prompt.answered(PermissionGuidePane::bluetooth, promptStateForRaw(static_cast<int>(CoreBluetooth::authorization())));
}

}  // namespace

SystemPermissionPrompt& SystemPermissionPrompt::shared() {
    // Allocated once and never deleted, so observers and queued blocks that hold `this` stay valid
    // through exit.
    static SystemPermissionPrompt* prompt = new SystemPermissionPrompt;
    return *prompt;
}

SystemPermissionPrompt::SystemPermissionPrompt()
    : log([](const std::string& line) { DiagnosticLog::log(line); }), postAvailability([] { postModuleAvailabilityDidChange(); }) {}

// Defined here because the unique_ptr members can only delete LocationManager and CentralManager
// where those types are complete.
SystemPermissionPrompt::~SystemPermissionPrompt() = default;

void SystemPermissionPrompt::ensureLocation() {
    if (location_) return;
    location_ = std::make_unique<LocationManager>();
    location_->observer = std::make_unique<CoreLocation::AuthorizationObserver>(Dispatch::onQueue(Dispatch::Queue::main()),
                                                                                [this] { reportLocation(*this); });
}

void SystemPermissionPrompt::request(PermissionGuidePane pane, std::function<void(bool)> completion) {
    pending_ = Pending{pane, std::move(completion)};
    switch (pane) {
    case PermissionGuidePane::bluetooth: {
        central_ = std::make_unique<CentralManager>();
        central_->observer = std::make_unique<CoreBluetooth::AuthorizationObserver>(Dispatch::onQueue(Dispatch::Queue::main()),
                                                                                [this] { reportBluetooth(*this); });
        CoreBluetooth::requestAuthorization();
        // The manager reports its state once it is up, before any answer.
        Dispatch::Queue::main().async([this] { reportBluetooth(*this); });
        return;
    }
    case PermissionGuidePane::locationServices: {
        const bool fresh = !location_;
        ensureLocation();
        CoreLocation::requestWhenInUseAuthorization();
        if (fresh) Dispatch::Queue::main().async([this] { reportLocation(*this); });
        return;
    }
    default:
        // The completion runs before request() returns.
        answered(pane, PermissionPane::isGranted(pane) ? SystemPromptState::granted : SystemPromptState::denied);
        return;
    }
}

void SystemPermissionPrompt::answered(PermissionGuidePane pane, SystemPromptState state) {
    if (!pending_ || pending_->pane != pane || state == SystemPromptState::notDetermined) return;
    // Taken out and cleared before anything is called: a completion may then ask a new question
    // without having it wiped, and a repeated report finds nothing open.
    auto completion = std::move(pending_->completion);
    pending_.reset();
    if (pane == PermissionGuidePane::bluetooth && central_) {
        // Released after this callback, which may be the manager's own.
        std::shared_ptr<CentralManager> released(central_.release());
        // The empty block exists only for its copy of `released`, which becomes the last owner
        // once this method returns.
        Dispatch::Queue::main().async([released] {});
    }
    const bool granted = state == SystemPromptState::granted;
    if (log) log(std::string("permission alert answered: ") + (granted ? "granted" : "declined"));
    if (completion) completion(granted);
    if (postAvailability) postAvailability();
}
