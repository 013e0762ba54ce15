/*
 * Describes the module to the rest of the app: its texts, icon, walkthrough, settings keys,
 * gallery lighting and the factory for its runtime. sleepWhenIdleModule fills a QuillModule, moves
 * it into a ModuleDescriptor and adds the lighting. The light rules name rows and letters of the
 * icon, so the glyph and timeLimitLight have to change together.
 */
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleModule.h"

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleArt.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Sleep When Idle picture, an hourglass run out with a sparkle beside it; the gallery lights it on the card.
const PixelGlyph& sleepWhenIdleIcon() {
    // 32 rows of 32 letters, built on the first call and shared after that. timeLimitLight reads
    // the letters as well as the positions, so swapping one letter for another can change the
    // lighting too.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "......siillllllllllllllssb......",
        "......sllllllllllllllllllbd.....",
        "......bddddddddddddddddddd......",
        ".......ls..............bd.......",
        "...l...ls.s.i..........bd.......",
        "...i...ls.s.i.........dbd.......",
        ".liwil.ls.s.i........d.bd.......",
        "...i....ls.i........d.bd........",
        "...l.....ls.i......d.bd.........",
        "..........ls......d.bd..........",
        "...........ls....d.bd...........",
        "............ls..d.bd............",
        ".............lsibbd.............",
        ".............lsibbd.............",
        "............ls..i.bd............",
        "...........ls...i..bd...........",
        "..........ls....i...bd..........",
        ".........ls.....s....bd.........",
        "........ls.....sis....bd........",
        ".......ls....ssiiiss...bd.......",
        ".......ls..sssiiiiisss.bd.......",
        ".......lssssssssssssssbbd.......",
        ".......lsbbbbbbbbbbbbbbbd.......",
        "......siillllllllllllllssb......",
        "......sllllllllllllllllllbd.....",
        "......bddddddddddddddddddd......",
        ".....uuuuuuuuuuuuuuuuuuuuuu.....",
        "................................",
        "................................",
    });
    return glyph;
}

}  // namespace

// Used in two places: as the module's summary source and, through localized, as the text of
// sleepWhenIdleSentence. That sentence supplies one number slot, so the text has room for one
// placeholder.
const char* const sleepWhenIdleSummary =
    "If nothing is working for %1$@ with the lid closed, Quillmoor disarms so your Mac can sleep, and a notification tells you why. Working means an AI agent running, a download or copy, audio playing, or a busy processor. Any of these starts the wait again.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign timeLimitLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // Chosen by position alone; the letter is ignored.
    d.deco = [](int x, int y, char) { return (x >= 24 && in(y, 6, 10)) || (x == 4 && y == 12) || (x == 27 && y == 17); };
    // Needs both the row and the letter: an 's' in the sand at row 22 matches, while the 's' of
    // the glass wall at row 10 does not.
    d.src = [](int, int y, char l) { return in(y, 21, 26) && is(l, {'i', 'l', 's', 'w'}); };
    d.off = [](int, int y, char l) -> Off {
        // This branch returns in every case, so the tones further down apply only to rows outside
        // the range. An 's' becomes 'u' at row 15 but 'd' at row 3; letters not named give no
        // tone.
        if (in(y, 5, 26)) {
            if (is(l, {'i', 'l'})) return tone('d');
            if (l == 's') return tone('u');
            if (l == 'w') return tone('b');
            return std::nullopt;
        }
        if (is(l, {'l', 'i', 'w'})) return tone('s');
        if (l == 's') return tone('d');
        return std::nullopt;
    };
    d.spill = {{1.4, 1.0}};
    // The row of 'u' cells under the lower cap.
    d.shadowY = 29;
    return d;
}

}  // namespace

ModuleDescriptor sleepWhenIdleModule() {
    QuillModule m;
    m.id = "timeLimit";
    m.group = ModuleGroup::ID::time;
    m.name = "Sleep When Idle";
    // The live environment's isModuleOn reads this same key, so turning it off ends a running
    // watch at the next tick.
    m.enabledKey = SleepWhenIdleRuntime::enabledKey.name;
    m.taglineSource = "A closed Mac sleeps once nothing is working.";
    m.keywords = {"idle", "inactive", "activity", "nothing running", "timer", "timeout", "minutes", "auto disarm", "automatic", "forgot", "download", "copy", "audio", "agent", "CPU", "time limit", "hourglass", "end session"};
    m.summarySource = sleepWhenIdleSummary;
    m.icon = sleepWhenIdleIcon();
    // The painters are passed as functions and get the time with each call. The 15 minutes in the
    // second text are fixed and do not follow the user's setting.
    m.walkthrough = {
        {"While something works, it stays awake",
         "With the lid closed, Quillmoor watches for work: an AI agent, a download or copy, audio, or a busy processor. Any work starts the wait again.",
         {108, 72},
         SleepWhenIdleArt::paintWorkingScene},
        {"Nothing working, it sleeps",
         "Once nothing has worked for 15 minutes, Quillmoor disarms so your Mac can sleep, and a notification tells you why.",
         {108, 72},
         SleepWhenIdleArt::paintSleepingScene},
    };
    m.sentence = sleepWhenIdleSentence;
    m.values = {SleepWhenIdleRuntime::minutesKey};
    // Copied before the move in the next statement, after which m.icon can no longer be relied on.
    PixelGlyph art = m.icon;
    // Every call builds a new live environment, and with it a probe of its own, so no counter
    // totals carry over from an earlier runtime.
    ModuleDescriptor descriptor{std::move(m), [](std::weak_ptr<ModuleHost> host) { return SleepWhenIdleRuntime::make(host, SleepWhenIdleRuntime::liveEnvironment()); }, std::move(art)};
    descriptor.galleryLight = timeLimitLight();
    return descriptor;
}
