/*
 * Builds the module's catalog entry: its texts, picture, gallery lighting, walkthrough and the
 * factory for its runtime. The descriptor function fills a module record, moves it into the
 * descriptor, then adds the lighting, the hub steps and the order. The picture and the lighting
 * share one grid, so the boxes in the lighting code hold just while the glyph's rows and columns
 * stay where they are.
 */
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedModule.h"

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedRuntime.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Low Power While Closed picture; the gallery lights it on the card.
const PixelGlyph& lowPowerWhileClosedIcon() {
    // Built on the first call and kept from then on, so the returned reference stays valid.
    // Counting from zero, the case starts in row 10, and the block at its left fills columns 6 to
    // 13 of rows 13 to 20.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "................................",
        ".........................l......",
        "........................lil.....",
        ".....s......s............l......",
        "................................",
        "................................",
        ".............................s..",
        "...llllllllllllllllllllllll.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnwwwwwwwwnnnnnwwnnnnns.....",
        "...lnniiiiiiiinnnnwinnnnnnssd...",
        "...lnniiiiiiiinnniwwwnnnnnssd...",
        "...lnnllllllllnnnniwnnnnnnssd...",
        "...lnnllllllllnnnilnnnnnnnssd...",
        "...lnnllllllllnnllnnnnnnnnssd...",
        "...lnnllllllllnnnnnnnnnnnnssd...",
        "...lnnllllllllnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lnnnnnnnnnnnnnnnnnnnnnns.....",
        "...lddddddddddddddddddddddd.....",
        "................................",
        "................................",
        "....uuuuuuuuuuuuuuuuuuuuuuuu....",
        ".....n.n.n.n.n.n.n.n.n.n.n......",
        "................................",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}

}  // namespace

// Alone, this constant would have internal linkage; the extern declaration in the included header
// lets other files link to it.
const char* const lowPowerWhileClosedSummary =
    "When your Mac is %1$@ with the lid closed, Quillmoor turns on Low Power Mode and puts your setting back when you open the lid, plug in or turn Quillmoor off. If Low Power Mode is already on, it's left alone. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign lowPowerWhileClosedLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    auto fill = [](int x, int y) { return in(x, 6, 13) && in(y, 13, 20); };
    auto bolt = [](int x, int y) { return in(x, 16, 21) && in(y, 13, 18); };
    d.deco = [](int, int y, char) { return y <= 9; };
    // The box tests are captured by copy, because the design is returned with these callbacks and
    // a reference to a local would dangle.
    d.src = [fill](int x, int y, char l) { return fill(x, y) && is(l, {'i', 'w', 'l'}); };
    // The left block is tested first, then the bolt, then the rest, so one letter can get three
    // tones: 'l' at column 6, row 16 gives 'u', at column 17, row 18 gives 'd', and on the frame
    // at column 3, row 10 gives 's'.
    d.off = [fill, bolt](int x, int y, char l) -> Off {
        if (fill(x, y) && is(l, {'i', 'w', 'l'})) return tone('u');
        if (bolt(x, y)) {
            if (l == 'i') return tone('b');
            if (l == 'w') return tone('s');
            if (l == 'l') return tone('d');
            return std::nullopt;
        }
        return l == 'l' ? tone('s') : std::nullopt;
    };
    d.lit = [](int x, int y, char l, float, double dist) -> std::optional<double> {
        // The added light falls off with distance: a dist of 1 gives 1.9, a dist of 3 about 1.33.
        // Cells other than 'n', or outside this box around the bolt, get no value.
        if (l == 'n' && in(x, 14, 25) && in(y, 11, 22)) return 1.0 + 0.9 * std::exp(-(dist - 1) / 2);
        return std::nullopt;
    };
    d.spill = {{1.5, 1.1}};
    // Row 26 is the run of 'u' under the case, so this number has to follow if the picture moves.
    d.shadowY = 26;
    return d;
}

}  // namespace

ModuleDescriptor lowPowerWhileClosedModule() {
    using Preferences::Value;
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to turn on Low Power Mode.");
    QuillModule m;
    m.id = "lowPowerWhileClosed";
    m.group = ModuleGroup::ID::power;
    m.name = "Low Power While Closed";
    // The runtime reads and observes this same key, so the entry's switch and the running module
    // stay on one preference.
    m.enabledKey = LowPowerWhileClosedController::enabledKey.name;
    m.taglineSource = "Run longer on battery while the lid is closed.";
    m.keywords = {"Low Power Mode", "battery life", "energy", "save power", "power mode", "longer"};
    m.summarySource = lowPowerWhileClosedSummary;
    m.icon = lowPowerWhileClosedIcon();
    m.walkthrough = {
        {"Lid closed, Low Power Mode on",
         "When your Mac is on battery and Quillmoor keeps it awake with the lid closed, Low Power Mode turns on so the battery lasts longer.",
         {108, 72},
         lowPowerClosedScene},
        {"Open the lid and it's back",
         "Open the lid, plug in or turn Quillmoor off, and your setting comes back. If Low Power Mode was already on, it's left alone.",
         {108, 72},
         lowPowerOpenScene},
    };
    m.sentence = lowPowerWhileClosedSentence;
    m.values = {LowPowerWhileClosedController::alwaysKey};
    // Both this callback and the access check work from the one need built above; the capture is a
    // copy because the local ends with this function.
    m.didTurnOn = [need] { guideWhileMissing(need); };
    m.access = accessWhileMissing(need);
    // Copied before the move: the braces below are evaluated left to right, so reading m.icon in
    // the last one would find a moved-from module.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    // The live environment is built when the factory runs, so
                                    // making the catalog entry creates no driver.
                                    return LowPowerWhileClosedRuntime::make(std::move(host), LowPowerWhileClosedRuntime::liveEnvironment());
                                },
                                std::move(art)};
    descriptor.galleryLight = lowPowerWhileClosedLight();
    // These kinds mirror the three step methods the runtime overrides.
    descriptor.joins = {CoreStepKind::launch, CoreStepKind::status, CoreStepKind::quit};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"capsLock", "at the launch the user's Caps Lock switch starts before Low Power While Closed hands back what the last run owes"}}};
    return descriptor;
}
