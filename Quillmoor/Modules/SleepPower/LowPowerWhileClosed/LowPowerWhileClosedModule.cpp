#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedModule.h"

#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedScenes.h"

namespace {

// The Low Power While Closed picture; the gallery lights it on the card.
const PixelGlyph& lowPowerWhileClosedIcon() {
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

const char* const lowPowerWhileClosedSummary =
    "When your Mac is %1$@ with the lid closed, Quillmoor turns on Low Power Mode and puts your setting back when you open the lid, plug in or turn Quillmoor off. If Low Power Mode is already on, it's left alone. macOS asks you once to allow Quillmoor in Login Items. You confirm it with Touch ID or your password.";

ModuleDescriptor lowPowerWhileClosedModule() {
    using Preferences::Value;
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to turn on Low Power Mode.");
    QuillModule m;
    m.id = "lowPowerWhileClosed";
    m.group = ModuleGroup::ID::power;
    m.name = "Low Power While Closed";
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
    m.didTurnOn = [need] { guideWhileMissing(need); };
    m.access = accessWhileMissing(need);
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
