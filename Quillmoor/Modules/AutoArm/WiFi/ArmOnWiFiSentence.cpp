/*
 * Builds the settings sentence and the menu behind its network picker. A click on the picker
 * checks Location access, gathers the current, known and stored names into plain entries, turns
 * those into a menu and shows it. Picking a network writes the preference, and the title is then
 * read back from there, so the store is the one place that holds the choice. The system calls sit
 * in an environment of functions, which lets the same code run on other sources.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiSentence.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiModule.h"

#include <QMenu>
#include <QWidget>

#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Quillmoor/Modules/AutoArm/TriggerMenus.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiPolicy.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiRuntime.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Arming/Shared/Localized.h"

#include <algorithm>

namespace {

// The shown title: the stored name, or the placeholder when none is chosen.
std::optional<std::string> shownTitle(const Preferences::Defaults& defaults) { return armOnWiFiChosenNetwork(defaults); }

}  // namespace

// With current Home, known Office, Home, Office and a blank, and stored Office, the result is a
// header, Home, a separator, a header and Office with the check mark.
std::vector<WiFiNetworkMenuEntry> wifiNetworkMenuEntries(const std::optional<std::string>& rawCurrent,
                                                         const std::vector<std::optional<std::string>>& known,
                                                         const std::optional<std::string>& stored) {
    using Kind = WiFiNetworkMenuEntry::Kind;
    // A blank current name counts as none, so its header and the separator are left out as well.
    const auto current = isPresentNetworkName(rawCurrent) ? rawCurrent : std::nullopt;
    std::vector<std::string> names;
    for (const auto& name : known) {
        if (!isPresentNetworkName(name)) continue;
        if (current && sameNetworkName(*name, *current)) continue;
        // Uses the policy's comparison instead of ==, so two equivalent spellings of an accented
        // name give one line, the first spelling seen.
        if (std::any_of(names.begin(), names.end(), [&](const std::string& seen) { return sameNetworkName(seen, *name); })) continue;
        names.push_back(*name);
    }
    // Compares with the stored text. When the stored network is not listed, no line is checked.
    const auto checked = [&](const std::string& name) { return stored && sameNetworkName(name, *stored); };
    std::vector<WiFiNetworkMenuEntry> entries;
    if (current) {
        entries.push_back({Kind::header, localized("Current Network"), false});
        entries.push_back({Kind::network, *current, checked(*current)});
    }
    if (!names.empty()) {
        // Needed only between two groups; without a current network the known ones open the menu.
        if (current) entries.push_back({Kind::separator, "", false});
        entries.push_back({Kind::header, localized("Known Networks"), false});
        for (const auto& name : names) entries.push_back({Kind::network, name, checked(name)});
    }
    // Keeps the menu from being empty when there is neither a current nor a known network.
    if (entries.empty()) entries.push_back({Kind::nothingFound, localized("No Wi-Fi network found"), false});
    return entries;
}

std::shared_ptr<InlinePickerMenu> wifiNetworkMenu(Preferences::Defaults& defaults, const std::vector<WiFiNetworkMenuEntry>& entries) {
    using Kind = WiFiNetworkMenuEntry::Kind;
    auto menu = std::make_shared<InlinePickerMenu>();
    // The item actions can outlive the preferences, so they hold them weakly. shared_from_this()
    // throws unless the preferences are owned by a shared_ptr.
    std::weak_ptr<Preferences::Defaults> weak = defaults.shared_from_this();
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case Kind::header: menu->menu->addSection(QString::fromStdString(entry.title)); break;
        case Kind::separator: menu->menu->addSeparator(); break;
        case Kind::nothingFound: menu->addItem(entry.title, false); break;
        case Kind::network:
            // The title is copied into the action, because the entries belong to the caller and
            // may be gone when the item is picked.
            menu->addItem(entry.title, entry.checked, [weak, name = entry.title] {
                auto store = weak.lock();
                if (!store) return;
                // Stored exactly as the network names itself.
                if (isPresentNetworkName(name)) store->set(ArmOnWiFiRuntime::networkKey, name);
                else store->removeObject(ArmOnWiFiRuntime::networkKey.name);
            });
            break;
        }
    }
    return menu;
}

WiFiSentenceEnvironment WiFiSentenceEnvironment::live() {
    WiFiSentenceEnvironment env;
    env.locationGranted = [] { return CoreLocation::authorizationStatus() == CoreLocation::CLAuthorizationStatus::authorized; };
    // Asks for the interface on each call, so the menu shows the network of the moment it opens.
    env.currentNetwork = []() -> std::optional<std::string> {
        auto interface = CoreWLAN::CWWiFiClient::shared().interface();
        return interface ? interface->ssid() : std::nullopt;
    };
    env.knownNetworks = [] {
        std::vector<std::optional<std::string>> names;
        auto interface = CoreWLAN::CWWiFiClient::shared().interface();
        auto configuration = interface ? interface->configuration() : std::nullopt;
        // Without an interface or a configuration the list is empty, which the menu treats like
        // having no known networks.
        if (!configuration) return names;
        for (const auto& profile : configuration->networkProfiles)
            if (profile.ssid) names.push_back(profile.ssid);
        return names;
    };
    env.openLocationGuide = [](const std::string& reason) {
        builtInModuleEnvironment().openPermissionGuide(PermissionGuidePane::locationServices, reason);
    };
    env.presentMenu = popUpBelow;
    return env;
}

// Wires the picker to the preferences. The callbacks hold the store weakly, and the environment is
// copied into choose because the parameter is gone by the time of a click.
std::shared_ptr<InlineSentence> wifiSentence(Preferences::Defaults& defaults, WiFiSentenceEnvironment env) {
    auto picker = std::make_shared<InlinePicker>(shownTitle(defaults), localized("a Wi-Fi network you choose"), localized("Network"));
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    std::weak_ptr<InlinePicker> weakPicker = picker;
    picker->choose = [weakDefaults, env](QWidget* token, InlinePicker::Completion done) {
        auto store = weakDefaults.lock();
        if (!store) return;
        // Checked at the click, not when the sentence is built, so access granted in the meantime
        // brings up the menu on the next click.
        if (!env.locationGranted()) {
            env.openLocationGuide(localized("So Quillmoor can tell when your Mac is on the network you chose."));
        } else {
            auto menu = wifiNetworkMenu(*store, wifiNetworkMenuEntries(env.currentNetwork(), env.knownNetworks(), armOnWiFiStoredNetwork(*store)));
            if (env.presentMenu) env.presentMenu(*menu, token);
        }
        // presentMenu returns after the menu has closed, so this reads the new choice. After the
        // guide or a dismissed menu it gives the title that was there before.
        if (done) done(shownTitle(*store));
    };
    auto sentence = std::make_shared<InlineSentence>(localized(armOnWiFiSummary), std::vector<InlineSlot>{InlineSlot::picker(picker)});
    // Brings the title up to date when the preference was changed elsewhere.
    sentence->reload = [weakDefaults, weakPicker] {
        auto store = weakDefaults.lock();
        auto p = weakPicker.lock();
        if (store && p) p->setTitle(shownTitle(*store));
    };
    return sentence;
}

std::shared_ptr<InlineSentence> armOnWiFiSentence(Preferences::Defaults& defaults) {
    return wifiSentence(defaults, WiFiSentenceEnvironment::live());
}
