#pragma once

// A user module's settings sentence: its description with each "{key}" of a
// declared value as a live token (numbers, a two-word choice, an app list)
// that writes through to the module's store. Undeclared placeholders vanish.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

class InlineSentence;
class QWidget;

struct CustomModuleSentenceServices {
    // The application chooser (an open panel on /Applications); the
    // completion gets the chosen bundle's path or none.
    std::function<void(QWidget* anchor, std::function<void(std::optional<std::string>)> completion)> chooseApp;
    // A bundle's identifier; none when the path is not a bundle or has none.
    std::function<std::optional<std::string>(const std::string& path)> bundleIdentifier;
    // The registered application's display name without ".app"; none when
    // no application has that identifier.
    std::function<std::optional<std::string>(const std::string& bundleID)> displayName;
    std::function<void()> beep;
    std::string ownBundleID;

    static CustomModuleSentenceServices live();
};

// None when the description declares no values.
std::shared_ptr<InlineSentence> customModuleSentence(const CustomModuleManifest& manifest, Preferences::Defaults& defaults,
                                                     const CustomModuleSentenceServices& services);
std::shared_ptr<InlineSentence> customModuleSentence(const CustomModuleManifest& manifest, Preferences::Defaults& defaults);
