// The helper's registration with service management and its users list.

#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Quillmoor/Helper/PrivilegedHelperClient.h"

#include <algorithm>
#include <set>

namespace {

ServiceManagement::SMAppService daemonService(const std::string& label) {
    return ServiceManagement::SMAppService::daemon(label + ".plist");
}

}  // namespace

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

HelperRegistrationStatus PrivilegedHelperClient::serviceStatus() const {
    if (serviceOverride && serviceOverride->status) return serviceOverride->status();
    if (!label) return HelperRegistrationStatus::notRegistered;
    switch (daemonService(*label).status()) {
        case ServiceManagement::Status::enabled: return HelperRegistrationStatus::enabled;
        case ServiceManagement::Status::requiresApproval: return HelperRegistrationStatus::requiresApproval;
        case ServiceManagement::Status::notRegistered:
        case ServiceManagement::Status::notFound: break;
    }
    return HelperRegistrationStatus::notRegistered;
}

bool PrivilegedHelperClient::isRegistered() const {
    const auto s = serviceStatus();
    return s == HelperRegistrationStatus::enabled || s == HelperRegistrationStatus::requiresApproval;
}

HelperRegistrationStatus PrivilegedHelperClient::registrationStatus() const {
    if (!identity || !label) return HelperRegistrationStatus::notRegistered;
    const auto s = serviceStatus();
    // While the daemon is taken down and put back it never reads enabled.
    if (reregistrationRunning)
        return reregistrationStartedAwaitingApproval ? HelperRegistrationStatus::requiresApproval : HelperRegistrationStatus::notRegistered;
    return s;
}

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
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    Preferences::Array array;
    for (auto& u : list) array.emplace_back(u);
    defaults->set(usersKey, std::move(array));
}

void PrivilegedHelperClient::ensureRegistered(const std::string& user) {
    if (reregistrationRunning) return;
    if (serviceStatus() != HelperRegistrationStatus::notRegistered) return;
    std::optional<std::string> error;
    if (serviceOverride && serviceOverride->registerService) {
        error = serviceOverride->registerService();
    } else if (label) {
        if (auto e = daemonService(*label).registerService()) error = e->localizedDescription;
    }
    env_.log(error ? "privileged helper: register said " + *error : "privileged helper: registered for " + user);
    if (serviceStatus() != HelperRegistrationStatus::notRegistered && defaults) defaults->set(plistRevisionKey, plistRevision);
}

HelperRegistrationStatus PrivilegedHelperClient::require(const std::string& user) {
    auto list = users();
    list.push_back(user);
    writeUsers(std::move(list));
    if (!identity || !label) {
        env_.log("privileged helper: unavailable (no Developer ID identity or bundle id)");
        return HelperRegistrationStatus::notRegistered;
    }
    ensureRegistered(user);
    warmUp("required by " + user);
    return registrationStatus();
}

void PrivilegedHelperClient::release(const std::string& user) {
    auto list = users();
    list.erase(std::remove(list.begin(), list.end(), user), list.end());
    writeUsers(list);
    if (reregistrationRunning) return;
    if (!users().empty() || !isRegistered() || !label) return;
    std::optional<std::string> error;
    if (serviceOverride && serviceOverride->unregisterNow) {
        error = serviceOverride->unregisterNow();
    } else if (auto e = daemonService(*label).unregister()) {
        error = e->localizedDescription;
    }
    env_.log(error ? "privileged helper: unregister FAILED: " + *error : "privileged helper: unregistered (no module needs it)");
}
