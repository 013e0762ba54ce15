#include "Quillmoor/ModuleFramework/CoreSteps.h"

const char* coreStepKindName(CoreStepKind kind) {
    switch (kind) {
    case CoreStepKind::launch: return "launch";
    case CoreStepKind::lidEdge: return "lidEdge";
    case CoreStepKind::closedLidPanel: return "closedLidPanel";
    case CoreStepKind::power: return "power";
    case CoreStepKind::wake: return "wake";
    case CoreStepKind::handBack: return "handBack";
    case CoreStepKind::status: return "status";
    case CoreStepKind::quit: return "quit";
    }
    return "?";
}

const char* coreStepPhaseName(LaunchStep::Phase phase) {
    switch (phase) {
    case LaunchStep::Phase::preferenceFeaturesStart: return "preferenceFeaturesStart";
    case LaunchStep::Phase::coreStarted: return "coreStarted";
    }
    return "?";
}

const char* coreStepPhaseName(LidEdgeStep::Phase phase) {
    switch (phase) {
    case LidEdgeStep::Phase::closing: return "closing";
    case LidEdgeStep::Phase::opened: return "opened";
    }
    return "?";
}

const char* coreStepPhaseName(PanelStep::Phase phase) {
    switch (phase) {
    case PanelStep::Phase::question: return "question";
    case PanelStep::Phase::released: return "released";
    case PanelStep::Phase::atSignal: return "atSignal";
    }
    return "?";
}

const char* coreStepPhaseName(PowerStep::Phase phase) {
    switch (phase) {
    case PowerStep::Phase::sourceChanging: return "sourceChanging";
    case PowerStep::Phase::sourceHandled: return "sourceHandled";
    case PowerStep::Phase::lowBatteryDisarmedOnCharger: return "lowBatteryDisarmedOnCharger";
    }
    return "?";
}

const char* coreStepPhaseName(WakeStep::Phase phase) {
    switch (phase) {
    case WakeStep::Phase::system: return "system";
    case WakeStep::Phase::screens: return "screens";
    }
    return "?";
}

const char* coreStepPhaseName(StatusStep::Phase phase) {
    switch (phase) {
    case StatusStep::Phase::refreshing: return "refreshing";
    case StatusStep::Phase::refreshed: return "refreshed";
    }
    return "?";
}

const char* coreStepPhaseName(QuitStep::Phase phase) {
    switch (phase) {
    case QuitStep::Phase::lidSleepRestored: return "lidSleepRestored";
    case QuitStep::Phase::helperHandBack: return "helperHandBack";
    }
    return "?";
}
