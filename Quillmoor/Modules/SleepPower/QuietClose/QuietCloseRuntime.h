#pragma once

// Quiet Close's runtime: the hub calls it at once from the core's own steps,
// so that the mute and its hand-back keep their place there. At a close it
// mutes once the close's sound (from a runtime before it) has played, plus
// a breath; the hand-back comes at a lid opening before a one-close session
// ends, at every disarm, early in the launch and in the quit sequence.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietClose.h"

class QuietCloseRuntime final : public ModuleRuntime {
public:
    // Without arguments: the sound system, the standard preferences and the diagnostic log.
    explicit QuietCloseRuntime(std::shared_ptr<QuietCloseAudio> audio = nullptr,
                               std::shared_ptr<Preferences::Defaults> defaults = nullptr,
                               std::function<void(const std::string&)> log = nullptr)
        : controller_(std::move(audio), std::move(defaults), std::move(log)) {}

    // A close mutes, once the close's sound has played.
    void lidEdgeStep(LidEdgeStep& step) override;
    void handBackStep(HandBackStep& step) override { controller_.restore(step.reason); }

    bool hasPendingMute() const { return controller_.hasPendingMute(); }

private:
    QuietCloseController controller_;
};
