/*
 * Finds the apps that currently keep the Mac awake with a job. A scan takes the assertion holders
 * from the environment, filters and names them, sorts them and keeps the result for a short time.
 * The environment's functions can be replaced, and the default ones report the module as off and
 * no holders, so a source does nothing real until the live ones are installed. One shared instance
 * serves callers that do not bring their own.
 */
#include "Quillmoor/Modules/AgentAware/FinishJobsSource.h"

#include <map>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Arming/PowerSource.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {

// Returned by reference, so that the shared source can be both created on demand and replaced
// through it.
std::shared_ptr<FinishJobsSource>& sharedSlot() {
    static std::shared_ptr<FinishJobsSource> source;
    return source;
}

double wallNow() { return Time::now().sinceReferenceDate; }

// Any numeric character, not only an ASCII digit.
bool beginsWithNumber(const std::string& text) {
    if (text.empty()) return false;
    int32_t i = 0;
    UChar32 c = 0;
    // Reads the first whole code point rather than a byte; malformed UTF-8 gives a negative value
    // and counts as no number.
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    if (c < 0) return false;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

FinishJobsSource::Environment FinishJobsSource::defaultEnvironment() {
    Environment env;
    env.isModuleOn = [] { return false; };
    env.holders = [](const std::set<std::int32_t>&) { return std::vector<BagCheckAssertion>{}; };
    env.appName = [](std::int32_t, const std::string& process) { return process; };
    env.now = wallNow;
    return env;
}

FinishJobsSource::Environment FinishJobsSource::liveEnvironment() {
    Environment env;
    env.isModuleOn = liveIsModuleOn;
    env.holders = liveHolders;
    env.appName = liveAppName;
    env.now = wallNow;
    return env;
}

bool FinishJobsSource::liveIsModuleOn() {
    // The catalog is asked first: a stored "on" has no effect where the module is not listed.
    return ModuleCatalog::module("finishJobs").has_value() &&
           Preferences::Defaults::standard()->value(FinishJobsKeys::enabled);
}

std::vector<BagCheckAssertion> FinishJobsSource::liveHolders(const std::set<std::int32_t>& excluding) {
    std::map<std::int32_t, IOKit::CFValue> byPID;
    // A failed list names no holders, hence no jobs.
    if (IOKit::IOPMCopyAssertionsByProcess(&byPID) != IOKit::kIOReturnSuccess) return {};
    // JSON object keys are text, so each pid is written out as a decimal string.
    nlohmann::json dict = nlohmann::json::object();
    for (const auto& [pid, list] : byPID) dict[std::to_string(pid)] = list;
    return BagCheckAssertion::sleepBlockers(BagCheckAssertion::holders(dict), SleepBlockerScope::appJobs,
                                            isOnBatteryPower(), static_cast<std::int32_t>(::getpid()), excluding);
}

std::string FinishJobsSource::liveAppName(std::int32_t pid, const std::string& process) {
    const auto app = Workspace::runningApplication(pid);
    return app && !app->localizedName.empty() ? app->localizedName : process;
}

std::shared_ptr<FinishJobsSource> FinishJobsSource::shared() {
    auto& slot = sharedSlot();
    // Also runs after the slot was replaced with null, so callers never get a null source.
    if (!slot) slot = std::make_shared<FinishJobsSource>();
    return slot;
}

void FinishJobsSource::replaceShared(std::shared_ptr<FinishJobsSource> source) { sharedSlot() = std::move(source); }

std::vector<FinishJobsApp> FinishJobsSource::apps(const std::set<std::int32_t>& excluding, bool refresh) {
    const double now = environment.now ? environment.now() : wallNow();
    if (!refresh && cache && cache->excluding == excluding) {
        // The exclusions shaped the cached answer, so it serves the same set alone. A negative age
        // means the clock was set back; without that check such an entry would live on until the
        // clock caught up.
        const double age = now - cache->at;
        if (age >= 0 && age < cacheLifetime) return cache->apps;
    }
    const auto holders = environment.holders ? environment.holders(excluding) : std::vector<BagCheckAssertion>{};
    auto found = jobApps(holders, excluding, environment.appName);
    // Stamped with the time taken before the scan, so a slow scan counts towards the entry's age.
    // An empty result is cached as well.
    cache = Cache{now, excluding, found};
    return found;
}

std::vector<FinishJobsApp> FinishJobsSource::jobApps(
    const std::vector<BagCheckAssertion>& holders, const std::set<std::int32_t>& excluding,
    const std::function<std::string(std::int32_t, const std::string&)>& appName) {
    std::vector<FinishJobsApp> out;
    std::set<std::int32_t> taken;
    for (const auto& h : holders) {
        if (excluding.count(h.pid)) continue;
        // The two agent names must match exactly, including case.
        if (h.process == "claude" || h.process == "codex" || beginsWithNumber(h.process)) continue;
        // A process may hold several assertions; the first one that passes the filters stands for
        // its pid.
        if (!taken.insert(h.pid).second) continue;
        std::string name = appName ? appName(h.pid, h.process) : std::string();
        // The raw process name stands in when there is no lookup or it finds nothing, so an app is
        // shown with a name whenever its process has one.
        if (name.empty()) name = h.process;
        out.push_back({h.pid, h.process, std::move(name)});
    }
    // Makes the order depend on names and pids instead of on how the system listed the holders.
    sortFinishJobsApps(out);
    return out;
}
