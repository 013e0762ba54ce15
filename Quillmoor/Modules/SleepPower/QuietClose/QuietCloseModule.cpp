/*
 * Builds the catalog entry for Quiet Close: its texts, picture, gallery lighting, preferences and
 * the factory for its runtime. quietCloseModule fills one QuillModule, copies the icon as the
 * card's art and wraps both in a descriptor that joins two of the core's steps. The order it asks
 * for matters, because the runtime reads from the shared step how long the close's sound plays, so
 * Lid-Close Sound must have had that step first. The boxes in quietCloseLight are coordinates into
 * the picture, so the two have to change together.
 */
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseModule.h"

#include "Quillmoor/Modules/SleepPower/QuietClose/QuietClose.h"
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseRuntime.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Quiet Close picture; the gallery lights it on the card.
const PixelGlyph& quietCloseIcon() {
    // Built at the first call and then handed out by reference. The grid is 32 rows of 32 cells;
    // columns and rows count from 0 at the top left.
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

// The slot %1$@ takes the phrase from quietCloseSentence, so the text must read well around it:
// "is armed, your Mac's sound output is muted, so nothing plays".
const char* const quietCloseSummary =
    "When you close the lid while Quillmoor is armed, %1$@, so nothing plays out loud from your bag. Opening the lid, or Quillmoor turning off, brings the sound back. If your Mac was already muted, it stays muted. The volume level is never changed.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign quietCloseLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // The loose marks around the main shapes: the small star at the top left and the single cells
    // at column 6, row 17 and column 28, row 5.
    d.deco = [](int x, int y, char) { return (x <= 4 && y <= 7) || (x == 6 && y == 17) || (x == 28 && y == 5); };
    d.src = [](int x, int y, char) { return in(x, 8, 10) && in(y, 9, 14); };
    // The regions do not overlap: the cross on the right, the speaker on the left, then the laptop
    // below. So 'w' at column 19, row 8 gives 'd', and 'l' at column 8, row 9 gives 's'.
    d.off = [](int x, int y, char l) -> Off {
        if (x >= 19 && y <= 15) return l == 'w' ? tone('d') : std::nullopt;
        if (x <= 16 && y <= 19) {
            if (is(l, {'i', 'l'})) return tone('s');
            if (is(l, {'b', 's'})) return tone('d');
            if (l == 'd') return tone('u');
            return std::nullopt;
        }
        return closedLaptopOff(y, l);
    };
    d.spill = {{1.4, 1.0}};
    d.shadowY = 27;
    return d;
}

}  // namespace

ModuleDescriptor quietCloseModule() {
    QuillModule m;
    m.id = "quietClose";
    m.group = ModuleGroup::ID::sound;
    m.introLiveCard = true;
    m.name = "Quiet Close";
    m.enabledKey = QuietCloseController::enabledKey.name;
    m.taglineSource = "Closing the lid mutes your Mac; opening it brings the sound back.";
    m.keywords = {"mute", "silent", "silence", "quiet", "speaker", "audio", "volume", "headphones"};
    m.summarySource = quietCloseSummary;
    m.icon = quietCloseIcon();
    m.sentence = quietCloseSentence;
    m.values = {QuietCloseController::speakersOnlyKey};
    // Copied before m is moved into the descriptor; afterwards its icon could no longer be relied
    // on.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m), [](std::weak_ptr<ModuleHost>) { return std::make_shared<QuietCloseRuntime>(); },
                                std::move(art)};
    descriptor.galleryLight = quietCloseLight();
    // These match the two steps QuietCloseRuntime overrides: the edge mutes, the hand-back
    // unmutes.
    descriptor.joins = {CoreStepKind::lidEdge, CoreStepKind::handBack};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"lidCloseSound", "it waits for the close's sound that Lid-Close Sound plays"}}};
    return descriptor;
}
