/*
 * Declares the conversions between pmset's text and typed settings: the parsers take captured
 * output and the writers return arguments to run with path. An empty optional means no usable
 * setting or an invalid value.
 */
#pragma once

// pmset's command lines and the parser of its custom-settings listing.

#include "QuillmoorCore/Privileged/BatteryPowerMode.h"
#include "QuillmoorCore/Privileged/BatteryWakeSource.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pmset {

inline constexpr const char* path = "/usr/bin/pmset";
const std::vector<std::string>& readArguments();

// Covers the keys of both BatteryPowerMode and BatteryWakeSource, because a single pass over a
// section collects them together.
enum class BatteryKey { lowpowermode, powermode, powernap, womp };
std::string rawValue(BatteryKey key);

enum class Profile { battery, adapter };
std::string flag(Profile profile);
std::string header(Profile profile);

struct Setting {
    BatteryKey key;
    int64_t value;
    bool operator==(const Setting&) const = default;
};

// Keeps listing order and duplicates; the result is empty when the profile has no section.
std::vector<Setting> section(Profile profile, std::string_view output);
std::vector<Setting> batterySection(std::string_view output);

std::optional<BatteryWakeSource> batteryWakeSource(BatteryWakeSource::Key key, std::string_view output);
std::optional<BatteryPowerMode> powerMode(Profile profile, std::string_view output);
std::optional<BatteryPowerMode> batteryPowerMode(std::string_view output);

std::optional<std::vector<std::string>> writeArguments(const BatteryWakeSource& source);
std::optional<std::vector<std::string>> writeArguments(const BatteryPowerMode& mode, Profile profile);

}  // namespace Pmset
