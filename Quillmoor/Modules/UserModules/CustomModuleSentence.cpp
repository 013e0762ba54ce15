/*
 * Builds a user module's settings sentence by walking its description once: literal text goes into
 * a numbered template, and each declared value it meets becomes a token. The value's kind picks
 * the token, and each token comes paired with a closure that reads the store again. Edits reach
 * the store through the token's callbacks, while the sentence's reload runs those closures to
 * bring outside changes back in. The callbacks of an app list share one state object, which
 * rebuilds the list from the store after an edit.
 */
#include "Quillmoor/Modules/UserModules/CustomModuleSentence.h"

#include "Platform/LaunchServices/LaunchServices.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>

#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"
#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorModuleKit/Check/ModuleFinding.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"

namespace {

// Takes its argument by value, so the manifest's key keeps its underscores: "break_length" gives
// "break length".
std::string spokenKey(std::string key) {
    std::replace(key.begin(), key.end(), '_', ' ');
    return key;
}

// Rounds before choosing the word, so 1.4 takes the singular and 1.5, which rounds to 2, the
// plural. Zero takes the plural too.
std::string unitCountText(double value, const std::string& unit, const std::string& plural) {
    const long long n = std::llround(value);
    return std::to_string(n) + " " + (n == 1 ? unit : plural);
}

// Blanks and tabs trimmed, then the leading run of number characters.
std::optional<double> leadingNumber(const std::string& text) {
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::nullopt;
    size_t to = from;
    // A sign counts only as the first character: "-5 min" passes on "-5", and "5-3" passes on "5".
    // Text that starts with a letter passes on an empty string.
    while (to < text.size() && (std::isdigit(static_cast<unsigned char>(text[to])) || text[to] == '.' ||
                                ((text[to] == '-' || text[to] == '+') && to == from)))
        ++to;
    return parseDouble(text.substr(from, to - from));
}

// Pairs a token's place in the sentence with the closure that reads its value from the store
// again.
struct Slot {
    InlineSlot slot;
    std::function<void()> reload;
};

// What the callbacks of one app list share. It must be owned by a shared_ptr, because
// weak_from_this supplies the pointers they capture. They hold it weakly since the state owns the
// list, whose items own the callbacks; strong captures would form a cycle that is never freed.
struct AppsSlotState : std::enable_shared_from_this<AppsSlotState> {
    CustomModuleStore store;
    CustomModuleValue value;
    CustomModuleSentenceServices services;
    std::shared_ptr<InlinePickList> list;
    ModulePickItems<std::string> items;
    // Keeps the last menu alive after showAppMenu returns; the next one shown replaces it.
    std::shared_ptr<InlinePickerMenu> shown;

    // Falls back to the identifier when there is no lookup or the application is unknown, so an
    // app that was uninstalled still has a title.
    std::string title(const std::string& bundleID) const {
        auto name = services.displayName ? services.displayName(bundleID) : std::nullopt;
        return name ? *name : bundleID;
    }

    void rebuild() {
        const auto ids = store.apps(value);
        std::weak_ptr<AppsSlotState> weak = weak_from_this();
        auto made = items.items(ids, [weak, this](const std::string& id) {
            auto picker = std::make_shared<InlinePicker>(title(id), "", localized("App"));
            picker->choose = [weak, id](QWidget* anchor, InlinePicker::Completion done) {
                if (auto self = weak.lock()) self->showAppMenu(id, anchor, done);
                else if (done) done(std::nullopt);
            };
            picker->setRemoval(InlineRemoval{localized("Remove"), [weak, id] {
                                                 if (auto self = weak.lock()) self->removeApp(id);
                                             }});
            return std::make_shared<InlinePickList::Item>(picker);
        });
        // The flag turns false once the list holds appCount apps. The store stops reading at the
        // same limit, so a further app would be written but not read back.
        list->setItems(made, ids.size() < static_cast<size_t>(ModuleLimits::appCount), true);
    }

    void storeChosenApp(const std::optional<std::string>& url, const std::optional<std::string>& replacing) {
        if (!url) return;
        const auto id = services.bundleIdentifier ? services.bundleIdentifier(*url) : std::nullopt;
        // An application without an identifier, or Quillmoor itself, is turned down with a beep
        // and the stored list stays as it was.
        if (!id || id->empty() || *id == services.ownBundleID) {
            if (services.beep) services.beep();
            return;
        }
        auto list = store.apps(value);
        // With nothing to replace, or when the app to replace has left the list meanwhile, this is
        // the end and the new app is appended unless it is already there.
        auto at = replacing ? std::find(list.begin(), list.end(), *replacing) : list.end();
        if (at != list.end()) *at = *id;
        else if (std::find(list.begin(), list.end(), *id) == list.end()) list.push_back(*id);
        // Replacing can produce a duplicate: in the list A, B, choosing B in place of A gives B,
        // B. Only the first of equal entries is kept, in order, which leaves B.
        std::vector<std::string> distinct;
        for (auto& entry : list)
            if (std::find(distinct.begin(), distinct.end(), entry) == distinct.end()) distinct.push_back(entry);
        store.setApps(distinct, value);
        rebuild();
    }

    // Removing the last app stores an empty array, which the store reads as an empty list and not
    // as the manifest's default, so the default apps do not come back.
    void removeApp(const std::string& bundleID) {
        auto list = store.apps(value);
        list.erase(std::remove(list.begin(), list.end(), bundleID), list.end());
        store.setApps(list, value);
        rebuild();
    }

    void choose(QWidget* anchor, const std::optional<std::string>& replacing, const InlinePicker::Completion& done) {
        std::weak_ptr<AppsSlotState> weak = weak_from_this();
        // The completion gets none even after a successful choice, because the result is shown by
        // the rebuild and not by the picker that asked. It is called even if the state is gone by
        // then.
        auto finished = [weak, replacing, done](std::optional<std::string> url) {
            if (auto self = weak.lock()) self->storeChosenApp(url, replacing);
            if (done) done(std::nullopt);
        };
        // Without a chooser the request ends at once as if cancelled, so the caller's completion
        // still runs.
        if (services.chooseApp) services.chooseApp(anchor, finished);
        else finished(std::nullopt);
    }

    void showAppMenu(const std::string& bundleID, QWidget* anchor, const InlinePicker::Completion& done) {
        auto menu = std::make_shared<InlinePickerMenu>();
        std::weak_ptr<AppsSlotState> weak = weak_from_this();
        // The menu's action may run after the anchor widget was destroyed; the QPointer then reads
        // as null instead of dangling.
        QPointer<QWidget> at = anchor;
        menu->addItem(localized("Choose Another App…"), false, [weak, bundleID, at] {
            if (auto self = weak.lock()) self->choose(at, bundleID, nullptr);
        });
        menu->menu->addSeparator();
        menu->addItem(localized("Remove"), false, [weak, bundleID] {
            if (auto self = weak.lock()) self->removeApp(bundleID);
        });
        shown = menu;
        popUpBelow(*menu, anchor);
        // Completes with the app's current title as soon as popUpBelow returns, whatever is
        // picked. That is why the menu's own action passes no completion to choose.
        if (done) done(title(bundleID));
    }
};

Slot appsSlot(const CustomModuleValue& value, const CustomModuleStore& store, const CustomModuleSentenceServices& services) {
    auto state = std::make_shared<AppsSlotState>();
    state->store = store;
    state->value = value;
    state->services = services;
    auto add = std::make_shared<InlinePicker>(std::nullopt, localized("+ add app"), localized("Add App"));
    add->showsChevron = false;
    // The list starts empty and must be set before the rebuild below, which fills it through
    // state->list.
    state->list = InlinePickList::make({}, add, listJoinersOr(), true, spokenKey(value.key));
    std::weak_ptr<AppsSlotState> weak = state;
    add->choose = [weak](QWidget* anchor, InlinePicker::Completion done) {
        if (auto self = weak.lock()) self->choose(anchor, std::nullopt, done);
        else if (done) done(std::nullopt);
    };
    state->rebuild();
    // The slot's list keeps the state alive through its add token's owner: the reload does.
    return {InlineSlot::picks(state->list), [state] { state->rebuild(); }};
}

Slot numberSlot(const CustomModuleValue& value, const CustomModuleStore& store, double lower, double upper,
                std::vector<InlineScale::Band> bands, InlineNumber::Format format, InlineNumber::Format editText,
                InlineNumber::Parse parse) {
    auto token = std::make_shared<InlineNumber>(static_cast<double>(store.integer(value)),
                                                InlineScale({lower, upper}, std::move(bands)), spokenKey(value.key),
                                                std::move(format), std::move(editText), std::move(parse));
    // The callback holds its own copies of the store and the value, so it does not depend on the
    // manifest outliving the token.
    token->onChange = [store, value](double n) { store.setRounded(n, value); };
    std::weak_ptr<InlineNumber> weak = token;
    // The closure holds the token weakly and does nothing once it is gone. The store returns the
    // number already held to its bounds, so a stored value out of range shows as the nearest end.
    return {InlineSlot::number(token), [weak, store, value] {
                if (auto t = weak.lock()) t->set(static_cast<double>(store.integer(value)), false);
            }};
}

Slot valueSlot(const CustomModuleValue& value, const CustomModuleStore& store, const CustomModuleSentenceServices& services) {
    return std::visit(
        [&](const auto& kind) -> Slot {
            using K = std::decay_t<decltype(kind)>;
            // The editing text of the kinds that are typed as a bare whole number: 12.6 is offered
            // as "13", without a unit.
            const auto roundedText = [](double n) { return std::to_string(std::llround(n)); };
            if constexpr (std::is_same_v<K, CustomModuleValue::Duration>) {
                // Each band pairs an upper end with the step used up to it: steps of 15 up to 60,
                // of 30 up to 240 and of 60 up to 720.
                return numberSlot(value, store, kind.min, kind.max, {{60, 15}, {240, 30}, {720, 60}},
                                  [](double n) { return minutesText(n); }, [](double n) { return minutesEditText(n); },
                                  minutesFromText);
            } else if constexpr (std::is_same_v<K, CustomModuleValue::Minutes>) {
                return numberSlot(value, store, kind.min, kind.max, {{10, 1}, {60, 5}, {720, 15}},
                                  [](double n) { return minutesText(n); }, roundedText, minutesValueFromText);
            } else if constexpr (std::is_same_v<K, CustomModuleValue::Percent>) {
                return numberSlot(value, store, kind.min, kind.max, {{10, 1}, {100, 5}},
                                  [](double n) { return percentText(n); }, roundedText, parsePercentText);
            } else if constexpr (std::is_same_v<K, CustomModuleValue::Number>) {
                // A step of zero or less falls back to 1. The single band reaches the maximum, so
                // the same step holds over the whole range.
                const double step = kind.step > 0 ? static_cast<double>(kind.step) : 1.0;
                return numberSlot(value, store, kind.min, kind.max, {{static_cast<double>(kind.max), step}},
                                  [unit = kind.unit, plural = kind.unitPlural](double n) { return unitCountText(n, unit, plural); },
                                  roundedText, leadingNumber);
            } else if constexpr (std::is_same_v<K, CustomModuleValue::Choice>) {
                auto token = std::make_shared<InlineChoice>(kind.options, static_cast<int>(store.integer(value)),
                                                            spokenKey(value.key));
                token->onChange = [store, value](int index) { store.setInteger(index, value); };
                std::weak_ptr<InlineChoice> weak = token;
                return {InlineSlot::choice(token), [weak, store, value] {
                            if (auto t = weak.lock()) t->select(static_cast<int>(store.integer(value)), false);
                        }};
            } else {
                // Taken by each kind not named above, which is meant for app lists. A new kind
                // without its own branch would land here and show an empty list, since the store
                // returns no apps for it.
                return appsSlot(value, store, services);
            }
        },
        value.kind);
}

}  // namespace

CustomModuleSentenceServices CustomModuleSentenceServices::live() {
    CustomModuleSentenceServices services;
    services.chooseApp = presentApplicationChooser;
    // A chosen bundle is known to launch services from then on, as every
    // application on a Mac is, so its token can name it by its identifier.
    services.bundleIdentifier = [](const std::string& path) {
        // Registration is tried only for a usable identifier. If it fails, that is logged and the
        // identifier is still returned, so the app can be stored and is then titled by its
        // identifier if the lookup finds nothing.
        auto id = Workspace::bundleIdentifier(path);
        if (id && !id->empty() && !LaunchServices::registerApplication(path))
            DiagnosticLog::log("custom modules: " + path + " could not be registered with launch services");
        return id;
    };
    services.displayName = [](const std::string& bundleID) -> std::optional<std::string> {
        const auto path = Workspace::urlForApplication(bundleID);
        if (!path) return std::nullopt;
        std::string name = std::filesystem::path(*path).lexically_normal().filename().string();
        // A path with a trailing slash has an empty file name: "/Applications/Foo.app/" takes its
        // name from the parent path, "Foo.app", which becomes "Foo" below.
        if (name.empty()) name = std::filesystem::path(*path).lexically_normal().parent_path().filename().string();
        for (size_t at; (at = name.find(".app")) != std::string::npos;) name.erase(at, 4);
        return name;
    };
    services.beep = [] { Workspace::beep(); };
    services.ownBundleID = QUILLMOOR_BUNDLE_ID;
    return services;
}

std::shared_ptr<InlineSentence> customModuleSentence(const CustomModuleManifest& manifest, Preferences::Defaults& defaults) {
    return customModuleSentence(manifest, defaults, CustomModuleSentenceServices::live());
}

std::shared_ptr<InlineSentence> customModuleSentence(const CustomModuleManifest& manifest, Preferences::Defaults& defaults,
                                                     const CustomModuleSentenceServices& services) {
    // Callers must expect a null sentence. Only the declared values count here: a description that
    // declares some but places none still gives a sentence, without tokens.
    if (manifest.description.values.empty()) return nullptr;
    // The defaults must already be owned by a shared_ptr, or shared_from_this throws. The tokens
    // copy this store and so keep the defaults alive.
    const CustomModuleStore store{manifest.id, defaults.shared_from_this()};
    std::string templateText;
    std::vector<InlineSlot> tokens;
    std::vector<std::function<void()>> reloads;
    for (const auto& piece : manifest.description.pieces()) {
        if (piece.type == CustomModuleDescription::Piece::Type::text) {
            // The text becomes part of a template in which "%" opens a placeholder, so a literal
            // one is doubled: "50% of" becomes "50%% of".
            for (char c : piece.content) templateText += c == '%' ? std::string("%%") : std::string(1, c);
            continue;
        }
        const CustomModuleValue* value = manifest.value(piece.content);
        if (!value) continue;  // an undeclared placeholder leaves no trace
        Slot slot = valueSlot(*value, store, services);
        tokens.push_back(slot.slot);
        reloads.push_back(std::move(slot.reload));
        // Numbered after the push, so the first token is "%1$@". An undeclared placeholder was
        // skipped before this point and leaves no gap in the numbers, which must match the order
        // of the tokens.
        templateText += "%" + std::to_string(tokens.size()) + "$@";
    }
    auto sentence = std::make_shared<InlineSentence>(templateText, std::move(tokens));
    sentence->reload = [reloads = std::move(reloads)] {
        for (const auto& reload : reloads) reload();
    };
    return sentence;
}
