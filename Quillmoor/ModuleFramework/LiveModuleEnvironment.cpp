/*
 * Binds the closures of a module environment to process-wide services and looks modules up in
 * ModuleCatalog by identifier. observeSettings takes its keys from settingsKeys and needs
 * `defaults` to be set, which live() does; a default-constructed environment holds a null pointer
 * there.
 */
#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <iterator>


LiveModuleEnvironment LiveModuleEnvironment::live() {
    LiveModuleEnvironment env;
    env.defaults = Preferences::Defaults::standard();
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    env.later = [](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); };
    env.after = [](double seconds, std::function<void()> work) { Dispatch::Queue::main().after(seconds, std::move(work)); };
    env.now = [] { return Time::now(); };
    // Nanoseconds become seconds as a double, so fractions survive: 1500000000 gives 1.5.
    env.continuousSeconds = [] { return static_cast<double>(Time::continuousNanos()) / 1e9; };
    env.awakeSeconds = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
    return env;
}

std::function<bool()> LiveModuleEnvironment::isReleased(std::string moduleID) const {
    // The closure owns its copy of the identifier and does not capture `this`, so it may outlive
    // the environment.
    return [moduleID = std::move(moduleID)] { return ModuleCatalog::module(moduleID).has_value(); };
}

std::vector<std::string> LiveModuleEnvironment::settingsKeys(const std::string& moduleID, std::vector<std::string> alsoKeys) {
    std::vector<std::string> keys;
    // An identifier the catalog lacks adds nothing here, which leaves just `alsoKeys`; repeated
    // keys are not removed.
    if (const auto entry = ModuleCatalog::module(moduleID)) {
        keys.push_back(entry->enabledKey);
        for (const auto& value : entry->values) keys.push_back(value.key);
    }
    keys.insert(keys.end(), std::make_move_iterator(alsoKeys.begin()), std::make_move_iterator(alsoKeys.end()));
    return keys;
}

std::shared_ptr<void> LiveModuleEnvironment::observeSettings(const std::string& moduleID, std::function<void()> changed,
                                                             std::vector<std::string> alsoKeys) const {
    // The shared_ptr<void> still destroys a real Observation when its last copy goes, because
    // make_shared recorded the type.
    return std::make_shared<Preferences::Observation>(
        defaults->observe(settingsKeys(moduleID, std::move(alsoKeys)), Dispatch::Queue::main(), std::move(changed)));
}
