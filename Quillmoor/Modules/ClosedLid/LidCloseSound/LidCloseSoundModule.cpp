/*
 * Builds the module's catalog entry: its texts and keywords, its preference keys, its icon with
 * the way that is lit, and the hooks for turning it on, migrating old settings and creating its
 * runtime. The descriptor takes the module data by move and is then given its light, migration,
 * lid step and place in the order. Building the entry plays nothing; sound comes only through the
 * hooks and the runtime.
 */
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundModule.h"

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundArt.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundRuntime.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundSentence.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Lid-Close Sound picture; the gallery lights it on the card.
const PixelGlyph& lidCloseSoundIcon() {
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "..............sssssss...........",
        "....l........lsssssss.....s.....",
        "...lil.......ssssssss......s....",
        "....l........dddddddd...l...s...",
        ".............l......l....l..s...",
        ".............l......l....l..s...",
        ".............l......l....l..s...",
        ".............l......l...l..s....",
        ".......s.....l......l.....s.....",
        ".............l....wwl...........",
        ".............l....iil...........",
        "...........wwl....iii...........",
        "...........iil..................",
        "...........iii.............s....",
        "................................",
        "................................",
        "................................",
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

// The sentence's slots fill the placeholders by position, the sound picker as %1$@ and the level
// as %2$@. A translation can move them about but has to keep both numbers.
const char* const lidCloseSoundSummary =
    "When you close the lid while Quillmoor is armed, the %1$@ sound plays so you know your Mac stays awake. It never sounds like a click or thud, so you can tell it from the lid itself. It plays at %2$@ of your Mac's volume, which Quillmoor never changes.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign lidCloseSoundLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // The loose specks that belong to neither note nor laptop: the small cross at top left and two
    // single pixels.
    d.deco = [](int x, int y, char) { return (x <= 5 && y <= 7) || (x == 7 && y == 11) || (x == 27 && y == 16); };
    d.src = [](int x, int y, char l) { return in(x, 11, 20) && in(y, 12, 16) && is(l, {'i', 'w'}); };
    d.off = [](int x, int y, char l) -> Off {
        // The sound waves to the right of the note are gone in the off look.
        if (x >= 23 && y <= 12) return removed();
        if (in(x, 11, 21) && in(y, 3, 16)) {
            // Heads, outline and beam shade each get a tone of their own, so the note keeps its
            // shape: i and w become b, l and s become d, d becomes u.
            if (is(l, {'i', 'w'})) return tone('b');
            if (is(l, {'l', 's'})) return tone('d');
            if (l == 'd') return tone('u');
            // Empty cells inside the note's box stop here and don't reach the laptop rule below.
            return std::nullopt;
        }
        return closedLaptopOff(y, l);
    };
    d.spill = {{1.6, 1.2}};
    // Row 27 of the icon, counted from 0, is the u line under the laptop.
    d.shadowY = 27;
    return d;
}

}  // namespace

ModuleDescriptor lidCloseSoundModule() {
    QuillModule m;
    m.id = "lidCloseSound";
    m.group = ModuleGroup::ID::sound;
    m.name = "Lid-Close Sound";
    m.enabledKey = LidCloseSounds::enabledKey.name;
    m.taglineSource = "A sound confirms your Mac is staying awake.";
    m.keywords = {"chime", "audio", "feedback", "confirmation", "sfx", "alert"};
    m.summarySource = lidCloseSoundSummary;
    m.icon = lidCloseSoundIcon();
    // The size given here has to match the canvas lidCloseSoundCanvas draws, 108 by 72.
    m.walkthrough = {
        {"You hear it once, as the lid closes",
         "Close the lid while Quillmoor is armed and Shell plays, so you know your Mac is staying awake. When Quillmoor isn't armed, closing the lid stays silent.",
         {108, 72},
         paintLidCloseSoundScene},
    };
    m.walkthroughOnEnable = false;
    m.sentence = lidCloseSoundEntrySentence;
    // Any stored name counts as a change (Shell is stored as none).
    m.values = {{LidCloseSounds::nameKey.name, std::nullopt}, LidCloseSounds::levelKey};
    // Turning the sound on plays it once.
    m.didTurnOn = [] { previewLidCloseSound(*Preferences::Defaults::standard()); };
    // Copied before the move: the braces are evaluated left to right, so m would already be moved
    // from when the last argument is read.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost>) {
                                    return std::make_shared<LidCloseSoundRuntime>(LidCloseSoundRuntime::liveEnvironment());
                                },
                                std::move(art)};
    descriptor.galleryLight = lidCloseSoundLight();
    descriptor.migrateStoredKeys = migrateLidCloseSoundSettings;
    // Names the lid step, the one LidCloseSoundRuntime overrides.
    descriptor.joins = {CoreStepKind::lidEdge};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"bagCheck", "kept where it ran when it moved out of the core; no dependency known"}}};
    return descriptor;
}
