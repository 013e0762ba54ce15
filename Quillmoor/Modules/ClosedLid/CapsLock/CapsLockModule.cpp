/*
 * Describes Caps Lock Arming to the module catalog: icon, gallery lighting, settings sentence,
 * walkthrough and the factory for its runtime. capsLockModule gathers these into one descriptor,
 * and the runtime is made only when the descriptor's factory is called with a host. The settings
 * sentence and the runtime never call each other; they meet in the stored one-close preference,
 * which the sentence writes and the runtime reads when it arms.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"

#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockRuntime.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

// Built once, at the first call. The lighting in capsLockLight addresses this grid by fixed
// columns and rows counted from 0, so moving a part of the picture means changing the numbers
// there too: the face spans columns 7 to 25 and rows 6 to 20, the indicator patch columns 7 to 10
// and rows 7 to 9.
const PixelGlyph& capsLockIcon() {
    // The key cap with its lit indicator.
    static const PixelGlyph glyph({
        "...l............................",
        "..lil...........................",
        "...l............................",
        "................................",
        ".....ssssssssssssssssssssss.....",
        ".....slllllllllllllllllllll.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbiibbbbbbbbbbbbbbbbd.....",
        ".....sliwwibbbbbbbbbbbbbbbd.....",
        ".....slbiibbbbbbibbbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbibbbibbbbbbbd.....",
        ".....slbbbbbbiibbbiibbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbibibbbbbbbbd.....",
        ".....slbbbbbbbbiiibbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbbbbbbbbiiibbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....slbbbbbbbbbbbbbbbbbbbd.....",
        ".....sldddddddddddddddddddd.....",
        "......sbdddddddddddddddddddd....",
        "......sbdddddddddddddddddddd....",
        "......sbdddddddddddddddddddd....",
        "......uuuuuuuuuuuuuuuuuuuuunn...",
        ".......ununununununununununun...",
        ".........n.n.n.n.n.n.n.n.n.n....",
        "................................",
        "................................",
        "................................",
        "................................",
    });
    return glyph;
}

std::shared_ptr<InlineSentence> capsLockSentence(Preferences::Defaults& defaults) {
    // Read as the arm reads it, so the sentence says what Caps Lock will do.
    auto length = std::make_shared<InlineChoice>(
        std::vector<std::string>{localized("until you turn it off"), localized("for the next close")},
        defaults.value(CapsLockArmingController::oneCloseKey) ? 1 : 0, localized("How long it stays armed"));
    // The handler holds the store weakly, so a sentence that is still around doesn't keep it
    // alive; once the store is gone a choice is simply not saved. The store must already be owned
    // by a shared_ptr for this to work.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    length->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(CapsLockArmingController::oneCloseKey, index == 1);
    };
    return std::make_shared<InlineSentence>(localized(capsLockSummary), std::vector<InlineSlot>{InlineSlot::choice(length)});
}

// The choice of how long it stays armed goes in at %1$@, the one placeholder, matching the single
// slot capsLockSentence passes. As the text is also the lookup key, rewording it here needs the
// translations' key changed as well.
const char* const capsLockSummary =
    "Caps Lock becomes Quillmoor's switch and stops typing capital letters. Turn it on and Quillmoor is armed %1$@. The light follows Quillmoor however you arm it, and the menu bar quill turns Caps Lock green. In password fields, Caps Lock turns off while you type and comes back on when you leave.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign capsLockLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // The small sparkle at the top left, apart from the key.
    d.deco = [](int x, int y, char) { return x < 5 && y < 3; };
    // Redraws the indicator patch for the gallery and leaves other cells as they are. Row 7
    // becomes b w w w, row 8 becomes b i i i, and row 9 is all b.
    d.art = [](int x, int y, char) -> std::optional<char> {
        if (!in(x, 7, 10) || !in(y, 7, 9)) return std::nullopt;
        if (x >= 8 && y == 7) return 'w';
        if (x >= 8 && y == 8) return 'i';
        return 'b';
    };
    // Light comes from the i and w cells of the patch only; the arrow also uses i, so the position
    // has to be tested too.
    d.src = [](int x, int y, char l) { return in(y, 7, 9) && in(x, 7, 10) && is(l, {'i', 'w'}); };
    // The unlit look, worked from the inside out: face and symbols first, then the inner rim at
    // row 5 and column 6, then the outline at row 4 and column 5. No value leaves a cell's letter
    // unchanged.
    d.off = [](int x, int y, char l) -> Off {
        if (in(y, 7, 9) && in(x, 7, 10) && is(l, {'i', 'w'})) return tone('u');
        if (in(y, 6, 20) && in(x, 7, 25)) {
            if (l == 'b') return tone('d');
            if (l == 'i' || l == 'w') return tone('u');
            return std::nullopt;
        }
        if ((y == 5 && in(x, 6, 26)) || (x == 6 && in(y, 5, 20))) return l == 'l' ? tone('s') : std::nullopt;
        if ((y == 4 && in(x, 5, 26)) || (x == 5 && in(y, 4, 21))) return l == 's' ? tone('d') : std::nullopt;
        return std::nullopt;
    };
    d.lit = [](int x, int y, char l, float, double dist) -> std::optional<double> {
        // The face brightens towards the light: 5.6 at distance 0, about 4.6 at 1.7, and close to
        // 4 far away.
        if (in(y, 6, 20) && in(x, 7, 25) && l == 'b') return 4.0 + 1.6 * std::exp(-dist / 1.7);
        return std::nullopt;
    };
    d.spill = {{1.4, 1.0}};
    d.accessRow = 8;
    // Row 25 is the first row of u cells under the key.
    d.shadowY = 25;
    return d;
}

}  // namespace

ModuleDescriptor capsLockModule() {
    QuillModule m;
    m.id = "capsLock";
    m.group = ModuleGroup::ID::keyboard;
    m.introShowcasePlace = 1;
    m.name = "Caps Lock";
    // The same key the runtime reads and watches, so the catalog's switch and the controller
    // follow one stored value.
    m.enabledKey = CapsLockArmingController::enabledKey.name;
    m.taglineSource = "The Caps Lock light shows when your Mac stays awake.";
    m.keywords = {"caps lock", "keyboard", "key", "light", "LED", "switch", "green"};
    m.summarySource = capsLockSummary;
    m.icon = capsLockIcon();
    m.walkthrough = {
        {"Caps Lock is the switch",
         "Turn on Caps Lock and Quillmoor is armed. Turn it off and Quillmoor is off. Caps Lock no longer types capital letters.",
         {108, 72},
         capsLockSwitchPage},
        {"It stays on until you turn it off",
         "Opening the lid doesn't end it. Turning off Caps Lock does. Next, Quillmoor asks for Accessibility access if needed, so Caps Lock won't type capitals.",
         {108, 72},
         capsLockStaysOnPage},
    };
    m.sentence = capsLockSentence;
    m.values = {CapsLockArmingController::oneCloseKey};
    m.access = accessWhileMissing(accessibilityNeed("So Caps Lock arms Quillmoor without typing capital letters."));
    // Copied before m is moved into the descriptor, since the icon is needed there a second time.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    return CapsLockRuntime::make(std::move(host), CapsLockRuntime::liveEnvironment());
                                },
                                std::move(art)};
    descriptor.galleryLight = capsLockLight();
    // These match the three steps CapsLockRuntime overrides; a further override there needs its
    // step added here.
    descriptor.joins = {CoreStepKind::launch, CoreStepKind::status, CoreStepKind::quit};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"bagCheck", "kept where it ran when it moved out of the core; no dependency known"}}};
    return descriptor;
}
