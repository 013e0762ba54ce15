#pragma once

// Arm on a Wi-Fi Network's settings sentence with its network picker: the
// current network and the known ones, or the permission guide while
// Location Services are not allowed.

#include "Platform/Preferences/Preferences.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InlineSentence;
class InlinePickerMenu;
class QWidget;

// One line of the network menu.
struct WiFiNetworkMenuEntry {
    enum class Kind { header, network, separator, nothingFound };
    Kind kind = Kind::network;
    std::string title;
    bool checked = false;
    bool operator==(const WiFiNetworkMenuEntry&) const = default;
};

// The current network, then the known ones without blanks, repeats or the
// current one, in the configuration's order.
std::vector<WiFiNetworkMenuEntry> wifiNetworkMenuEntries(const std::optional<std::string>& current,
                                                         const std::vector<std::optional<std::string>>& known,
                                                         const std::optional<std::string>& stored);

struct WiFiSentenceEnvironment {
    std::function<bool()> locationGranted;
    std::function<std::optional<std::string>()> currentNetwork;
    std::function<std::vector<std::optional<std::string>>()> knownNetworks;
    std::function<void(const std::string& reason)> openLocationGuide;
    // Shows the menu at the token and returns once it has closed.
    std::function<void(InlinePickerMenu&, QWidget*)> presentMenu;
    static WiFiSentenceEnvironment live();
};

std::shared_ptr<InlineSentence> wifiSentence(Preferences::Defaults& defaults, WiFiSentenceEnvironment env);
// The catalog's sentence, on the live Wi-Fi and Location Services.
std::shared_ptr<InlineSentence> armOnWiFiSentence(Preferences::Defaults& defaults);

// The menu built from the entries; picking a network stores it.
std::shared_ptr<InlinePickerMenu> wifiNetworkMenu(Preferences::Defaults& defaults, const std::vector<WiFiNetworkMenuEntry>& entries);
