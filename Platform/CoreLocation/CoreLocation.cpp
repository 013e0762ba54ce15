/*
 * Keeps the location decision as a number and a prompt flag in one section of the simulated
 * machine's state. Requests and decisions change the section inside a transaction, while the
 * readers work from a snapshot and fall back to "not determined" or "no prompt" when there is
 * none. A request only raises the flag; the decision stores the number and posts the "location"
 * event that observers wait for.
 */
#include "Platform/CoreLocation/CoreLocation.h"

#include "Platform/Sim/Machine.h"

#include <string>

namespace CoreLocation {
namespace {

constexpr const char* sectionName = "location";

// A section that is no object, a missing value and a number outside 0 to 4 all read as 0, so
// authorizationStatus casts only declared enumerator values.
int statusIn(const Sim::Json& section) {
    if (!section.is_object()) return 0;
    const int status = section.value("authorization", 0);
    return status >= 0 && status <= 4 ? status : 0;
}

const char* statusName(int status) {
    switch (status) {
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "authorized";
    case 4: return "authorized when in use";
    default: return "not determined";
    }
}

void ensureRegistered() {
    // The user's decision survives a restart: no reboot hook.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
        const int status = statusIn(section);
        std::string line = std::to_string(status) + " (" +
                           statusName(status) + ")";
        if (section.is_object() && section.value("prompt", false)) line += ", prompt showing";
        return std::vector<std::string>{line};
    }});
}

}  // namespace

CLAuthorizationStatus authorizationStatus() {
    const auto state = Sim::snapshot();
    if (!state) return CLAuthorizationStatus::notDetermined;
    const Sim::Json* section = state->findSection(sectionName);
    return static_cast<CLAuthorizationStatus>(section ? statusIn(*section) : 0);
}

bool promptShowing() {
    const auto state = Sim::snapshot();
    if (!state) return false;
    const Sim::Json* section = state->findSection(sectionName);
    return section && section->is_object() && section->value("prompt", false);
}

void requestWhenInUseAuthorization() {
    ensureRegistered();
    Sim::transact([](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.objectSection(sectionName);
        // A denial counts as a decision too: the prompt cannot come back until the status is 0
        // again.
        const bool prompts = statusIn(section) == 0;
        tx.traceCall("CLLocationManager.requestWhenInUseAuthorization", "", prompts ? "prompt shown" : "already decided");
        if (prompts) section["prompt"] = true;
    });
}

bool setAuthorizationStatus(int status) {
    if (status < 0 || status > 4) return false;
    ensureRegistered();
    return Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.objectSection(sectionName);
        section["authorization"] = status;
        // A decision takes down the waiting prompt, while setting 0 leaves one showing. The event
        // below goes out even when the number stays the same.
        if (status != 0) section.erase("prompt");
        tx.traceSim("location " + std::to_string(status));
        tx.post("location", {{"authorization", status}});
    });
}

AuthorizationObserver::AuthorizationObserver(Sim::Executor queue, std::function<void()> onChange)
    : observer_("location", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}

void registerLocationWithSimulatedMac() { ensureRegistered(); }

}  // namespace CoreLocation
