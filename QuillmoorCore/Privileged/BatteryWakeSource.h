/*
 * Holds one wake source as a key and a value of 0 or 1, with off giving the same source switched
 * off.
 */
#pragma once

// One battery wake source (Power Nap or wake for network access).

#include "QuillmoorCore/Privileged/PropertyList.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct BatteryWakeSource {
    enum class Key { powernap, womp };
    // Has to be extended by hand, size included, when Key gains an enumerator.
    static constexpr std::array<Key, 2> allKeys{Key::powernap, Key::womp};
    static std::string rawValue(Key key);
    static std::optional<Key> keyFromRaw(std::string_view raw);

    Key key = Key::powernap;
    int64_t value = 0;

    bool operator==(const BatteryWakeSource&) const = default;
    bool isValid() const { return value == 0 || value == 1; }
    // Compares the key alone, so a source that is on matches itself switched off.
    bool isSameSetting(const BatteryWakeSource& other) const { return key == other.key; }
    BatteryWakeSource off() const { return {key, 0}; }

    PropertyList::Node toPlist() const;
    static std::optional<BatteryWakeSource> fromPlist(plist_t node);
};
