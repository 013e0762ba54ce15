/*
 * Holds one reading of the low-power setting as a key and a value, and derives the engaged form
 * from it: lowPower keeps the key and sets lowValue.
 */
#pragma once

// The low-power setting of one power profile, under whichever key the Mac's
// pmset listing shows.

#include "QuillmoorCore/Privileged/PropertyList.h"

#include <cstdint>
#include <optional>
#include <string>

struct BatteryPowerMode {
    enum class Key { lowpowermode, powermode };
    static std::string rawValue(Key key);
    static std::optional<Key> keyFromRaw(std::string_view raw);

    Key key = Key::lowpowermode;
    int64_t value = 0;

    static constexpr int64_t lowValue = 1;

    bool operator==(const BatteryPowerMode&) const = default;
    bool isValid() const;
    bool isLowPower() const { return value == lowValue; }
    BatteryPowerMode lowPower() const { return {key, lowValue}; }
    // Ignores the value: powermode 0 and powermode 1 are the same setting, though operator== tells
    // them apart.
    bool isSameSetting(const BatteryPowerMode& other) const { return key == other.key; }

    PropertyList::Node toPlist() const;
    static std::optional<BatteryPowerMode> fromPlist(plist_t node);
};
