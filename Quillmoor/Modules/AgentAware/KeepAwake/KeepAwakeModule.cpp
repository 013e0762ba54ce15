/*
 * Assembles the catalog entry of Keep Awake: its texts, icon, gallery lighting, walkthrough and
 * preferences, plus the factory that makes its runtime for a host. The module record is filled
 * first and then moved into the descriptor, after which the lighting, core steps and order are set
 * on the descriptor itself. The lighting functions address the icon by column, row and letter, so
 * the picture and its lighting have to be changed together.
 */
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeModule.h"

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeDuration.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeRuntime.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeScenes.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeSentence.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Keep Awake picture; the gallery lights it on the card.
const PixelGlyph& keepAwakeIcon() {
    // The grid has 32 rows of 32 letters, and the lighting below counts both from zero at the top
    // left. The static is built once, on the first call.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        ".................s..............",
        "............l...s...............",
        "...........l....sl..............",
        "...........l.....s........l.....",
        "............l....s.......lil....",
        "............l...s.........l.....",
        "...........s....s...............",
        "...s............................",
        "................................",
        "......llllllllllllllll..........",
        "......lsiuiiuuiiuiiiid..........",
        "......lsuuiuuuuiuuuuud..........",
        "......lsbbbbbbbbbbbbbdssss......",
        "......lsbbbbbbbbbbbbbdsssd......",
        "......lsbbbbbbbbbbbbbd..sd......",
        "......lsbbbbbbbbbbbbbd..sd......",
        "......lsbbllllbbbbbbbd..sd......",
        "......lsbblwilbbbbbbbd..sd......",
        "......lsbbliilbbbbbbbd..sd......",
        "......lsbbllllbbbbbbbd..sd......",
        "......lsbbbbbbbbbbbbbdsssd......",
        "......lsbbbbbbbbbbbbbdssss......",
        "......lsbbbbbbbbbbbbbd..........",
        "......lsbbbbbbbbbbbbbd..........",
        "......lddddddddddddddd..........",
        "................................",
        "................................",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "......n.n.n.n.n.n.n.n.n.n.......",
        "................................",
    });
    return glyph;
}

}  // namespace

// The placeholders are numbered so that a translation can put them in another order. All three
// have to stay, and since the English text is also the key, rewording it means updating the key of
// its translations.
const char* const keepAwakeSummary =
    "Keep your Mac awake with the lid open from the menu bar, indefinitely, while your agents work, or for a set time. The menu offers %1$@ lengths: %2$@. While it's on, the screen %3$@. Closing the lid ends it and your Mac sleeps as usual, unless Quillmoor is armed. It also ends if your Mac gets too hot or the battery runs low.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign keepAwakeLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // Columns 8 to 20 of rows 12 and 13 are the two rows of i and u just under the cup's rim. The
    // functions below capture this test by value because they are called after keepAwakeLight has
    // returned.
    auto coffee = [](int x, int y) { return in(x, 8, 20) && in(y, 12, 13); };
    // Picks out the small shape at the top right, around column 26 of row 6, and the single dot at
    // column 3 of row 9.
    d.deco = [](int x, int y, char) { return (x >= 24 && y <= 8) || (x == 3 && y == 9); };
    d.art = [](int x, int y, char l) -> std::optional<char> {
        // Only the inside of the small framed square on the cup changes: its w becomes s and its
        // three i become b. The l frame around it fails the letter test and stays.
        if (in(x, 11, 12) && in(y, 19, 20) && is(l, {'w', 'i'})) return l == 'w' ? 's' : 'b';
        return std::nullopt;
    };
    d.src = [coffee](int x, int y, char l) { return coffee(x, y) && is(l, {'i', 'u'}); };
    d.off = [coffee](int x, int y, char l) -> Off {
        // Takes away the strokes rising above the cup, which lie in columns 11 to 18 of the rows
        // above the rim.
        if (y <= 10 && in(x, 9, 19)) return removed();
        // This has to come before the general letter rules. The i at column 8 of row 12 becomes u
        // here, while the rule further down would make it s. For contrast, the l at column 6 of
        // row 14 does reach that rule and becomes s.
        if (coffee(x, y)) {
            if (l == 'i') return tone('u');
            if (l == 'u') return tone('n');
            if (l == 'l') return tone('s');
            return std::nullopt;
        }
        if (is(l, {'l', 'i'})) return tone('s');
        if (is(l, {'b', 's'})) return tone('d');
        return std::nullopt;
    };
    d.spill = {{1.5, 1.0}};
    // Row 29 is the wide row of u beneath the cup, so moving that row in the picture means
    // changing this number too.
    d.shadowY = 29;
    return d;
}

}  // namespace

ModuleDescriptor keepAwakeModule() {
    QuillModule m;
    m.id = "keepAwake";
    m.group = ModuleGroup::ID::awake;
    m.introShowcasePlace = 2;
    m.name = "Keep Awake";
    m.enabledKey = KeepAwakeKeys::enabled.name;
    m.taglineSource = "Your Mac stays awake with the lid open.";
    m.keywords = {"amphetamine", "caffeinate", "caffeine", "keep awake", "prevent sleep", "coffee", "no sleep", "insomnia", "timer", "display sleep", "stay awake"};
    m.summarySource = keepAwakeSummary;
    m.icon = keepAwakeIcon();
    m.walkthrough = {
        {"Start it from the menu bar",
         "Open the Quillmoor menu, choose Keep Awake and pick how long: indefinitely, one of the lengths on this page, or while your agents work. The menu bar icon turns dark green while it's on.",
         {108, 72},
         keepAwakeMenuScene},
        {"The screen can stay on or sleep",
         "Your Mac stays awake either way. On this module's page, choose whether the screen stays on or turns off on its usual schedule.",
         {108, 72},
         keepAwakeScreenScene},
        {"Closing the lid ends it",
         "Close the lid and Keep Awake turns off, so your Mac sleeps as usual. If Quillmoor is armed, it keeps your Mac awake with the lid closed, like always.",
         {108, 72},
         keepAwakeLidScene},
    };
    m.sentence = keepAwakeSentence;
    // The switch is not in this list; it is named through enabledKey above.
    m.values = {KeepAwakeKeys::lengths, KeepAwakeKeys::screen};
    // The copy has to be made before the descriptor is built. Its initialisers run left to right,
    // so m is already moved from when the last one is reached.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    // The host is passed on as a weak pointer, so the runtime does
                                    // not keep its host alive.
                                    return KeepAwakeRuntime::make(std::move(host), KeepAwakeRuntime::liveEnvironment());
                                },
                                std::move(art)};
    descriptor.galleryLight = keepAwakeLight();
    // These match powerStep and wakeStep, the two core steps the runtime overrides; keep the two
    // in agreement.
    descriptor.joins = {CoreStepKind::power, CoreStepKind::wake};
    // Among the first, where it has always run (its hold ends through its
    // claim, before any runtime hears of the end; no other dependency known).
    descriptor.order = {.anchor = HubOrder::Anchor::first};
    return descriptor;
}
