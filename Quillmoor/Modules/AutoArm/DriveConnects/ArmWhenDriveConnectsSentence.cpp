/*
 * Builds the settings sentence, whose one slot is a pick list of the chosen drives, together with
 * the menu that edits it. Clicking a token opens the menu through the presenter. A pick or a
 * removal writes to the stored choices and then triggers a rebuild, so the tokens are derived from
 * storage and not from the click. The sentence's own closures keep the shared state alive, while
 * token and menu closures reach it weakly and do nothing once it is gone.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsSentence.h"

#include "Quillmoor/Modules/AutoArm/ChosenList.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

#include <QMenu>

#include <algorithm>

using Choice = ArmWhenDriveConnectsChoice;

namespace {

// Must be owned by a shared_ptr before rebuild() or openMenu() runs, because both hand out
// weak_from_this() to their closures.
struct DriveSentenceState : std::enable_shared_from_this<DriveSentenceState> {
    std::weak_ptr<Preferences::Defaults> defaults;
    DriveVolumesProvider volumes;
    TriggerMenuPresenter present;
    std::shared_ptr<InlinePickList> list;
    ModulePickItems<std::string> items;
    std::shared_ptr<InlinePickerMenu> shown;  // alive while it is on screen

    void rebuild();
    void openMenu(QWidget* anchor, const std::optional<std::string>& replacing);
};

void DriveSentenceState::openMenu(QWidget* anchor, const std::optional<std::string>& replacing) {
    auto store = defaults.lock();
    if (!store) return;
    std::weak_ptr<DriveSentenceState> weak = weak_from_this();
    // The provider is asked at each opening, so the menu reflects the drives connected at that
    // moment. A missing provider counts as no drives.
    auto menu = armWhenDriveConnectsDriveMenu(*store, volumes ? volumes() : std::vector<DriveVolume>{}, replacing, [weak] {
        if (auto s = weak.lock()) s->rebuild();
    });
    shown = menu;
    if (present) present(*menu, anchor);
}

// Reloads the stored choices and maps them to tokens by id. It runs after menu edits, after a
// token's own removal and on the sentence's reload.
void DriveSentenceState::rebuild() {
    auto store = defaults.lock();
    if (!store) return;
    const auto choices = Choice::load(*store);
    std::vector<std::string> ids;
    for (const auto& c : choices) ids.push_back(c.id);
    // Tokens may outlive the sentence: they reach this state weakly.
    std::weak_ptr<DriveSentenceState> weak = weak_from_this();
    auto made = items.items(ids, [weak](const std::string& id) {
        auto picker = std::make_shared<InlinePicker>(std::nullopt, "", localized("Drive"));
        picker->choose = [weak, id](QWidget* anchor, InlinePicker::Completion done) {
            auto self = weak.lock();
            if (!self) return;
            self->openMenu(anchor, id);
            // Storage is read after the menu call, since the pick may already have changed it.
            // Swapping Beta for Gamma leaves Beta's id without a stored name, so the old token
            // gets no title.
            auto s = self->defaults.lock();
            if (done && s) done(Choice::nameFor(id, *s));
        };
        picker->setRemoval(InlineRemoval{localized("Remove"), [weak, id] {
                                             auto self = weak.lock();
                                             if (!self) return;
                                             if (auto s = self->defaults.lock()) Choice::remove(id, *s);
                                             self->rebuild();
                                         }});
        return std::make_shared<InlinePickList::Item>(picker);
    });
    // Titles are set here and not in the factory above, because a token kept from an earlier
    // rebuild can belong to an id whose stored name has changed. Items and choices share the same
    // order, so one index serves both.
    for (size_t i = 0; i < made.size(); ++i) {
        auto picker = std::dynamic_pointer_cast<InlinePicker>(made[i]->values().at(0));
        if (picker) picker->setTitle(choices[i].name);
    }
    // The add token shows only while there is room: at the stored maximum the comparison turns
    // false and it disappears until an entry is removed.
    list->setItems(made, choices.size() < ChosenList::maximumStored, true);
}

}  // namespace

std::shared_ptr<InlinePickerMenu> armWhenDriveConnectsDriveMenu(Preferences::Defaults& defaults,
                                                                const std::vector<DriveVolume>& volumes,
                                                                const std::optional<std::string>& replacing,
                                                                std::function<void()> changed) {
    auto menu = std::make_shared<InlinePickerMenu>();
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    std::set<std::string> chosen;
    for (const auto& c : Choice::load(defaults)) chosen.insert(c.id);
    std::vector<DriveVolume> candidates;
    for (const auto& v : volumes) {
        // Stored ids are upper case, so a volume reported as "cccc" has to be raised to "CCCC"
        // before it is compared. `replacing` is compared as it stands and must already be in that
        // form.
        const std::string id = ChosenList::upperCased(v.id);
        // The replaced drive is itself among the chosen ones, so it needs its own way in. With A
        // and B chosen, A, B and C connected and B being replaced, the menu offers B and C.
        if ((replacing && id == *replacing) || !chosen.count(id)) candidates.push_back(v);
    }
    if (candidates.empty()) {
        menu->addItem(localized(volumes.empty() ? "No external drives connected" : "No other external drives connected"), false);
    }
    for (const auto& v : candidates) {
        const bool checked = replacing && ChosenList::upperCased(v.id) == *replacing;
        // The action can run after this function has returned, so it copies what it needs and
        // holds the preferences weakly.
        menu->addItem(v.name, checked, [weakDefaults, v, replacing, changed] {
            auto store = weakDefaults.lock();
            if (!store) return;
            // A volume without a usable id cannot be picked.
            auto choice = Choice::make(v.id, v.name);
            if (!choice) return;
            // Without `replacing` this adds a new entry; with it, the new drive takes the old
            // one's place in the list.
            Choice::addOrReplace(*choice, replacing, *store);
            if (changed) changed();
        });
    }
    // Offered even when the replaced drive is not connected, so an absent drive can still be taken
    // off the list.
    if (replacing) {
        menu->menu->addSeparator();
        menu->addItem(localized("Remove"), false, [weakDefaults, replacing, changed] {
            if (auto store = weakDefaults.lock()) Choice::remove(*replacing, *store);
            if (changed) changed();
        });
    }
    return menu;
}

std::shared_ptr<InlineSentence> armWhenDriveConnectsSentence(Preferences::Defaults& defaults, DriveVolumesProvider volumes,
                                                             TriggerMenuPresenter present) {
    // Has to come before the first rebuild, so that a drive stored under the retired keys already
    // appears in the list.
    Choice::migrateLegacyKeys(defaults);
    auto state = std::make_shared<DriveSentenceState>();
    state->defaults = defaults.weak_from_this();
    state->volumes = std::move(volumes);
    state->present = std::move(present);
    auto add = std::make_shared<InlinePicker>(std::nullopt, localized("+ add drive"), localized("Add Drive"));
    add->showsChevron = false;
    state->list = InlinePickList::make({}, add, listJoinersOr(), true, localized("Drives"));
    std::weak_ptr<DriveSentenceState> weak = state;
    add->choose = [weak](QWidget* anchor, InlinePicker::Completion done) {
        if (auto self = weak.lock()) self->openMenu(anchor, std::nullopt);
        // The add token stands for no drive, so it reports no title whatever was picked.
        if (done) done(std::nullopt);
    };
    // Needs the list created above, which starts empty and gets its first tokens here.
    state->rebuild();
    // The template is chosen from the current list each time it is asked for: zero or one drive
    // gives the singular wording, two or more the plural.
    auto sentence = std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::picks(state->list)}, [state] {
        return localized(state->list->items().size() < 2 ? armWhenDriveConnectsOneDriveTemplate
                                                          : armWhenDriveConnectsSeveralDrivesTemplate);
    });
    // The sentence owns the state; the tokens' closures only point back into it.
    sentence->reload = [state] { state->rebuild(); };
    return sentence;
}

std::shared_ptr<InlineSentence> armWhenDriveConnectsLiveSentence(Preferences::Defaults& defaults) {
    return armWhenDriveConnectsSentence(
        defaults, [] { return DriveWatcher::shared()->externalVolumes(); }, popUpBelow);
}
