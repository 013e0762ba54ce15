/*
 * Builds the settings sentence from the stored preferences and lets its controls write back to
 * them. The lengths and the screen mode are read once, while the sentence is made; after that,
 * edits flow the other way, from each control's onChange into the store. The handlers and the text
 * callback hold the store and the list weakly, so they keep neither alive and do nothing harmful
 * once it is gone. The wording is chosen anew at each call of the text callback, from the number
 * of lengths at that moment.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeSentence.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeModule.h"

#include <cmath>

#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeDuration.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// The numbered placeholders follow the slot order given to InlineSentence below: count, lengths,
// screen choice. Reordering the slots would put the wrong control in the text.
const char* singularTemplate =
    "Keep your Mac awake with the lid open from the menu bar, indefinitely, while your agents work, or for a set "
    "time. The menu offers %1$@ length: %2$@. While it's on, the screen %3$@. Closing the lid ends it and your Mac "
    "sleeps as usual, unless Quillmoor is armed. It also ends if your Mac gets too hot or the battery runs low.";

}  // namespace

std::shared_ptr<InlineSentence> keepAwakeSentence(Preferences::Defaults& defaults) {
    const auto lengths = KeepAwakeDuration::lengths(defaults);
    auto list = InlineList::make(
        std::vector<double>(lengths.begin(), lengths.end()), {1, 5}, moduleMinutesScale(), localized("Number of lengths"),
        [](double count) { return InlineNumber::plain(count); },
        [](int item, int count) { return localizedFormat("Length %1$d of %2$d", {item + 1, count}); },
        [](double minutes) { return minutesText(minutes); }, [](double minutes) { return minutesEditText(minutes); },
        [](const std::string& text) -> std::optional<double> {
            // Text that parseMinutes cannot read gives no value instead of some default number.
            const auto minutes = parseMinutes(text);
            return minutes ? std::optional<double>(double(*minutes)) : std::nullopt;
        },
        [](const std::vector<std::string>& items) { return localizedList(items); });
    // shared_from_this needs a store that a shared_ptr already owns; one on the stack would throw
    // here.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    list->onChange = [weakDefaults](const std::vector<double>& values) {
        auto store = weakDefaults.lock();
        if (!store) return;
        Preferences::Array stored;
        // The controls count in doubles, but KeepAwakeDuration::lengths drops the whole list for
        // its defaults when one item is a double such as 45.0. Rounding to integers keeps the
        // saved list readable.
        for (double v : values) stored.emplace_back(static_cast<long long>(std::llround(v)));
        store->set(KeepAwakeKeys::lengths, stored);
    };
    // Index 1 means the screen can sleep, here, in the label order and in the handler below; the
    // three have to change together.
    const int screenIndex = KeepAwakeScreens::stored(defaults) == KeepAwakeScreen::canSleep ? 1 : 0;
    auto screen = std::make_shared<InlineChoice>(std::vector<std::string>{localized("stays on"), localized("can sleep")},
                                                 screenIndex, localized("Screen"));
    screen->onChange = [weakDefaults](int index) {
        if (auto store = weakDefaults.lock()) store->set(KeepAwakeKeys::screen, std::string(index == 1 ? "canSleep" : "staysOn"));
    };
    std::weak_ptr<InlineList> weakList = list;
    return std::make_shared<InlineSentence>(
        std::vector<InlineSlot>{InlineSlot::listCount(list), InlineSlot::listItems(list), InlineSlot::choice(screen)},
        [weakList] {
            // A list that is gone counts as not being one length, so the plural text is used.
            const auto current = weakList.lock();
            const bool one = current && current->items().size() == 1;
            return localized(one ? singularTemplate : keepAwakeSummary);
        });
}
