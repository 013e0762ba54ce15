/*
 * Describes what a module may lack and turns it into hooks for catalog entries. The need builders
 * fill plain values; isStillMissing asks builtInModuleEnvironment() for the current state, and the
 * guide and both closure makers go through it, so a need is judged when it is used, not when it is
 * built. The login registration and the port check work on the same environment.
 */
#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"

#include <utility>

SelfArmTriggers selfArmTriggers(const std::vector<ModuleDescriptor>& descriptors) {
    SelfArmTriggers triggers;
    for (const auto& descriptor : descriptors) {
        if (descriptor.selfArm) triggers.emplace(descriptor.entry.id, *descriptor.selfArm);
    }
    return triggers;
}

ModuleNeed accessibilityNeed(std::string reason) {
    return {"Needs Accessibility access", PermissionGuidePane::accessibility, std::move(reason)};
}

ModuleNeed helperApprovalNeed(std::string reason) {
    return {"Needs approval in Login Items", PermissionGuidePane::helperApproval, std::move(reason)};
}

ModuleNeed bluetoothNeed(std::string reason) {
    return {"Needs Bluetooth access", PermissionGuidePane::bluetooth, std::move(reason)};
}

ModuleNeed locationServicesNeed(std::string reason) {
    return {"Needs Location Services access", PermissionGuidePane::locationServices, std::move(reason)};
}

bool isStillMissing(const ModuleNeed& need) {
    auto& env = builtInModuleEnvironment();
    switch (need.pane) {
    case PermissionGuidePane::accessibility: return !env.isAccessibilityTrusted();
    case PermissionGuidePane::bluetooth: return !env.bluetoothAllowedAlways();
    case PermissionGuidePane::locationServices: return !env.locationAuthorizedAlways();
    case PermissionGuidePane::helperApproval:
        // Only a registration waiting for approval counts as missing; with any other status no
        // guide opens.
        return env.helperRegistrationStatus() == HelperRegistrationStatus::requiresApproval;
    // Never missing here, so guideWhileMissing does not open this pane;
    // registerOpenAtLoginOnTurnOn opens it after reading the status itself.
    case PermissionGuidePane::loginItems: return false;
    }
    return false;
}

void guideWhileMissing(const ModuleNeed& need) {
    if (isStillMissing(need)) builtInModuleEnvironment().openPermissionGuide(need.pane, need.reason);
}

std::function<std::optional<ModuleAccessNeed>()> accessWhileMissing(ModuleNeed need, std::function<void()> allow) {
    return [need = std::move(need), allow = std::move(allow)]() -> std::optional<ModuleAccessNeed> {
        if (!isStillMissing(need)) return std::nullopt;
        if (allow) return ModuleAccessNeed{need.line, allow};
        // The need is checked again when the action runs: if access was granted after the hook
        // returned it, no guide opens.
        return ModuleAccessNeed{need.line, [need] { guideWhileMissing(need); }};
    };
}

std::function<void()> helperUserTurnOn(std::string moduleID, ModuleNeed need) {
    return [moduleID = std::move(moduleID), need = std::move(need)] {
        builtInModuleEnvironment().addHelperUser(moduleID);
        guideWhileMissing(need);
    };
}

void registerOpenAtLoginOnTurnOn() {
    auto& env = builtInModuleEnvironment();
    if (env.openAtLoginStatus() != 1) {
        if (auto error = env.registerOpenAtLogin()) {
            // Nothing was registered, so there is nothing to approve either.
            env.log("always on: open at login registration failed: " + *error);
            return;
        }
        env.log("always on: open at login registered (status " + std::to_string(env.openAtLoginStatus()) + ")");
    }
    // Read afresh because registering may have changed it: a status of 1 at the start skips to
    // here and normally opens nothing, while a 2 after registering opens the guide.
    if (env.openAtLoginStatus() == 2) {
        env.openPermissionGuide(PermissionGuidePane::loginItems,
                                "So Quillmoor opens at login and your Mac is ready again after a restart.");
    }
}

bool hasMagSafe3PortKept() {
    auto& env = builtInModuleEnvironment();
    // The test is whether an answer is stored, not what it is, so a stored false also spares a
    // second query.
    if (!env.magSafe3Port) env.magSafe3Port = env.hasMagSafe3Port();
    return *env.magSafe3Port;
}
