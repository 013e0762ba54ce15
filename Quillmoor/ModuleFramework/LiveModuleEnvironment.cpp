#include "Quillmoor/ModuleFramework/LiveModuleEnvironment.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/DiagnosticLog.h"


LiveModuleEnvironment LiveModuleEnvironment::live() {
    LiveModuleEnvironment env;
    env.defaults = Preferences::Defaults::standard();
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    env.later = [](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); };
    env.after = [](double seconds, std::function<void()> work) { Dispatch::Queue::main().after(seconds, std::move(work)); };
    env.now = [] { return Time::now(); };
    env.continuousSeconds = [] { return static_cast<double>(Time::continuousNanos()) / 1e9; };
    env.awakeSeconds = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
    return env;
}
