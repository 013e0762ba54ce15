/*
 * Supplies the icon and a settings sentence with one choice, tied to a stored flag. The choice's
 * index carries the meaning, 0 for false and 1 for true, so the order of the two labels must not
 * change.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/ClosedLid/CapsLock/CapsLockModule.h"

#include "Quillmoor/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Gallery/Art/ModuleArt.h"
#include "Quillmoor/ModuleFramework/BuiltInModuleData.h"
#include "Quillmoor/Shared/Localized.h"

namespace {

std::string summarySource() {
    for (const auto& data : builtInModuleData())
        if (data.id == "capsLock") return data.summary;
    return {};
}

}  // namespace

const PixelGlyph& capsLockIcon() {
    // The key cap with its lit indicator: the gallery keeps the rows.
    return *ModuleArt::glyph("capsLock");
}

std::shared_ptr<InlineSentence> capsLockSentence(Preferences::Defaults& defaults) {
    const auto stored = defaults.objectForKey(CapsLockArmingController::oneCloseKey);
    // With nothing stored the pointer is null and the choice starts at index 0.
    const bool* oneClose = stored ? stored->get<bool>() : nullptr;
    auto length = std::make_shared<InlineChoice>(
        std::vector<std::string>{localized("until you turn it off"), localized("for the next close")},
        oneClose && *oneClose ? 1 : 0, localized("How long it stays armed"));
    // The handler holds the defaults weakly and drops a change made after they are gone.
    // shared_from_this needs defaults that a shared_ptr already owns.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    length->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(CapsLockArmingController::oneCloseKey, index == 1);
    };
    return std::make_shared<InlineSentence>(localized(summarySource()), std::vector<InlineSlot>{InlineSlot::choice(length)});
}
