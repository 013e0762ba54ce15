/*
 * Turns the text printed by "pmset -g custom" into typed settings, and typed settings back into
 * pmset arguments or property lists. Parsing runs through section, which keeps the recognised
 * lines of one power source in listing order; the lookups for power modes and wake sources take
 * their first match from it and validate that match. No process is started here: callers pass in
 * the output and get argument lists back. Nothing found is cached, so a lookup parses the text
 * again each time.
 */
#include "QuillmoorCore/Privileged/Pmset.h"

#include "QuillmoorCore/Privileged/ToolText.h"

std::string BatteryPowerMode::rawValue(Key key) { return key == Key::lowpowermode ? "lowpowermode" : "powermode"; }

// Inverse of rawValue, with an exact, case-sensitive match. The same spellings are stored by
// toPlist and passed to pmset, so changing one makes plists already saved with it unreadable.
std::optional<BatteryPowerMode::Key> BatteryPowerMode::keyFromRaw(std::string_view raw) {
    if (raw == "lowpowermode") return Key::lowpowermode;
    if (raw == "powermode") return Key::powermode;
    return std::nullopt;
}

// The range depends on the key: a value of 2 passes for powermode but fails for lowpowermode,
// which takes only 0 or 1. Negative values fail for both.
bool BatteryPowerMode::isValid() const {
    const int64_t highest = key == Key::lowpowermode ? 1 : 2;
    return value >= 0 && value <= highest;
}

PropertyList::Node BatteryPowerMode::toPlist() const {
    auto dict = PropertyList::dictionary();
    PropertyList::set(dict, "key", PropertyList::string(rawValue(key)));
    PropertyList::set(dict, "value", PropertyList::integer(value));
    return dict;
}

// A missing entry, a wrong type or an unknown key name gives nothing. The number is not
// range-checked here, so a decoded mode still has to pass isValid, as writeArguments requires
// before it builds a command.
std::optional<BatteryPowerMode> BatteryPowerMode::fromPlist(plist_t node) {
    auto raw = PropertyList::stringValue(PropertyList::item(node, "key"));
    auto value = PropertyList::integerValue(PropertyList::item(node, "value"));
    if (!raw || !value) return std::nullopt;
    auto key = keyFromRaw(*raw);
    if (!key) return std::nullopt;
    return BatteryPowerMode{*key, *value};
}

std::string BatteryWakeSource::rawValue(Key key) { return key == Key::powernap ? "powernap" : "womp"; }

std::optional<BatteryWakeSource::Key> BatteryWakeSource::keyFromRaw(std::string_view raw) {
    if (raw == "powernap") return Key::powernap;
    if (raw == "womp") return Key::womp;
    return std::nullopt;
}

PropertyList::Node BatteryWakeSource::toPlist() const {
    auto dict = PropertyList::dictionary();
    PropertyList::set(dict, "key", PropertyList::string(rawValue(key)));
    PropertyList::set(dict, "value", PropertyList::integer(value));
    return dict;
}

std::optional<BatteryWakeSource> BatteryWakeSource::fromPlist(plist_t node) {
    auto raw = PropertyList::stringValue(PropertyList::item(node, "key"));
    auto value = PropertyList::integerValue(PropertyList::item(node, "value"));
    if (!raw || !value) return std::nullopt;
    auto key = keyFromRaw(*raw);
    if (!key) return std::nullopt;
    return BatteryWakeSource{*key, *value};
}

namespace Pmset {

const std::vector<std::string>& readArguments() {
    static const std::vector<std::string> arguments{"-g", "custom"};
    return arguments;
}

std::string rawValue(BatteryKey key) {
    switch (key) {
        case BatteryKey::lowpowermode: return "lowpowermode";
        case BatteryKey::powermode: return "powermode";
        case BatteryKey::powernap: return "powernap";
        case BatteryKey::womp: return "womp";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

std::string flag(Profile profile) { return profile == Profile::battery ? "-b" : "-c"; }
std::string header(Profile profile) { return profile == Profile::battery ? "Battery Power:" : "AC Power:"; }

namespace {

// Compares against rawValue instead of a second table of names, so parsing and writing cannot
// drift apart. A new key must be added to this list as well as to rawValue, or its lines are
// ignored.
std::optional<BatteryKey> batteryKey(std::string_view raw) {
    for (auto key : {BatteryKey::lowpowermode, BatteryKey::powermode, BatteryKey::powernap, BatteryKey::womp}) {
        if (raw == rawValue(key)) return key;
    }
    return std::nullopt;
}

}  // namespace

std::vector<Setting> section(Profile profile, std::string_view output) {
    std::vector<Setting> result;
    bool inside = false;
    const std::string wanted = header(profile);
    for (std::string_view line : ToolText::lines(output)) {
        // An unindented line is a section header: it opens the wanted section or closes it. With
        // "Battery Power:" wanted, a following "AC Power:" sets inside to false and its indented
        // lines are skipped.
        if (ToolText::blankLength(line, 0) == 0) {
            inside = ToolText::trimSpacesAndTabs(line) == wanted;
            continue;
        }
        if (!inside) continue;
        auto parts = ToolText::fields(line);
        // Only a name and one value count. A name containing blanks splits into more fields and is
        // dropped, as is a line of nothing but blanks.
        if (parts.size() != 2) continue;
        auto key = batteryKey(parts[0]);
        auto value = ToolText::decimalInteger(parts[1]);
        if (key && value) result.push_back({*key, *value});
    }
    return result;
}

std::vector<Setting> batterySection(std::string_view output) { return section(Profile::battery, output); }

std::optional<BatteryWakeSource> batteryWakeSource(BatteryWakeSource::Key key, std::string_view output) {
    const BatteryKey wanted = key == BatteryWakeSource::Key::powernap ? BatteryKey::powernap : BatteryKey::womp;
    for (const auto& setting : batterySection(output)) {
        if (setting.key != wanted) continue;
        BatteryWakeSource source{key, setting.value};
        // The first entry for the key decides; an invalid value ends the search rather than
        // falling through to a later duplicate.
        if (!source.isValid()) return std::nullopt;
        return source;
    }
    return std::nullopt;
}

// Whichever of the two mode keys is listed first wins, and the result records which one it was, so
// that a later write can address the same key.
std::optional<BatteryPowerMode> powerMode(Profile profile, std::string_view output) {
    for (const auto& setting : section(profile, output)) {
        if (setting.key != BatteryKey::lowpowermode && setting.key != BatteryKey::powermode) continue;
        BatteryPowerMode mode{setting.key == BatteryKey::lowpowermode ? BatteryPowerMode::Key::lowpowermode
                                                                       : BatteryPowerMode::Key::powermode,
                              setting.value};
        if (!mode.isValid()) return std::nullopt;
        return mode;
    }
    return std::nullopt;
}

std::optional<BatteryPowerMode> batteryPowerMode(std::string_view output) { return powerMode(Profile::battery, output); }

std::optional<std::vector<std::string>> writeArguments(const BatteryWakeSource& source) {
    if (!source.isValid()) return std::nullopt;
    return std::vector<std::string>{"-b", BatteryWakeSource::rawValue(source.key), std::to_string(source.value)};
}

// For example, powermode 2 on the adapter profile becomes "-c", "powermode", "2". An out-of-range
// value yields no arguments at all, so callers must check before running the tool.
std::optional<std::vector<std::string>> writeArguments(const BatteryPowerMode& mode, Profile profile) {
    if (!mode.isValid()) return std::nullopt;
    return std::vector<std::string>{flag(profile), BatteryPowerMode::rawValue(mode.key), std::to_string(mode.value)};
}

}  // namespace Pmset
