#pragma once
// The catalog entry of a module and the fixed catalog of built-in modules.

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InlineSentence;

struct ModuleGroup {
    // Display order; each raw value is its own name.
    enum class ID { agents, keyboard, sound, power, time, awake, sessions, security, triggers, custom };
    static std::string rawValue(ID id);
    static std::optional<ID> fromRaw(const std::string& raw);

    ID id = ID::agents;
    std::string name;  // English; localised for display
    PixelGlyph glyph;
};

// A preference key a settings sentence edits, with its default (none: the
// key has no default and reads as unset).
struct ModuleValue {
    ModuleValue(std::string key, std::optional<Preferences::Value> defaultValue = std::nullopt)
        : key(std::move(key)), defaultValue(std::move(defaultValue)) {}
    // A key the module declares once, with its default.
    template <class T>
    ModuleValue(const Preferences::Key<T>& key) : key(key.name), defaultValue(Preferences::Value(key.defaultValue)) {}

    std::string key;
    std::optional<Preferences::Value> defaultValue;
};

struct ModuleWalkthroughPage {
    struct Cells {
        int width = 108;
        int height = 72;
        bool operator==(const Cells&) const = default;
    };
    std::string title;  // English; localised for display
    std::string lede;
    Cells cells;
    // Width × height packed pixels, row by row; no time gives the still frame.
    std::function<std::vector<std::uint32_t>(std::optional<double> time)> paint;
};

struct ModuleAccessNeed {
    std::string line;  // "Needs Accessibility access"
    std::function<void()> allow;
};

enum class ModuleDisplayState { off, on, needsAccess };
enum class ModuleRelease { all, devOnly, beta };

struct QuillModule {
    enum class Role { module, custom, maker };

    std::string id;
    ModuleGroup::ID group = ModuleGroup::ID::agents;
    std::string name;
    std::string taglineSource;
    std::string summarySource;
    std::vector<std::string> keywords;
    PixelGlyph icon;
    std::string enabledKey;
    std::vector<ModuleWalkthroughPage> walkthrough;
    bool walkthroughOnEnable = true;
    std::function<std::shared_ptr<InlineSentence>(Preferences::Defaults&)> sentence;
    std::vector<ModuleValue> values;
    std::function<void()> didTurnOn;
    std::function<std::optional<ModuleAccessNeed>()> access;
    ModuleRelease release = ModuleRelease::all;
    std::optional<std::string> gate;
    std::function<bool()> isAvailable;
    Role role = Role::module;
    std::optional<std::string> problem;
    bool isPlus = false;
    bool canTurnOn = true;
    // Its place among the cards the modules introduction shows on its first
    // page, lowest first; none keeps it off that page.
    std::optional<int> introShowcasePlace;
    // The card the introduction lets the user switch (the first module when none says so).
    bool introLiveCard = false;

    // User-defined modules show their texts as written; the others go through
    // the "Localizable" table.
    std::string localizedName() const;
    std::string localizedTagline() const;
    // The sentence's plain text against the standard preferences, else the summary source.
    std::string summary() const;
    std::optional<std::string> releaseBadge() const;
    bool hasNonDefaultValues(const Preferences::Defaults& defaults) const;
    // Removes every value key; the enabled key is untouched.
    void resetValues(Preferences::Defaults& defaults) const;
    // Everything the search matches against, joined by single spaces.
    std::string searchText(const std::vector<ModuleGroup>& groups) const;
};

// What the Modules pane shows: one group, every available entry, or the entries that are on.
struct ModuleFilter {
    enum class Kind { group, all, on };
    Kind kind = Kind::all;
    ModuleGroup::ID groupID = ModuleGroup::ID::agents;

    static ModuleFilter group(ModuleGroup::ID id) { return {Kind::group, id}; }
    static ModuleFilter all() { return {Kind::all, ModuleGroup::ID::agents}; }
    static ModuleFilter on() { return {Kind::on, ModuleGroup::ID::agents}; }

    bool operator==(const ModuleFilter& other) const {
        return kind == other.kind && (kind != Kind::group || groupID == other.groupID);
    }

    struct Segment {
        std::string title;
        std::optional<std::string> count;
        bool operator==(const Segment&) const = default;
    };
    // "All" without a count, then "On" with the count in decimal digits.
    static std::vector<Segment> chipItems(int onCount);
};

struct ModuleCatalog {
    std::vector<ModuleGroup> groups;
    std::vector<QuillModule> modules;

    // The groups in their order and `entries` without the development-only ones.
    static ModuleCatalog assemble(std::vector<QuillModule> entries);
    // The catalog the program runs with. The framework knows no module: the
    // modules layer hands its built-in catalog over at start
    // (`installBuiltInModuleCatalog`), before anything reads it, and the
    // framework holds it from then on. Empty until then. Main thread.
    static void install(ModuleCatalog catalog);
    // As install, with the catalog made at its first reading: a launch need
    // not make it before its first window is up.
    static void installOnFirstRead(std::function<ModuleCatalog()> make);
    static const ModuleCatalog& shared();
    static std::optional<QuillModule> module(const std::string& id);
    static std::optional<ModuleGroup> group(ModuleGroup::ID id, const std::vector<ModuleGroup>& groups);

    static std::vector<QuillModule> matching(const std::vector<ModuleGroup>& groups,
                                             const std::vector<QuillModule>& entries,
                                             const std::string& searchText, const ModuleFilter& filter,
                                             const Preferences::Defaults& defaults,
                                             const std::map<std::string, bool>& pendingSwitches);
};

// Posted on the default notification centre when something that decides a
// module's access or availability may have changed.
inline constexpr const char* moduleAvailabilityDidChange = "QuillmoorModuleAvailabilityDidChange";
