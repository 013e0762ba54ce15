#pragma once
// A module host for runtime tests that only ask whether the Mac is armed
// and whether a display session waits suspended; the rest is the recording
// host's (no lid observer or hub, an empty session-ending path).

#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"

#include <optional>

struct ArmableHost : RecordingModuleHost {
    explicit ArmableHost(bool armed = true) : armed(armed) {}
    bool armed;
    std::optional<ArmSessionMode> suspended;

    bool isEnabled() const override { return armed; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return suspended; }
};
