/*
 * On the closing phase of a lid step, checks the armed state and the enabled key, then plays
 * through the injected environment and records the remaining seconds in the step.
 */
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundRuntime.h"

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"

LidCloseSoundRuntime::Environment LidCloseSoundRuntime::liveEnvironment() {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.play = [defaults = environment.defaults] {
        playLidCloseSoundAtClose(*defaults);
        // Asked after playing, so a sound that didn't start gives 0.
        return LidCloseSoundPlayer::shared()->remainingTime();
    };
    return environment;
}

void LidCloseSoundRuntime::lidEdgeStep(LidEdgeStep& step) {
    if (step.phase != LidEdgeStep::Phase::closing) return;
    if (!step.armed || !environment_.defaults->value(LidCloseSounds::enabledKey)) return;
    step.soundPlaysFor = environment_.play();
}
