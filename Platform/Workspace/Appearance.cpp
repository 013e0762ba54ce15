/*
 * Keeps one dark flag in a section of the simulated machine's state and reads it through darkIn,
 * so a missing section or flag counts as light. Setting it runs in a transaction that stores the
 * flag, traces the choice and posts the change.
 */
#include "Platform/Workspace/Appearance.h"

#include "Platform/Sim/Machine.h"

#include <string>

namespace Workspace {
namespace {

constexpr const char* sectionName = "appearance";

bool darkIn(const Sim::Json& section) { return section.is_object() && section.value("dark", false); }

void ensureRegistered() {
    // A user setting: it survives a restart, so there is no reboot hook.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
        return std::vector<std::string>{std::string("appearance: ") + (darkIn(section) ? "dark" : "light")};
    }});
}

}  // namespace

void registerAppearanceWithSimulatedMac() { ensureRegistered(); }

bool systemAppearanceIsDark() {
    const auto state = Sim::snapshot();
    if (!state) return false;
    // A snapshot is enough unless a read failure is armed. Using up that failure takes a
    // transaction, so one is opened only in that case.
    if (!state->failures.count("appearance.read")) {
        const Sim::Json* section = state->findSection(sectionName);
        return section && darkIn(*section);
    }
    bool dark = false;
    Sim::transact([&](Sim::Transaction& tx) {
        if (tx.takeFailure("appearance.read")) return;
        const Sim::Json* section = tx.state.findSection(sectionName);
        dark = section && darkIn(*section);
    });
    return dark;
}

void setSystemAppearanceDark(bool dark) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.objectSection(sectionName);
        // Read before the write below, because the two are compared: choosing light on a machine
        // with no stored flag posts nothing.
        const bool was = section.value("dark", false);
        section["dark"] = dark;
        tx.traceSim(std::string("appearance ") + (dark ? "dark" : "light"));
        if (was != dark) tx.post("workspace", {{"name", AppleInterfaceThemeChangedNotification}});
    });
}

}  // namespace Workspace
