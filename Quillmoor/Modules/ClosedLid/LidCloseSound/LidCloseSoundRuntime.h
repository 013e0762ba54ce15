#pragma once

// Lid-Close Sound's runtime: at an armed close with the module on it plays
// the chosen sound, inside the core's lid handling where the close acts on
// the Mac, and tells the runtimes after it how long the sound still plays
// (Quiet Close waits for it before it mutes). Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

class LidCloseSoundRuntime final : public ModuleRuntime {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        // Plays the chosen sound at the chosen level; the seconds it still plays.
        std::function<double()> play;
    };
    // The standard preferences and the shared player.
    static Environment liveEnvironment();

    explicit LidCloseSoundRuntime(Environment environment) : environment_(std::move(environment)) {}

    // A close: the sound, and how long it still plays.
    void lidEdgeStep(LidEdgeStep& step) override;

private:
    Environment environment_;
};
