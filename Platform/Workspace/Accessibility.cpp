#include "Platform/Workspace/Accessibility.h"

#include "Platform/Sim/Machine.h"

namespace Workspace {
namespace {

constexpr const char* sectionName = "accessibility";

bool reduceMotionIn(const Sim::Json& section) { return section.is_object() && section.value("reduceMotion", false); }

void ensureRegistered() {
    // A user setting: it survives a restart, so there is no reboot hook.
    static const bool registered = [] {
        Sim::registerSection(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
                                               return std::vector<std::string>{std::string("reduce motion: ") +
                                                                               (reduceMotionIn(section) ? "on" : "off")};
                                           }});
        return true;
    }();
    (void)registered;
}

}  // namespace

void registerAccessibilityWithSimulatedMac() { ensureRegistered(); }

bool accessibilityDisplayShouldReduceMotion() {
    const auto state = Sim::snapshot();
    if (!state) return false;
    const auto it = state->sections.find(sectionName);
    return it != state->sections.end() && reduceMotionIn(it->second);
}

void setAccessibilityDisplayShouldReduceMotion(bool on) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.section(sectionName);
        if (!section.is_object()) section = Sim::Json::object();
        section["reduceMotion"] = on;
        tx.traceSim(on ? "reduce-motion on" : "reduce-motion off");
    });
}

}  // namespace Workspace
