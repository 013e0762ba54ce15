/*
 * Builds the settings sentence with its two shortcut pickers, one per lid edge. Opening a picker
 * gets the names from the library, builds a menu from them and hands it to the presenter. A pick
 * is written to the preferences first, and the title is then read back from there, so the stored
 * value is the single source for what is shown. Closures hold the preferences weakly and do
 * nothing once they are gone.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsSentence.h"

#include <algorithm>

#include <QPointer>
#include <QWidget>

#include "Quillmoor/Modules/ClosedLid/Shared/PickerMenu.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

std::shared_ptr<InlinePicker> makePicker(LidShortcutEdge edge, Preferences::Defaults& defaults,
                                         std::shared_ptr<LidShortcutsLibrary> library, LidShortcutsMenuPresenter present) {
    auto picker = std::make_shared<InlinePicker>(lidShortcutName(edge, defaults), LidShortcutEdges::label(edge),
                                                 localized(edge == LidShortcutEdge::closed ? "Lid close shortcut" : "Lid open shortcut"));
    // shared_from_this needs the preferences object to be owned by a shared_ptr already.
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    picker->choose = [weakDefaults, library, present, edge](QWidget* anchor, InlinePicker::Completion done) {
        // The first list read can take seconds: the page (its token view, the
        // anchor) may be gone when it ends, and then nothing is shown.
        const QPointer<QWidget> anchorView(anchor);
        // An empty QPointer alone could mean either that no anchor was given or that the widget
        // has been destroyed. Only the second should stop the menu, so the difference is recorded
        // now.
        const bool anchored = anchor != nullptr;
        const auto show = [weakDefaults, present, edge, anchorView, anchored, done](const std::optional<ShortcutList>& shortcuts) {
            auto store = weakDefaults.lock();
            if (!store || (anchored && !anchorView)) return;
            QWidget* anchor = anchorView.data();
            const auto finish = [weakDefaults, edge, done] {
                auto s = weakDefaults.lock();
                if (s && done) done(lidShortcutName(edge, *s));
            };
            auto menu = lidShortcutMenu(edge, *store, shortcuts, finish);
            if (present) present(*menu, anchor);
            // Also reports when nothing was picked. After a pick, done is therefore called more
            // than once, each time with the name as stored at that moment.
            finish();
        };
        if (!library->known) {
            // The first opening waits for the list (up to the read's time-out).
            library->refresh(show);
            return;
        }
        show(library->known);
        // So the next opening shows shortcuts made meanwhile.
        if (!library->waiting) library->refresh();
    };
    return picker;
}

}  // namespace

// The label comes first, then the current name if it differs, then the listed names that match
// nothing placed so far. With "Focus" chosen for the closed edge and "focus", "Lid closed" and
// "Music" in the list, the menu reads "Lid Closed", "Focus", "Music".
std::shared_ptr<InlinePickerMenu> lidShortcutMenu(LidShortcutEdge edge, Preferences::Defaults& defaults,
                                                  const std::optional<ShortcutList>& shortcuts, std::function<void()> onPick) {
    auto menu = std::make_shared<InlinePickerMenu>();
    const std::string current = lidShortcutName(edge, defaults);
    std::vector<std::string> items{LidShortcutEdges::label(edge)};
    // Added even if the list lacks it, so a chosen shortcut that was since deleted or renamed
    // still appears as the current choice.
    if (current != items.front()) items.push_back(current);
    for (const auto& name : shortcuts.value_or(ShortcutList{})) {
        const bool placed = std::any_of(items.begin(), items.end(), [&](const std::string& item) {
            return sameShortcutNameIgnoringCase(item, name);
        });
        if (!placed) items.push_back(name);
    }
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    for (const auto& item : items) {
        menu->addItem(item, item == current, [weakDefaults, item, edge, onPick] {
            // The store is written before onPick runs, because the picker's callback reads the
            // name back from it.
            if (auto store = weakDefaults.lock()) setLidShortcutName(item, edge, *store);
            if (onPick) onPick();
        });
    }
    // Shown only when the read failed; an empty list that was read properly adds no such line.
    // This item has no action.
    if (!shortcuts) menu->addItem(localized("Your shortcuts could not be read"), false);
    return menu;
}

std::shared_ptr<InlineSentence> lidShortcutsSentence(Preferences::Defaults& defaults, std::shared_ptr<LidShortcutsLibrary> library,
                                                     LidShortcutsMenuPresenter present) {
    auto closed = makePicker(LidShortcutEdge::closed, defaults, library, present);
    auto opened = makePicker(LidShortcutEdge::opened, defaults, library, present);
    // The slot order has to follow the placeholders in the summary text: closed, then opened.
    auto sentence = std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::picker(closed), InlineSlot::picker(opened)},
                                                     [] { return localized(lidShortcutsSummary); });
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    std::weak_ptr<InlinePicker> weakClosed = closed, weakOpened = opened;
    // Brings both titles in line with preferences that changed elsewhere. The pickers are held
    // weakly, so this closure does not keep them alive.
    sentence->reload = [weakDefaults, weakClosed, weakOpened] {
        auto store = weakDefaults.lock();
        if (!store) return;
        if (auto p = weakClosed.lock()) p->setTitle(lidShortcutName(LidShortcutEdge::closed, *store));
        if (auto p = weakOpened.lock()) p->setTitle(lidShortcutName(LidShortcutEdge::opened, *store));
    };
    return sentence;
}

std::shared_ptr<InlineSentence> lidShortcutsEntrySentence(Preferences::Defaults& defaults) {
    // Uses the same library as the live runtime, so a list read for a menu also serves the next
    // lid change.
    return lidShortcutsSentence(defaults, LidShortcutsLibrary::shared(), presentPickerMenu);
}
