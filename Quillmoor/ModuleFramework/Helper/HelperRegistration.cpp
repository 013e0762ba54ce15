// The helper's registration with service management and its users list.

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"
#include "Quillmoor/ModuleFramework/Helper/HelperReregistration.h"
#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"

#include <algorithm>
#include <set>

namespace {

// The property list name is the label plus a suffix: the label "a.b" looks for "a.b.plist". Each
// use builds the service object anew, so a status read here is not cached between calls.
ServiceManagement::SMAppService daemonService(const std::string& label) {
    return ServiceManagement::SMAppService::daemon(label + ".plist");
}

}  // namespace

// The client is built once, on the first call, and lives until the process ends. The label is set
// only when the process runs from a bundle. Without one, serviceStatus (unless overridden) reads
// notRegistered and require stops before it registers anything.
std::shared_ptr<PrivilegedHelperClient> PrivilegedHelperClient::shared() {
    static const std::shared_ptr<PrivilegedHelperClient> client = [] {
        auto c = std::make_shared<PrivilegedHelperClient>(Environment::live());
        c->defaults = Preferences::Defaults::standard();
        if (ServiceManagement::mainBundlePath()) c->label = PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID);
        c->identity = PrivilegedHelper::ownSigningIdentity();
        return c;
    }();
    return client;
}

// The raw state, without the masking registrationStatus adds; the re-registration steps need it,
// because they act on what service management reports while they run. An override wins even when
// there is no label.
HelperRegistrationStatus PrivilegedHelperClient::serviceStatus() const {
    if (serviceOverride && serviceOverride->status) return serviceOverride->status();
    if (!label) return HelperRegistrationStatus::notRegistered;
    switch (daemonService(*label).status()) {
        case ServiceManagement::Status::enabled: return HelperRegistrationStatus::enabled;
        case ServiceManagement::Status::requiresApproval: return HelperRegistrationStatus::requiresApproval;
        case ServiceManagement::Status::notRegistered:
        // An unknown service counts as notRegistered, so ensureRegistered answers it with a
        // registration instead of treating it as a separate failure.
        case ServiceManagement::Status::notFound: break;
    }
    return HelperRegistrationStatus::notRegistered;
}

// A registration still awaiting approval counts too. Otherwise release would leave it behind when
// the last user goes before the approval is given.
bool PrivilegedHelperClient::isRegistered() const {
    const auto s = serviceStatus();
    return s == HelperRegistrationStatus::enabled || s == HelperRegistrationStatus::requiresApproval;
}

// What modules and makeConnection go by. It needs an identity as well as a label, so a build
// without a signing identity never opens a connection, even when the service itself reads enabled.
HelperRegistrationStatus PrivilegedHelperClient::registrationStatus() const {
    if (!identity || !label) return HelperRegistrationStatus::notRegistered;
    const auto s = serviceStatus();
    // While the daemon is taken down and put back it never reads enabled.
    if (reregistration_ && reregistration_->phase() == HelperReregistration::Phase::running)
        return reregistration_->startedAwaitingApproval() ? HelperRegistrationStatus::requiresApproval
                                                          : HelperRegistrationStatus::notRegistered;
    return s;
}

// Entries that are not strings are skipped, and the set makes the result sorted and free of
// duplicates. Without defaults the list is empty, which reads as nobody needing the helper.
std::vector<std::string> PrivilegedHelperClient::users() const {
    std::set<std::string> set;
    if (defaults) {
        if (auto array = defaults->arrayForKey(usersKey)) {
            for (const auto& v : *array)
                if (auto s = v.get<std::string>()) set.insert(*s);
        }
    }
    return {set.begin(), set.end()};
}

void PrivilegedHelperClient::writeUsers(std::vector<std::string> list) {
    if (!defaults) return;
    // unique only removes neighbours, so the sort has to come first: b, a, b becomes a, b, b and
    // then a, b.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    Preferences::Array array;
    for (auto& u : list) array.emplace_back(u);
    defaults->set(usersKey, std::move(array));
}

// The user is recorded before the identity and label are checked, so the need is kept even when
// the helper is unavailable now. It must also precede ensureRegistered, because the
// re-registration steps read the list through hasUsers and end unregistered when it is empty.
HelperRegistrationStatus PrivilegedHelperClient::require(const std::string& user) {
    auto list = users();
    list.push_back(user);
    writeUsers(std::move(list));
    if (!identity || !label) {
        env_.log("privileged helper: unavailable (no Developer ID identity or bundle id)");
        return HelperRegistrationStatus::notRegistered;
    }
    reregistration()->ensureRegistered(user);
    // Sends nothing unless the status now reads enabled, so a registration awaiting approval or
    // being redone is left alone.
    warmUp("required by " + user);
    return registrationStatus();
}

void PrivilegedHelperClient::release(const std::string& user) {
    auto list = users();
    list.erase(std::remove(list.begin(), list.end(), user), list.end());
    writeUsers(list);
    // A running re-registration checks the users list at its next step and does the unregistering
    // itself. Unregistering here as well would interfere with the step in progress.
    if (reregistration_ && reregistration_->phase() == HelperReregistration::Phase::running) return;
    // Only the last user's departure takes the daemon down: with users a and b, releasing a just
    // shortens the list.
    if (!users().empty() || !isRegistered() || !label) return;
    std::optional<std::string> error;
    if (serviceOverride && serviceOverride->unregisterNow) {
        error = serviceOverride->unregisterNow();
    } else if (auto e = daemonService(*label).unregister()) {
        error = e->localizedDescription;
    }
    env_.log(error ? "privileged helper: unregister FAILED: " + *error : "privileged helper: unregistered (no module needs it)");
}

// Decides whether the daemon may be taken down. A missing isQuietForReregistration callback counts
// as not quiet, and any open lease, non-yielding hold or call in flight blocks it too.
bool PrivilegedHelperClient::isQuietForReregistrationNow() {
    if (!isQuietForReregistration || !isQuietForReregistration()) return false;
    if (openLeases != 0) return false;
    if (connectionHold_ && !connectionHold_->nonYieldingOwners().empty()) return false;
    if (inFlightCalls.count != 0) return false;
    // After a time-out the daemon may still be working on the request, so 300 seconds must pass: a
    // time-out at uptime 1000 blocks until 1300.
    if (inFlightCalls.lastTimeout && env_.uptime() - *inFlightCalls.lastTimeout < 300.0) return false;
    return true;
}

// Built on first use and then kept. The client owns the object, so the closures hold the client
// weakly; strong captures would form a cycle and neither would be freed. The defaults and the log
// are copied here, so they must be set before the first call.
std::shared_ptr<HelperReregistration> PrivilegedHelperClient::reregistration() {
    if (reregistration_) return reregistration_;
    std::weak_ptr<PrivilegedHelperClient> weak = weak_from_this();
    HelperReregistration::Environment env;
    env.status = [weak] {
        auto self = weak.lock();
        return self && self->label ? self->serviceStatus() : HelperRegistrationStatus::notRegistered;
    };
    env.registerService = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::string("the application is going away");
        if (self->serviceOverride && self->serviceOverride->registerService) return self->serviceOverride->registerService();
        if (!self->label) return std::string("no helper label");
        if (auto e = daemonService(*self->label).registerService()) return e->localizedDescription;
        return std::nullopt;
    };
    env.unregister = [weak](std::function<void(std::optional<std::string>)> completion) {
        auto self = weak.lock();
        if (self && self->serviceOverride && self->serviceOverride->unregister) {
            self->serviceOverride->unregister(std::move(completion));
            return;
        }
        std::optional<std::string> error;
        if (!self || !self->label) error = std::string("no helper label");
        else if (auto e = daemonService(*self->label).unregister()) error = e->localizedDescription;
        // The unregistering itself has finished by now, but its completion is still posted to the
        // main queue, so the next step runs after the current one has returned.
        Dispatch::Queue::main().async([completion, error] { completion(error); });
    };
    env.unregisterNow = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !self->label) return std::string("no helper label");
        if (self->serviceOverride && self->serviceOverride->unregisterNow) return self->serviceOverride->unregisterNow();
        if (auto e = daemonService(*self->label).unregister()) return e->localizedDescription;
        return std::nullopt;
    };
    env.hasUsers = [weak] {
        auto self = weak.lock();
        return self && !self->users().empty();
    };
    env.isQuiet = [weak] {
        auto self = weak.lock();
        return self && self->isQuietForReregistrationNow();
    };
    env.after = [weak](double seconds, std::function<void()> action) {
        auto self = weak.lock();
        if (self && self->serviceOverride && self->serviceOverride->after) self->serviceOverride->after(seconds, std::move(action));
        else Dispatch::Queue::main().after(seconds, std::move(action));
    };
    env.defaults = defaults;
    env.log = env_.log;
    // Runs once the phase is already running, so listeners that ask for the status no longer see
    // enabled. The held connection ends before the first unregister is sent.
    env.started = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->connectionHold()->endForReregistration();
        if (self->postModuleAvailabilityDidChange) self->postModuleAvailabilityDidChange();
    };
    env.finished = [weak](HelperReregistration::Outcome outcome) {
        auto self = weak.lock();
        if (!self) return;
        if (self->postModuleAvailabilityDidChange) self->postModuleAvailabilityDidChange();
        // Nobody needs the daemon in this case, so the held connection stays closed and no
        // readiness is announced.
        if (outcome == HelperReregistration::Outcome::leftUnregistered) return;
        self->connectionHold()->reopenAfterReregistration();
        if (self->onHelperBecameReady) self->onHelperBecameReady();
        // A kept old registration still reopens the hold and announces readiness, but only a new
        // one gets the version check below.
        if (outcome != HelperReregistration::Outcome::reregistered) return;
        auto box = std::make_shared<ReplyBox>();
        auto log = self->env_.log;
        // This passes makeConnection only because the phase has left running before finished is
        // called. If the new registration still awaits approval, the call replies at once without
        // a connection and the no-reply line is logged.
        self->call(
            versionTimeout,
            [box](QuillmoorHelperProtocol& proxy, Completion completion) {
                proxy.protocolVersion([box, completion](std::int64_t v) {
                    box->store(v);
                    completion(true, std::nullopt);
                });
            },
            [box, log](bool replied, std::optional<std::string>) {
                if (auto v = box->finish(replied)) log("privileged helper: started after re-registration (protocol " + std::to_string(*v) + ")");
                else log("privileged helper: no reply after re-registration");
            });
    };
    reregistration_ = std::make_shared<HelperReregistration>(std::move(env));
    return reregistration_;
}
