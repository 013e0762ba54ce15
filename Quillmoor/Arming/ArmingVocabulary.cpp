#include "Quillmoor/Arming/ArmingVocabulary.h"

const char* automationResultName(AutomationResult result) {
    switch (result) {
        case AutomationResult::armed: return "armed";
        case AutomationResult::disarmed: return "disarmed";
        case AutomationResult::unchanged: return "unchanged";
        case AutomationResult::thermalSafety: return "thermalSafety";
        case AutomationResult::onBattery: return "onBattery";
        case AutomationResult::displayCheckFailed: return "displayCheckFailed";
        case AutomationResult::kernelFailed: return "kernelFailed";
        case AutomationResult::appNotReady: return "appNotReady";
        case AutomationResult::refusedByModule: return "refusedByModule";
    }
    return "unchanged";
}

const char* stateChangeOutcomeName(StateChangeOutcome outcome) {
    switch (outcome) {
        case StateChangeOutcome::applied: return "applied";
        case StateChangeOutcome::thermalBlocked: return "thermalBlocked";
        case StateChangeOutcome::pluggedInOnlyBlocked: return "pluggedInOnlyBlocked";
        case StateChangeOutcome::displayCheckFailed: return "displayCheckFailed";
        case StateChangeOutcome::kernelFailed: return "kernelFailed";
    }
    return "applied";
}

const char* closedLidDisplayHoldName(ClosedLidDisplayHold hold) {
    switch (hold) {
        case ClosedLidDisplayHold::none: return "none";
        case ClosedLidDisplayHold::mirroring: return "mirroring";
        case ClosedLidDisplayHold::leftToMacOS: return "leftToMacOS";
    }
    return "none";
}

const char* closedLidDisplayActionName(ClosedLidDisplayAction action) {
    switch (action) {
        case ClosedLidDisplayAction::none: return "none";
        case ClosedLidDisplayAction::switchDownToDisplaySleep: return "switchDownToDisplaySleep";
        case ClosedLidDisplayAction::sleepDisplays: return "sleepDisplays";
    }
    return "none";
}
