#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseModule.h"

#include "Quillmoor/Modules/SleepPower/QuietClose/QuietClose.h"

namespace {

// The Quiet Close picture; the gallery lights it on the card.
const PixelGlyph& quietCloseIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        "...l...........d................",
        "..lil.........bd............s...",
        "...l.........bbd................",
        "............slbd................",
        "...........sibbd...w.....w......",
        "........lllslbbd....w...w.......",
        "........liissbbd.....w.w........",
        "........liissbbd......w.........",
        "........liissbbd.....w.w........",
        "........liissbbd....w...w.......",
        "........lllssbbd...w.....w......",
        "...........ssbbd................",
        "............sbbd................",
        "......s......bbd................",
        "..............bd................",
        "...............d................",
        "................................",
        "....llllllllllllllllllllllll....",
        "....ssssssssssssssssssssssss....",
        "....ssssssssssssssssssssssss....",
        ".....dddddddddddddddddddddd.....",
        "......dddddddddddddddddddd......",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}

}  // namespace

const char* const quietCloseSummary =
    "When you close the lid while Quillmoor is armed, %1$@, so nothing plays out loud from your bag. Opening the lid, or Quillmoor turning off, brings the sound back. If your Mac was already muted, it stays muted. The volume level is never changed.";

ModuleDescriptor quietCloseModule() {
    QuillModule m;
    m.id = "quietClose";
    m.group = ModuleGroup::ID::sound;
    m.name = "Quiet Close";
    m.enabledKey = QuietCloseController::enabledKey.name;
    m.taglineSource = "Closing the lid mutes your Mac; opening it brings the sound back.";
    m.keywords = {"mute", "silent", "silence", "quiet", "speaker", "audio", "volume", "headphones"};
    m.summarySource = quietCloseSummary;
    m.icon = quietCloseIcon();
    m.sentence = quietCloseSentence;
    m.values = {QuietCloseController::speakersOnlyKey};
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
