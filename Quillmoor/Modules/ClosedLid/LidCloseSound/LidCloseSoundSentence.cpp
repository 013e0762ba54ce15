/*
 * Builds the editable settings sentence from two slots, a sound picker and a level number, and the
 * menu the picker opens. Edits go through setLidCloseSound and setLidCloseSoundLevel, and a sound
 * choice also passes the preview along. The callbacks hold the preferences weakly, so a sentence
 * or menu that outlives them does nothing instead of keeping them alive. The preferences must
 * already be owned by a shared_ptr, or shared_from_this throws.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundSentence.h"

#include <cmath>

#include "Quillmoor/Modules/ClosedLid/Shared/PickerMenu.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSoundModule.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::string formatSoundLevel(double level) { return percentText(level); }

std::optional<double> parseSoundLevel(const std::string& text) { return parsePercentText(text); }

std::shared_ptr<InlinePickerMenu> lidCloseSoundMenu(Preferences::Defaults& defaults, std::function<void()> preview) {
    auto menu = std::make_shared<InlinePickerMenu>();
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    // Read once, so the check mark shows the choice at the time the menu is built.
    const LidCloseSound current = LidCloseSounds::stored(defaults);
    for (auto sound : LidCloseSounds::all) {
        menu->addItem(LidCloseSounds::displayName(sound), sound == current, [weakDefaults, sound, preview] {
            if (auto store = weakDefaults.lock()) setLidCloseSound(sound, *store, preview);
        });
    }
    return menu;
}

std::shared_ptr<InlineSentence> lidCloseSoundSentence(Preferences::Defaults& defaults, std::function<void()> preview,
                                                      LidCloseSoundMenuPresenter present) {
    using namespace LidCloseSounds;
    const std::string current = displayName(stored(defaults));
    auto picker = std::make_shared<InlinePicker>(current, current, localized("Sound"));
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    picker->choose = [weakDefaults, preview, present](QWidget* anchor, InlinePicker::Completion done) {
        auto store = weakDefaults.lock();
        // With the preferences gone, done isn't called either.
        if (!store) return;
        auto menu = lidCloseSoundMenu(*store, preview);
        if (present) present(*menu, anchor);
        // Read again after present returns, so the presenter has to finish the choice before it
        // returns. Without a presenter, or when nothing is chosen, the title reported is the one
        // already stored.
        if (done) done(displayName(stored(*store)));
    };

    // The starting level is already limited, so a stored 5 shows as 10; it is written back only on
    // a change.
    auto level = std::make_shared<InlineNumber>(
        static_cast<double>(lidCloseSoundLevel(defaults)), InlineScale({10, 100}, 10), localized("Sound level"),
        [](double value) { return formatSoundLevel(value); }, [](double value) { return integerText(value); },
        [](const std::string& text) { return parseSoundLevel(text); });
    level->onChange = [weakDefaults](double value) {
        if (auto store = weakDefaults.lock()) setLidCloseSoundLevel(value, *store);
    };
    return std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::picker(picker), InlineSlot::number(level)},
                                            [] { return localized(lidCloseSoundSummary); });
}

std::shared_ptr<InlineSentence> lidCloseSoundEntrySentence(Preferences::Defaults& defaults) {
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    return lidCloseSoundSentence(
        defaults, [weakDefaults] {
            if (auto store = weakDefaults.lock()) previewLidCloseSound(*store);
        },
        presentPickerMenu);
}
