/*
 * Builds the settings sentence and the menu behind its one picker. Choosing an item writes the
 * preference first and then calls back, and the callback reads the preference again to set the
 * title, so the store is the single source of what is shown. The closures hold the preferences
 * weakly and do nothing once they are gone.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusSentence.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusModule.h"

#include <QMenu>
#include <QWidget>

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

std::shared_ptr<InlinePickerMenu> agentStatusProvidersMenu(Preferences::Defaults& defaults,
                                                           std::function<void()> changed) {
    using namespace AgentStatusProvidersChoice;
    auto picker = std::make_shared<InlinePickerMenu>();
    // `shared_from_this` needs preferences that a shared pointer already owns.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    // Read once, so the check mark shows the choice as of building; `choose` builds a new menu
    // each time it opens.
    const auto current = stored(defaults);
    for (auto choice : all) {
        picker->addItem(phrase(choice), choice == current, [weakDefaults, choice, changed] {
            if (auto store = weakDefaults.lock()) store->set(AgentStatusKeys::providers, std::string(rawValue(choice)));
            if (changed) changed();
        });
    }
    // Also covers closing without a choice. `changed` can therefore run twice for one choice and
    // must bear repeating.
    QObject::connect(picker->menu.get(), &QMenu::aboutToHide, picker.get(), [changed] {
        if (changed) changed();
    });
    return picker;
}

std::shared_ptr<InlineSentence> agentStatusSentence(Preferences::Defaults& defaults) {
    using namespace AgentStatusProvidersChoice;
    auto value = std::make_shared<InlinePicker>(phrase(stored(defaults)), localized("your agents"), localized("Agents"));
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    // `value` stores a closure that contains `refresh`, so a strong pointer here would form a
    // cycle and keep the picker alive for good.
    std::weak_ptr<InlinePicker> weakValue = value;
    const auto refresh = [weakDefaults, weakValue] {
        auto store = weakDefaults.lock();
        auto picker = weakValue.lock();
        if (store && picker) picker->setTitle(phrase(stored(*store)));
    };
    value->choose = [weakDefaults, refresh](QWidget* anchor, InlinePicker::Completion done) {
        auto store = weakDefaults.lock();
        if (!store) return;
        auto menu = agentStatusProvidersMenu(*store, [weakDefaults, refresh, done] {
            // The title is updated before `done` gets the same phrase.
            refresh();
            auto s = weakDefaults.lock();
            if (done && s) done(phrase(stored(*s)));
        });
        // The menu shown last stays alive until the next one replaces it.
        static std::shared_ptr<InlinePickerMenu> shown;
        // `popup` returns at once, so without this the menu's last owner would be gone as soon as
        // `choose` ends.
        shown = menu;
        // Below the token, with no item placed under the pointer.
        const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
        menu->menu->popup(at);
    };
    auto sentence = std::make_shared<InlineSentence>(localized(agentStatusSummary), std::vector<InlineSlot>{InlineSlot::picker(value)});
    sentence->reload = refresh;
    return sentence;
}
