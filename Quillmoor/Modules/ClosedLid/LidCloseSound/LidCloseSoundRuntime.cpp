#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundRuntime.h"

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"

LidCloseSoundRuntime::Environment LidCloseSoundRuntime::liveEnvironment() {
    Environment environment;
    environment.defaults = Preferences::Defaults::standard();
    environment.play = [defaults = environment.defaults] {
        playLidCloseSoundAtClose(*defaults);
        return LidCloseSoundPlayer::shared()->remainingTime();
    };
    return environment;
}

void LidCloseSoundRuntime::lidClosing(LidClosing& closing) {
    if (!closing.armed || !environment_.defaults->value(LidCloseSounds::enabledKey)) return;
    closing.soundPlaysFor = environment_.play();
}
