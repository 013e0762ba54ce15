/*
 * Stores the display accessibility flags in a section of the shared machine state and reads them
 * back as one struct. The setters go through setFlag, which writes inside a transaction and
 * announces real changes under the workspace kind. Readers use a snapshot and open a transaction
 * only to take a waiting failure.
 */
#include "Platform/Workspace/Accessibility.h"

#include "Platform/Sim/Machine.h"

#include <string>

namespace Workspace {
namespace {

constexpr const char* sectionName = "accessibility";

// A section that is not an object reads as off, as does an absent key.
bool flagIn(const Sim::Json& section, const char* key) { return section.is_object() && section.value(key, false); }

std::string onOff(bool on) { return on ? "on" : "off"; }

void ensureRegistered() {
    // A user setting: it survives a restart, so there is no reboot hook.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, [](const Sim::Json& section) {
        return std::vector<std::string>{
            "reduce motion: " + onOff(flagIn(section, "reduceMotion")) +
            ", increase contrast: " + onOff(flagIn(section, "increaseContrast")) +
            ", reduce transparency: " + onOff(flagIn(section, "reduceTransparency"))};
    }});
}

void setFlag(const char* key, const char* command, bool on) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.objectSection(sectionName);
        // Read before the write below replaces it. Turning off a flag that was never set is no
        // change: it is stored and traced, but nothing is posted.
        const bool was = section.value(key, false);
        section[key] = on;
        tx.traceSim(std::string(command) + " " + onOff(on));
        if (was != on) tx.post("workspace", {{"name", NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification}});
    });
}

}  // namespace

void registerAccessibilityWithSimulatedMac() { ensureRegistered(); }

AccessibilityDisplayOptions accessibilityDisplayOptions() {
    AccessibilityDisplayOptions options;
    auto read = [&](const Sim::MachineState& state) {
        const Sim::Json* section = state.findSection(sectionName);
        if (!section) return;
        options.reduceMotion = flagIn(*section, "reduceMotion");
        options.increaseContrast = flagIn(*section, "increaseContrast");
        options.reduceTransparency = flagIn(*section, "reduceTransparency");
        options.differentiateWithoutColor = flagIn(*section, "differentiateWithoutColor");
    };
    const auto state = Sim::snapshot();
    if (!state) return options;
    // Only an injected failure needs the write lock (it is consumed).
    if (!state->failures.count("accessibility.read")) {
        read(*state);
        return options;
    }
    Sim::transact([&](Sim::Transaction& tx) {
        // If another reader took the failure first, the flags are read here after all; otherwise
        // `options` keeps its all-off defaults.
        if (!tx.takeFailure("accessibility.read")) read(tx.state);
    });
    return options;
}

bool accessibilityDisplayShouldReduceMotion() { return accessibilityDisplayOptions().reduceMotion; }

// The first string is the stored key and must match the one accessibilityDisplayOptions reads, or
// the flag would read as off; the second only words the trace.
void setAccessibilityDisplayShouldReduceMotion(bool on) { setFlag("reduceMotion", "reduce-motion", on); }
void setAccessibilityDisplayShouldIncreaseContrast(bool on) { setFlag("increaseContrast", "increase-contrast", on); }
void setAccessibilityDisplayShouldReduceTransparency(bool on) { setFlag("reduceTransparency", "reduce-transparency", on); }

}  // namespace Workspace
