/*
 * Assembles the module's catalog entry: its texts, picture, gallery lighting, walkthrough,
 * settings, runtime factory and place in the run order. The picture and its lighting belong
 * together, because the lighting picks out pixels by their column, row and letter in the glyph.
 * The factory is only stored here and builds a runtime when it is called with a host.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkModule.h"

#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkRuntime.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkScenes.h"
#include "Quillmoor/Modules/AgentAware/HandOffScene.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkSentence.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Finish Work, Then Sleep picture; the gallery lights it on the card.
const PixelGlyph& finishWorkIcon() {
    // Built once, on the first call, and shared after that. The grid is 32 by 32, with columns and
    // rows counted from 0 at the top left. Moving a sparkle, a dot or the tick here means changing
    // the boxes in finishWorkLight as well.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "...l............................",
        "..lil...........................",
        "...l....................l.l.....",
        ".......................lil......",
        "........ddd.............l.......",
        "......ddbb......................",
        ".....dbbs.......................",
        "....dbbs.....................wi.",
        "...dbbss....................wii.",
        "...dbsls...................wii..",
        "..dbssls..................wii...",
        "..dbslls..................ii....",
        "..dbslls.................wi.....",
        "..dbsllss...............wii.....",
        "..dbsllssb.............wii......",
        "..dbsslssbb.wi.....d..wii.......",
        "...dbslssbbbiwi...d..wii........",
        "...dbbsssbbbbiwibbd..ii.........",
        "....dbbssbbbbbiwid..wi.......s..",
        ".....dbbsbbbbbbiwi.wii..........",
        "......ddbbbbbbddiwwii...........",
        "........dddddd...iii............",
        ".................iwi............",
        ".................iii............",
        "................................",
        ".....s..........................",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "......n.n.n.n.n.n.n.n.n.n.......",
        "................................",
        "................................",
    });
    return glyph;
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to its source file. The numbered placeholders, first the wait and
// then the longest hold, let a translation put them in another order.
const char* const finishWorkSummary =
    "While your agents work, choose Finish Work, Then Sleep in the menu bar and close the lid. Your Mac stays awake until they finish, then sleeps. If they wait on you for %1$@, or after %2$@ at most, it sleeps anyway. Opening the lid cancels it.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign finishWorkLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // Two corner boxes, columns 0 to 5 of rows 0 to 4 and columns 22 to 31 of rows 0 to 6, hold
    // the three sparkles and no other drawn pixel.
    auto sparkle = [](int x, int y) { return (x <= 5 && y <= 4) || (x >= 22 && y <= 6); };
    // The two lone 's' pixels, matched by exact position because the same letter also shades the
    // large shape on the left.
    auto dot = [](int x, int y) { return (x == 29 && y == 20) || (x == 5 && y == 27); };
    // The box alone is not enough, as the large shape reaches into it: at column 12, row 19 there
    // is a 'b' that is not part of the tick. The letter test keeps such pixels out.
    auto check = [](int x, int y, char l) { return x >= 12 && in(y, 9, 25) && is(l, {'w', 'i'}); };
    d.art = [sparkle, dot](int x, int y, char l) -> std::optional<char> {
        // The sparkles are drawn with 'l' and 'i' only, so each of their pixels becomes 'd' here.
        if (sparkle(x, y)) return l == 'w' ? 'b' : 'd';
        if (dot(x, y)) return 'd';
        return std::nullopt;
    };
    d.src = [check](int x, int y, char l) { return check(x, y, l); };
    // The order of the tests matters, since the last line darkens whatever is left. Sparkles and
    // dots are removed, and the tick keeps two tones: its 'w' at column 12, row 17 turns to 'b'
    // and the 'i' beside it to 'd'.
    d.off = [sparkle, dot, check](int x, int y, char l) -> Off {
        if (sparkle(x, y) || dot(x, y)) return removed();
        if (check(x, y, l)) return l == 'w' ? tone('b') : tone('d');
        // The strip of 'u' and 'n' in rows 28 and 29 gets no override, so this must come before
        // the darkening.
        if (y >= 28) return std::nullopt;
        return darker(l);
    };
    d.spill = {{2.0, 1.5}};
    return d;
}

}  // namespace

ModuleDescriptor finishWorkModule() {
    QuillModule m;
    m.id = "finishWork";
    m.group = ModuleGroup::ID::agents;
    m.name = "Finish Work, Then Sleep";
    // The same key that FinishWorkPart watches and the controller reads, so the entry and the
    // running code follow one stored switch.
    m.enabledKey = FinishWorkKeys::enabled.name;
    m.taglineSource = "Let your agents finish, then let your Mac sleep.";
    m.keywords = {"Claude Code", "Codex", "agents", "handoff", "hand off", "finish", "done", "when done", "auto sleep", "automatic", "cohort", "AI"};
    m.summarySource = finishWorkSummary;
    m.icon = finishWorkIcon();
    m.walkthrough = {
        {"Hand off from the menu bar",
         "While your agents work, open the Quillmoor menu and choose Finish Work, Then Sleep. Then close the lid.",
         {108, 72},
         finishWorkHandOffScene},
        {"Your Mac sleeps when they finish",
         "Quillmoor keeps your Mac awake until the agents you handed off are done, then lets it sleep. Open the lid to cancel. A notification tells you how it went.",
         {108, 72},
         finishWorkSleepScene},
    };
    m.sentence = finishWorkSentence;
    // The wait and the longest hold, in the order the summary's placeholders have them.
    m.values = {FinishWorkKeys::waitMinutes, FinishWorkKeys::maxHoldMinutes};
    // Copied before the module is moved into the descriptor, whose braces are evaluated left to
    // right; reading m.icon there would come after the move.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    return FinishWorkRuntime::make(FinishWorkRuntime::liveEnvironment(std::move(host)));
                                },
                                std::move(art)};
    descriptor.galleryLight = finishWorkLight();
    descriptor.joins = {CoreStepKind::lidEdge, CoreStepKind::wake, CoreStepKind::handBack};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"lidCloseSound", "it notes a close once Lid-Close Sound heard of it"},
                                  {"quietClose", "it notes a close once Quiet Close heard of it"},
                                  {"lowPowerWhileClosed", "kept where it ran when it moved out of the core; no dependency known"}}};
    return descriptor;
}
