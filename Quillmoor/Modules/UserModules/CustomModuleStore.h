#pragma once

// Where a user module's settings live: "customModule.<slug>.enabled" and one
// "customModule.<slug>.value.<key>" per declared value, in the standard
// preferences domain. Reads never trust what is stored: a wrong type reads as
// the default, numbers are held to their bounds, app lists to valid bundle
// identifiers (at most 8).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorModuleKit/Manifest/CustomModuleManifest.h"

struct CustomModuleStore {
    std::string slug;
    std::shared_ptr<Preferences::Defaults> defaults;

    static std::string enabledKey(const std::string& slug) { return "customModule." + slug + ".enabled"; }
    static std::string prefix(const std::string& slug) { return "customModule." + slug + "."; }
    static std::string valueKey(const std::string& slug, const std::string& key) {
        return "customModule." + slug + ".value." + key;
    }
    std::string key(const CustomModuleValue& value) const { return valueKey(slug, value.key); }

    // Numbers within min…max; a choice's index (0 or 1, else the default); 0 for apps.
    int64_t integer(const CustomModuleValue& value) const;
    // An apps value's list; empty for any other kind.
    std::vector<std::string> apps(const CustomModuleValue& value) const;

    void setInteger(int64_t number, const CustomModuleValue& value) const;
    // Rounds halves away from zero.
    void setRounded(double number, const CustomModuleValue& value) const;
    void setApps(const std::vector<std::string>& bundleIDs, const CustomModuleValue& value) const;

    // Every key of the module: its switch and all its values.
    static void removeAll(const std::string& slug, Preferences::Defaults& defaults);
};

// The keys Restore Defaults resets, with their defaults, in declaration
// order; the module's switch is not among them.
std::vector<ModuleValue> customModuleValues(const CustomModuleManifest& manifest, const std::string& slug);
