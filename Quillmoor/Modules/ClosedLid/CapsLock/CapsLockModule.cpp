#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"

#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Arming/Shared/Localized.h"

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
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    length->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(CapsLockArmingController::oneCloseKey, index == 1);
    };
    return std::make_shared<InlineSentence>(localized(capsLockSummary), std::vector<InlineSlot>{InlineSlot::choice(length)});
}

const char* const capsLockSummary =
    "Caps Lock becomes Quillmoor's switch and stops typing capital letters. Turn it on and Quillmoor is armed %1$@. The light follows Quillmoor however you arm it, and the menu bar quill turns Caps Lock green. In password fields, Caps Lock turns off while you type and comes back on when you leave.";

ModuleDescriptor capsLockModule() {
    QuillModule m;
    m.id = "capsLock";
    m.group = ModuleGroup::ID::keyboard;
    m.name = "Caps Lock";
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
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
