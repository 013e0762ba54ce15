/*
 * Builds the settings sentence from one picker and two number tokens and ties each to the
 * preferences store. A choice or a new number goes through a setter straight into the store, and
 * the picker's title is then read back from there, so the two cannot drift apart. The callbacks
 * hold the store and the picker weakly: a write is skipped once the store is gone, and the picker
 * does not keep itself alive through its own closure.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedSentence.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedModule.h"

#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

#include <QMenu>
#include <QWidget>

#include <cmath>

namespace AwakeWhileConnectedSentence {

namespace {

namespace Settings = AwakeWhileConnectedSettings;
using Kinds = AwakeWhileConnectedKinds;

// Halves go away from zero: 12.5 becomes 13.
long long rounded(double value) { return static_cast<long long>(std::llround(value)); }

}  // namespace

std::string title(Kinds kinds) {
    switch (kinds) {
    case Kinds::sshOrScreenSharing: return localized("SSH or Screen Sharing");
    case Kinds::ssh: return localized("SSH");
    case Kinds::screenSharing: return localized("Screen Sharing");
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn when a new kind has no case.
    return localized("SSH or Screen Sharing");
}

void setKinds(Kinds kinds, Preferences::Defaults& defaults) {
    defaults.set(Settings::kindsKey, std::string(Settings::rawValue(kinds)));
}

// Rounds but does not check the range: 29.6 is stored as 30, and 600 would be stored as 600.
void setPollSeconds(double seconds, Preferences::Defaults& defaults) {
    defaults.set(Settings::pollSecondsKey, static_cast<std::int64_t>(rounded(seconds)));
}

void setLingerMinutes(double minutes, Preferences::Defaults& defaults) {
    defaults.set(Settings::lingerMinutesKey, static_cast<std::int64_t>(rounded(minutes)));
}

// The defaults must already be owned by a shared_ptr, or shared_from_this throws. The check mark
// is set from the stored kind when the menu is built, so build a new menu for each showing.
std::shared_ptr<InlinePickerMenu> kindsMenu(Preferences::Defaults& defaults, std::function<void()> changed) {
    auto picker = std::make_shared<InlinePickerMenu>();
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    const Kinds current = Settings::kinds(defaults);
    for (Kinds k : {Kinds::sshOrScreenSharing, Kinds::ssh, Kinds::screenSharing}) {
        picker->addItem(title(k), k == current, [weakDefaults, k, changed] {
            // Store first: the sentence's `changed` reads the new kind back from the store.
            if (auto store = weakDefaults.lock()) setKinds(k, *store);
            if (changed) changed();
        });
    }
    // `changed` can therefore run twice for one menu and must bear repeating. With the picker as
    // context, the connection ends when the picker is destroyed.
    QObject::connect(picker->menu.get(), &QMenu::aboutToHide, picker.get(), [changed] {
        if (changed) changed();
    });
    return picker;
}

void popUpBelow(const std::shared_ptr<InlinePickerMenu>& menu, QWidget* anchor) {
    // The menu shown last stays alive until the next one replaces it.
    static std::shared_ptr<InlinePickerMenu> shown;
    // popup() returns at once, so without this reference the menu could be destroyed while still
    // on screen.
    shown = menu;
    // Without an anchor the menu opens at the global origin (0, 0).
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
    menu->menu->popup(at);
}

std::shared_ptr<InlineSentence> sentence(Preferences::Defaults& defaults, Present present) {
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();

    auto kinds = std::make_shared<InlinePicker>(title(Settings::kinds(defaults)), localized("SSH or Screen Sharing"),
                                                localized("Connections"));
    // `choose` is stored in the picker and captures `reload`; a strong pointer here would form a
    // cycle that never frees the picker.
    std::weak_ptr<InlinePicker> weakKinds = kinds;
    const auto reload = [weakDefaults, weakKinds] {
        auto store = weakDefaults.lock();
        auto picker = weakKinds.lock();
        if (store && picker) picker->setTitle(title(Settings::kinds(*store)));
    };
    kinds->choose = [weakDefaults, reload, present](QWidget* anchor, InlinePicker::Completion done) {
        auto store = weakDefaults.lock();
        if (!store) return;
        auto menu = kindsMenu(*store, [weakDefaults, reload, done] {
            // Refresh the token before telling the caller, so both show the same title.
            reload();
            auto s = weakDefaults.lock();
            if (done && s) done(title(Settings::kinds(*s)));
        });
        if (present) present(menu, anchor);
    };

    // Steps of 5 from 5 to 60 seconds: 15 steps up to 20.
    auto poll = std::make_shared<InlineNumber>(
        static_cast<double>(Settings::pollSeconds(defaults)), InlineScale({5, 60}, 5.0), localized("Check interval"),
        [](double seconds) { return secondsText(seconds); }, [](double seconds) { return integerText(seconds); },
        [](const std::string& text) { return parseSecondsText(text); });
    poll->onChange = [weakDefaults](double seconds) {
        if (auto store = weakDefaults.lock()) setPollSeconds(seconds, *store);
    };

    // Steps of 1 up to 10 minutes, then of 5 up to 60: 9 goes to 10, and 10 goes to 15.
    auto linger = std::make_shared<InlineNumber>(
        static_cast<double>(Settings::lingerMinutes(defaults)), InlineScale({1, 60}, {{10, 1}, {60, 5}}),
        localized("Time armed after the last connection"), [](double minutes) { return minutesText(minutes); },
        [](double minutes) { return integerText(minutes); },
        [](const std::string& text) { return minutesValueFromText(text); });
    linger->onChange = [weakDefaults](double minutes) {
        if (auto store = weakDefaults.lock()) setLingerMinutes(minutes, *store);
    };

    auto s = std::make_shared<InlineSentence>(
        localized(awakeWhileConnectedSummary),
        std::vector<InlineSlot>{InlineSlot::picker(kinds), InlineSlot::number(poll), InlineSlot::number(linger)});
    s->reload = reload;
    return s;
}

}  // namespace AwakeWhileConnectedSentence
