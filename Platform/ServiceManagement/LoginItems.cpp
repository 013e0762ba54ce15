/*
 * Keeps the main application's login item in the simulated machine's state, as one list per user
 * id. Registering and unregistering both run through change(), which finds the application's
 * bundle first and then edits the list inside one transaction. Status reads the list back and
 * looks for the bundle path. The functions that open a transaction call ensureRegistered() first,
 * so the section is known before its state is used.
 */
#include "Platform/ServiceManagement/LoginItems.h"

#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <unistd.h>

namespace ServiceManagement {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "loginitems";
constexpr const char* failurePoint = "loginItems.register";

// SMAppService error codes.
constexpr int kSMErrorJobNotFound = 6;
constexpr int kSMErrorServiceUnavailable = 7;

std::string userKey() { return std::to_string(::getuid()); }

// The user id is the key, so a change by one user leaves the lists of other users alone.
Json& userItems(Sim::MachineState& state) {
    return Sim::arrayAt(state.objectSection(sectionName), userKey());
}

void ensureRegistered() {
    // A function-local static is built on the first call and once per process, so calling this
    // repeatedly is harmless.
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        nullptr,  // login items survive a restart
        [](const Json& s) {
            std::vector<std::string> lines;
            if (!s.is_object()) return lines;
            for (auto it = s.begin(); it != s.end(); ++it) {
                for (const auto& item : it.value()) lines.push_back("login item of user " + it.key() + ": " + item.value("bundlePath", ""));
            }
            return lines;
        },
    });
}

std::optional<LaunchServices::Application> mainApplication() {
    auto bundle = mainBundlePath();
    if (!bundle) return std::nullopt;
    return LaunchServices::readApplication(*bundle);
}

Error notInBundle() {
    return {kSMErrorServiceUnavailable, "The operation couldn't be completed: the program does not run from an application bundle."};
}

// Changes this user's items for the main application; none on success.
std::optional<Error> change(bool add) {
    ensureRegistered();
    auto app = mainApplication();
    if (!app) return notInBundle();
    std::optional<Error> error;
    const bool reached = Sim::transact([&](Sim::Transaction& t) {
        const char* call = add ? "SMAppService.mainApp.register" : "SMAppService.mainApp.unregister";
        // Checked before the list is touched: an injected failure leaves the items as they were.
        if (auto code = t.takeFailure(failurePoint)) {
            error = Error{*code, "The operation couldn't be completed: the login item could not be changed."};
            t.traceCall(call, app->bundlePath.string(), "failed");
            return;
        }
        Json& items = userItems(t.state);
        // The bundle path identifies an item, not the bundle identifier, so two copies of one
        // application in different folders are two items.
        auto it = std::find_if(items.begin(), items.end(), [&](const Json& j) { return j.value("bundlePath", "") == app->bundlePath.string(); });
        if (add) {
            // An item already present is kept as it is and the call still succeeds, so the list
            // holds no duplicates.
            if (it == items.end()) items.push_back({{"bundleIdentifier", app->bundleIdentifier}, {"bundlePath", app->bundlePath.string()}});
        } else {
            if (it == items.end()) {
                error = Error{kSMErrorJobNotFound, "The operation couldn't be completed: the login item is not registered."};
                return;
            }
            items.erase(it);
        }
        t.traceCall(call, app->bundlePath.string(), "done");
    });
    // Takes precedence over whatever the lambda stored in `error`.
    if (!reached) return Error{kSMErrorServiceUnavailable, "The operation couldn't be completed: service management cannot be reached."};
    return error;
}

}  // namespace

void registerLoginItemsWithSimulatedMac() { ensureRegistered(); }

MainAppService MainAppService::mainApp() { return MainAppService(); }

std::optional<Error> MainAppService::registerService() const { return change(true); }

std::optional<Error> MainAppService::unregister() const { return change(false); }

Status MainAppService::status() const {
    auto app = mainApplication();
    if (!app) return Status::notFound;
    const auto items = loginItems();
    // An item counts as enabled when its stored path equals the current bundle path; an
    // application moved since registering reads as notRegistered.
    return std::find(items.begin(), items.end(), app->bundlePath) == items.end() ? Status::notRegistered : Status::enabled;
}

std::vector<std::filesystem::path> loginItems() {
    ensureRegistered();
    std::vector<std::filesystem::path> out;
    Sim::transact([&](Sim::Transaction& t) {
        for (const auto& item : userItems(t.state)) out.emplace_back(item.value("bundlePath", ""));
    });
    return out;
}

}  // namespace ServiceManagement
