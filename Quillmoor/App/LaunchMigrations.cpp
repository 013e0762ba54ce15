/*
 * Works through one preferences store in a fixed order: the built-in modules' migrations, the old
 * time limit, then the retirement of the return summary. The time limit's step ends by removing
 * its old keys, so a later launch finds none of them and returns early.
 */
#include "Quillmoor/App/LaunchMigrations.h"

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/SleepWhenIdleRuntime.h"
#include "QuillmoorCore/AppSupport.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Looks at the stored type itself, so a missing key or a number gives false.
bool holdsText(const Preferences::Defaults& defaults, const std::string& key) {
    const auto value = defaults.objectForKey(key);
    return value && std::holds_alternative<std::string>(value->storage);
}

}  // namespace

void migrateSleepWhenIdleSettings(Preferences::Defaults& defaults) {
    const std::array<const char*, 3> legacy{"timeLimitDuration", "timeLimitUntil", "timeLimitNone"};
    if (std::none_of(legacy.begin(), legacy.end(), [&](const char* key) { return defaults.objectForKey(key).has_value(); })) return;
    if (!defaults.objectForKey("timeLimitUntil") && !defaults.boolForKey("timeLimitNone") &&
        !defaults.objectForKey(SleepWhenIdleRuntime::minutesKey.name) && holdsText(defaults, "timeLimitDuration")) {
        const auto minutes = parseLimitMinutes(*defaults.stringForKey("timeLimitDuration"));
        // A limit of 45 minutes is carried over as 45; one of 90 is dropped, not cut to 60, and
        // its old key still goes below.
        if (minutes && *minutes <= 60) defaults.set(SleepWhenIdleRuntime::minutesKey, static_cast<std::int64_t>(*minutes));
    }
    for (const char* key : legacy) defaults.removeObject(key);
}

void runLaunchMigrations(Preferences::Defaults& defaults) {
    // The modules that carry their own retired keys over, in catalog order.
    for (const auto migrate : builtInStoredKeyMigrations()) migrate(defaults);
    migrateSleepWhenIdleSettings(defaults);
    retireReturnSummaryFeature(defaults, AppSupport::directory());
}
