/*
 * Posts and withdraws user notifications through one process-wide centre, chosen on first use and
 * replaceable. A post fetches the centre, asks for the authorization status, and then adds the
 * request, asks for provisional permission first, or drops the request with a log line. Without a
 * centre, posting and withdrawing do nothing. Separately, the presenter answers the centre's
 * delegate calls and passes responses to a handler kept under its own lock.
 */
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "Platform/Foundation/ProcessInfo.h"

#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

class PlatformCenter final : public NotificationCentering {
public:
    explicit PlatformCenter(std::string application) : center_(std::move(application)) {}
    void getAuthorizationStatus(const std::function<void(Notifications::AuthorizationStatus)>& completion) override {
        // Answers before returning, so with this centre the completion runs on the caller's
        // thread.
        completion(center_.authorizationStatus());
    }
    void requestAuthorization(bool provisional, const std::function<void(bool)>& completion) override {
        center_.requestAuthorization(provisional, completion);
    }
    void add(const Notifications::Request& request) override {
        // Copied because the completion may run after the caller's request is gone.
        const std::string id = request.identifier;
        center_.add(request, [id](std::optional<Notifications::Error> error) {
            DiagnosticLog::log("notifications: " + id +
                               (error ? " not delivered (" + error->localizedDescription + ")" : std::string(" delivered")));
        });
    }
    void removeDelivered(const std::vector<std::string>& identifiers) override { center_.removeDelivered(identifiers); }
    void removePending(const std::vector<std::string>& identifiers) override { center_.removePending(identifiers); }
    void setNotificationCategories(const std::vector<Notifications::Category>& categories) override {
        center_.setNotificationCategories(categories);
    }
    void setDelegate(std::weak_ptr<Notifications::CenterDelegate> delegate) override { center_.setDelegate(std::move(delegate)); }

private:
    Notifications::Center center_;
};

// For /Applications/Name.app/Contents/MacOS/Name, three steps up give Name.app, which passes. An
// unknown executable path counts as not bundled.
bool runsFromApplicationBundle() {
    const auto exe = Foundation::executablePath().value_or(std::filesystem::path());
    if (exe.empty()) return false;
    // <name>.app/Contents/MacOS/<program>
    const auto bundle = exe.parent_path().parent_path().parent_path();
    return bundle.extension() == ".app";
}

// Guards the two variables below. The flag is separate from the pointer because "no centre" is
// also a settled answer: outside a bundle the pointer stays null and the check is not repeated.
std::mutex centerLock;
bool centerChosen = false;
std::shared_ptr<NotificationCentering> chosenCenter;

}  // namespace

// The caller gets a share in the ownership, so the centre it is using survives a replacement made
// meanwhile.
std::shared_ptr<NotificationCentering> notificationCenter() {
    std::lock_guard guard(centerLock);
    if (!centerChosen) {
        centerChosen = true;
        if (runsFromApplicationBundle()) chosenCenter = makeSystemNotificationCenter(QUILLMOOR_BUNDLE_ID);
    }
    return chosenCenter;
}

std::shared_ptr<NotificationCentering> makeSystemNotificationCenter(const std::string& bundleIdentifier) {
    return std::make_shared<PlatformCenter>(bundleIdentifier);
}

void setNotificationCenter(std::shared_ptr<NotificationCentering> center) {
    std::lock_guard guard(centerLock);
    // Set even for a null centre, so that a later lookup does not create the system one over this
    // choice.
    centerChosen = true;
    chosenCenter = std::move(center);
}

void deliverNotification(Notifications::AuthorizationStatus status, const std::shared_ptr<NotificationCentering>& center,
                         const Notifications::Request& request) {
    using S = Notifications::AuthorizationStatus;
    if (!center) return;
    switch (status) {
        case S::notDetermined: {
            // The answer may come after the centre was replaced and let go.
            std::weak_ptr<NotificationCentering> weak = center;
            // The request is captured by value, since the caller's reference may be gone when the
            // answer comes. It is added only if permission is granted.
            center->requestAuthorization(true, [weak, request](bool granted) {
                if (auto c = weak.lock(); c && granted) c->add(request);
            });
            break;
        }
        case S::authorized:
        case S::provisional:
            center->add(request);
            break;
        default:
            DiagnosticLog::log("notifications: not allowed, dropped " + request.identifier);
            break;
    }
}

namespace {
void post(const Notifications::Request& request) {
    auto center = notificationCenter();
    if (!center) return;
    // The centre is held strongly here, so it lives at least until the status arrives.
    center->getAuthorizationStatus([center, request](Notifications::AuthorizationStatus status) {
        deliverNotification(status, center, request);
    });
}
}  // namespace

void postLocalizedNotification(const std::string& id, const std::string& titleKey, const std::string& bodyKey) {
    post({id, localized(titleKey), localized(bodyKey), ""});
}

void removeDeliveredNotification(const std::string& id) {
    if (auto center = notificationCenter()) center->removeDelivered({id});
}

void postLowBatteryDisarmNotification(int percent, bool chargerNotKeepingUp) {
    const std::string body = lowBatteryDisarmBody(percent, chargerNotKeepingUp);
    post({"com.orvane.quillmoor.lowBatteryDisarm", localized("Quillmoor disarmed"), body, ""});
}

void requestNotificationAuthorizationIfUndecided(Notifications::AuthorizationStatus status, NotificationCentering& center) {
    using S = Notifications::AuthorizationStatus;
    // Provisional still counts as undecided: `deliverNotification` may have obtained that status
    // for a first post, and it must not keep the user from being asked about banners.
    if (status != S::notDetermined && status != S::provisional) {
        DiagnosticLog::log("notifications: already decided (status " + std::to_string(static_cast<int>(status)) + "), no ask");
        return;
    }
    center.requestAuthorization(false, [](bool granted) {
        DiagnosticLog::log(std::string("notifications: banners ") + (granted ? "allowed" : "not allowed"));
    });
}

void NotificationForegroundPresenter::setOnResponse(ResponseHandler handler) {
    std::lock_guard guard(lock_);
    onResponse_ = std::move(handler);
}

void NotificationForegroundPresenter::willPresent(const Notifications::Request&, std::function<void(unsigned)> completion) {
    completion(Notifications::presentBanner | Notifications::presentList);
}

void NotificationForegroundPresenter::didReceive(const Notifications::Response& response, std::function<void()> completion) {
    // Copied under the lock and called without it, so a handler may itself call `setOnResponse`
    // without deadlocking. A replacement made after the copy applies to later responses only.
    ResponseHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = onResponse_;
    }
    // The response is captured by value because the reference need not outlast this call. The
    // completion waits for the handler, as both run in one block.
    Dispatch::Queue::main().async([handler = std::move(handler), response, completion = std::move(completion)] {
        if (handler) handler(response);
        if (completion) completion();
    });
}
