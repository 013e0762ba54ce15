/*
 * Builds the editable sentence that lists the chosen apps, and the chooser and lookups it relies
 * on. A shared state object sits behind the controls: a click opens a menu or the chooser, the
 * result is written to the stored list, and rebuild() then makes the controls anew from what was
 * stored. The store is therefore the single source, and controls are not edited on their own. The
 * sentence owns the state, while callbacks from controls, menus and the chooser hold it weakly and
 * do nothing to the list once it is gone.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"

#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Modules/AutoArm/ChosenList.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/OpenPanel.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <filesystem>

using Choice = ArmWhileAppRunsChoice;

namespace {

struct AppSentenceState : std::enable_shared_from_this<AppSentenceState> {
    // Weak, so an open settings sentence doesn't prolong the store's life. Methods lock it on each
    // use and leave the list alone if that fails.
    std::weak_ptr<Preferences::Defaults> defaults;
    std::function<bool(const std::string&)> isInstalled, isRunning;
    ApplicationChooser chooseApp;
    TriggerMenuPresenter presentMenu;
    // Passed as the excluded identifier when an app is chosen; none means no app is excluded.
    std::optional<std::string> ownBundleID;
    std::shared_ptr<InlinePickList> list;
    ModulePickItems<std::string> items;
    // Keeps the latest menu alive after entryMenu returns; the next menu replaces it.
    std::shared_ptr<InlinePickerMenu> shown;

    std::optional<std::string> displayTitle(const std::string& bundleID) const;
    void rebuild();
    void addApp(QWidget* anchor, const InlinePicker::Completion& done);
    void replaceApp(const std::string& bundleID, QWidget* anchor, const InlinePicker::Completion& done);
    void removeApp(const std::string& bundleID);
    void entryMenu(const std::string& bundleID, QWidget* anchor, const InlinePicker::Completion& done);
};

// Gives no title when the store is gone or the identifier is no longer in the list. An app that is
// neither installed nor running keeps its stored name with a note, such as "Render (not found)".
std::optional<std::string> AppSentenceState::displayTitle(const std::string& bundleID) const {
    auto store = defaults.lock();
    if (!store) return std::nullopt;
    for (const auto& c : Choice::load(*store)) {
        if (c.bundleID != bundleID) continue;
        // Running counts as well as installed, so an app that the lookup can't find is not marked
        // while it is open. A missing predicate counts as a no.
        const bool known = (isInstalled && isInstalled(bundleID)) || (isRunning && isRunning(bundleID));
        return known ? c.name : localizedFormat("%@ (not found)", {c.name});
    }
    return std::nullopt;
}

void AppSentenceState::rebuild() {
    auto store = defaults.lock();
    if (!store) return;
    const auto choices = Choice::load(*store);
    std::vector<std::string> ids;
    for (const auto& c : choices) ids.push_back(c.bundleID);
    std::weak_ptr<AppSentenceState> weak = weak_from_this();
    // The identifier is captured by value in the closures below, since the ids vector ends with
    // this call.
    auto made = items.items(ids, [weak](const std::string& id) {
        auto picker = std::make_shared<InlinePicker>(std::nullopt, "", localized("App"));
        picker->choose = [weak, id](QWidget* anchor, InlinePicker::Completion done) {
            if (auto self = weak.lock()) self->entryMenu(id, anchor, done);
        };
        picker->setRemoval(InlineRemoval{localized("Remove"), [weak, id] {
                                             if (auto self = weak.lock()) self->removeApp(id);
                                         }});
        return std::make_shared<InlinePickList::Item>(picker);
    });
    // Titles are set in a separate pass because the factory creates its pickers without one. Item
    // i is matched with ids[i], so the items must come back in the order of the identifiers.
    for (size_t i = 0; i < made.size(); ++i)
        if (auto picker = std::dynamic_pointer_cast<InlinePicker>(made[i]->values().at(0))) picker->setTitle(displayTitle(ids[i]));
    list->setItems(made, choices.size() < ChosenList::maximumStored, true);
}

// Whatever the outcome, done gets no title: the add control keeps its own label, and a new app
// appears as its own entry through rebuild().
void AppSentenceState::addApp(QWidget* anchor, const InlinePicker::Completion& done) {
    std::weak_ptr<AppSentenceState> weak = weak_from_this();
    auto finished = [weak, done](std::optional<std::string> url) {
        auto self = weak.lock();
        auto store = self ? self->defaults.lock() : nullptr;
        if (self && store && url) {
            if (auto choice = armWhileAppRunsChoiceFromApplication(*url, self->ownBundleID)) {
                // Loaded when the chooser finishes, not when it opens, so changes made to the list
                // in between are kept.
                auto list = Choice::load(*store);
                list.push_back(*choice);
                Choice::save(list, *store);
                self->rebuild();
            } else {
                // Reached when an app was picked but can't be used, for want of an identifier or
                // because it is the excluded one. Cancelling stays silent, since url is then
                // empty.
                Workspace::beep();
            }
        }
        if (done) done(std::nullopt);
    };
    if (chooseApp) chooseApp(anchor, finished);
    else finished(std::nullopt);
}

void AppSentenceState::replaceApp(const std::string& bundleID, QWidget* anchor, const InlinePicker::Completion& done) {
    std::weak_ptr<AppSentenceState> weak = weak_from_this();
    auto finished = [weak, bundleID, done](std::optional<std::string> url) {
        auto self = weak.lock();
        auto store = self ? self->defaults.lock() : nullptr;
        if (self && store && url) {
            if (auto choice = armWhileAppRunsChoiceFromApplication(*url, self->ownBundleID)) {
                auto list = Choice::load(*store);
                bool placed = false;
                for (auto& c : list) {
                    if (c.bundleID != bundleID) continue;
                    // Overwriting in place keeps the entry's position, which matters because the
                    // runtime reports the first running app of the list.
                    c = *choice;
                    placed = true;
                    break;
                }
                // The entry may have been removed while the chooser was open; the new app is then
                // added at the end.
                if (!placed) list.push_back(*choice);
                Choice::save(list, *store);
                self->rebuild();
            } else {
                Workspace::beep();
            }
        }
        if (done) done(self ? self->displayTitle(bundleID) : std::nullopt);
    };
    if (chooseApp) chooseApp(anchor, finished);
    else finished(std::nullopt);
}

void AppSentenceState::removeApp(const std::string& bundleID) {
    if (auto store = defaults.lock()) Choice::remove(bundleID, *store);
    rebuild();
}

// Calls done straight after presenting, with the entry's current title. The menu's actions save
// and rebuild by themselves, which is why replaceApp is given no completion.
void AppSentenceState::entryMenu(const std::string& bundleID, QWidget* anchor, const InlinePicker::Completion& done) {
    auto menu = std::make_shared<InlinePickerMenu>();
    std::weak_ptr<AppSentenceState> weak = weak_from_this();
    // Becomes null if the widget is destroyed while the menu is open. The live chooser accepts
    // that and opens free-standing.
    QPointer<QWidget> at = anchor;
    menu->addItem(localized("Choose Another App…"), false, [weak, bundleID, at] {
        if (auto self = weak.lock()) self->replaceApp(bundleID, at, nullptr);
    });
    menu->menu->addSeparator();
    menu->addItem(localized("Remove"), false, [weak, bundleID] {
        if (auto self = weak.lock()) self->removeApp(bundleID);
    });
    // Stored before it is presented, because the local pointer would otherwise be the last owner
    // when this function returns.
    shown = menu;
    if (presentMenu) presentMenu(*menu, anchor);
    if (done) done(displayTitle(bundleID));
}

}  // namespace

namespace ArmWhileAppRunsSentence {

// An empty list uses the one-app wording too: 0 and 1 give oneAppTemplate, 2 and more
// severalAppsTemplate.
std::string summaryTemplate(std::size_t count) { return localized(count < 2 ? oneAppTemplate : severalAppsTemplate); }

// The defaults must be owned by a shared_ptr; otherwise the weak reference taken here is empty and
// the list stays blank.
std::shared_ptr<InlineSentence> make(Preferences::Defaults& defaults, std::function<bool(const std::string&)> isInstalled,
                                     std::function<bool(const std::string&)> isRunning, ApplicationChooser chooseApp,
                                     TriggerMenuPresenter presentMenu, std::optional<std::string> ownBundleID) {
    // Must come before the first rebuild(), which reads the list under the current keys.
    Choice::migrateLegacyKeys(defaults);
    auto state = std::make_shared<AppSentenceState>();
    state->defaults = defaults.weak_from_this();
    state->isInstalled = std::move(isInstalled);
    state->isRunning = std::move(isRunning);
    state->chooseApp = std::move(chooseApp);
    state->presentMenu = std::move(presentMenu);
    state->ownBundleID = std::move(ownBundleID);
    auto add = std::make_shared<InlinePicker>(std::nullopt, localized("+ add app"), localized("Add App"));
    add->showsChevron = false;
    state->list = InlinePickList::make({}, add, listJoinersOr(), true, localized("Apps"));
    std::weak_ptr<AppSentenceState> weak = state;
    // Weak on purpose: the state owns the list, which is built with this picker, so a strong
    // capture would form a cycle that is never freed.
    add->choose = [weak](QWidget* anchor, InlinePicker::Completion done) {
        if (auto self = weak.lock()) self->addApp(anchor, done);
        else if (done) done(std::nullopt);
    };
    state->rebuild();
    // These closures are the state's lasting owners. The template is chosen from the current item
    // count at each call, so the wording follows additions and removals.
    auto sentence = std::make_shared<InlineSentence>(std::vector<InlineSlot>{InlineSlot::picks(state->list)},
                                                     [state] { return summaryTemplate(state->list->items().size()); });
    // The stored list is not written on reload.
    sentence->reload = [state] { state->rebuild(); };
    return sentence;
}

std::shared_ptr<InlineSentence> live(Preferences::Defaults& defaults) {
    return make(defaults, isApplicationInstalled, isApplicationRunning, presentApplicationChooser, popUpBelow,
                std::string(QUILLMOOR_BUNDLE_ID));
}

}  // namespace ArmWhileAppRunsSentence

std::optional<ArmWhileAppRunsChoice> armWhileAppRunsChoiceFromApplication(const std::string& path,
                                                                          const std::optional<std::string>& excluding) {
    auto id = Workspace::bundleIdentifier(path);
    if (!id || id->empty()) return std::nullopt;
    // This application cannot be chosen.
    if (excluding && *id == *excluding) return std::nullopt;
    // A path ending in a slash has an empty file name, so the parent's is used:
    // "/Applications/Render.app/" gives "Render.app", then "Render". The suffix test is
    // case-sensitive.
    std::string name = std::filesystem::path(path).lexically_normal().filename().string();
    if (name.empty()) name = std::filesystem::path(path).lexically_normal().parent_path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return Choice::make(*id, name);
}

bool isApplicationInstalled(const std::string& bundleID) { return Workspace::urlForApplication(bundleID).has_value(); }

bool isApplicationRunning(const std::string& bundleID) { return !Workspace::runningApplications(bundleID).empty(); }

void presentApplicationChooser(QWidget* anchor, std::function<void(std::optional<std::string>)> completion) {
    OpenPanelConfiguration configuration;
    configuration.canChooseFiles = true;
    configuration.canChooseDirectories = false;
    configuration.allowsMultipleSelection = false;
    // An application bundle is a directory on disk. Treating packages as files lets it be picked
    // even though directories are not allowed.
    configuration.treatsFilePackagesAsDirectories = false;
    configuration.applicationsOnly = true;
    configuration.directory = "/Applications";
    configuration.prompt = localized("Choose");
    OpenPanel::begin(anchor ? anchor->window() : nullptr, std::move(configuration),
                     [completion = std::move(completion)](std::vector<std::string> paths) {
                         std::optional<std::string> url;
                         // An empty result becomes none, so the completion runs on that path as
                         // well.
                         if (!paths.empty()) url = paths.front();
                         if (completion) completion(url);
                     });
}
