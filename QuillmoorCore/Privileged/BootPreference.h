#pragma once

// The firmware variable "BootPreference": whether the Mac starts up by
// itself when its lid opens or power is connected.

#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

struct BootPreferenceState {
    // The variable's text as nvram prints it; absent when not set.
    std::optional<std::string> value;

    static const BootPreferenceState preventLidAndPower;
    static const BootPreferenceState preventLidOnly;
    static const BootPreferenceState preventPowerOnly;
    static const BootPreferenceState absent;
    static const std::set<std::string>& knownValues();

    bool operator==(const BootPreferenceState&) const = default;
    bool isValid() const;
    bool isSameSetting(const BootPreferenceState&) const { return true; }

    PropertyList::Node toPlist() const;
    static std::optional<BootPreferenceState> fromPlist(plist_t node);
};

namespace Nvram {

inline constexpr const char* path = "/usr/sbin/nvram";
inline constexpr const char* variable = "BootPreference";
const std::vector<std::string>& readArguments();
// Nothing for a value that is never written.
std::optional<std::vector<std::string>> writeArguments(const BootPreferenceState& state);
// Nothing when the print cannot be trusted (an unknown value).
std::optional<BootPreferenceState> bootPreference(std::string_view print);

}  // namespace Nvram

namespace BootPreferenceMachine {

HelperSettingResult handle(int64_t request, HelperSettingIO<BootPreferenceState>& io,
                           HelperBackupStore<BootPreferenceState>& store);

}  // namespace BootPreferenceMachine
