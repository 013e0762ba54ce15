#pragma once

// Which apps are busy with a job right now: the processes holding job
// assertions, minus the agents' own. One shared instance carries the two
// signals between the Finish Work hand-off and the Finish Jobs module: the
// module switches changed, and whether handed-off apps still work. Its
// system access is the environment, so its logic runs without the system.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Quillmoor/Modules/AgentAware/FinishJobsCohort.h"
#include "Quillmoor/Arming/BagCheckAssertion.h"

class FinishJobsSource {
public:
    struct Environment {
        std::function<bool()> isModuleOn;
        // The processes holding job assertions, leaving out the given pids.
        std::function<std::vector<BagCheckAssertion>(const std::set<std::int32_t>&)> holders;
        std::function<std::string(std::int32_t pid, const std::string& process)> appName;
        std::function<double()> now;  // wall clock, seconds since 2001
    };

    // The default environment: the module off, no holders, the process name
    // as the app's name, the current time.
    static Environment defaultEnvironment();
    // The live one: the catalog's "finishJobs" switch and the assertions of
    // the Mac.
    static Environment liveEnvironment();
    static bool liveIsModuleOn();
    static std::vector<BagCheckAssertion> liveHolders(const std::set<std::int32_t>& excluding);
    static std::string liveAppName(std::int32_t pid, const std::string& process);

    static std::shared_ptr<FinishJobsSource> shared();
    // Puts another source in place of the shared one (tests); none makes a
    // fresh one on the next use.
    static void replaceShared(std::shared_ptr<FinishJobsSource> source);

    FinishJobsSource() : environment(defaultEnvironment()) {}

    bool isModuleOn() const { return environment.isModuleOn && environment.isModuleOn(); }

    // The apps holding jobs minus `excluding`, by name. Without `refresh` an
    // answer for the same exclusion set at most 3 s old is reused.
    std::vector<FinishJobsApp> apps(const std::set<std::int32_t>& excluding, bool refresh);
    void clearCache() { cache.reset(); }

    // One app per process; never the agents' own command-line processes
    // nor a process whose name begins with a number.
    static std::vector<FinishJobsApp> jobApps(
        const std::vector<BagCheckAssertion>& holders, const std::set<std::int32_t>& excluding,
        const std::function<std::string(std::int32_t, const std::string&)>& appName);

    struct Cache {
        double at = 0;
        std::set<std::int32_t> excluding;
        std::vector<FinishJobsApp> apps;
    };

    Environment environment;
    std::function<void()> onSwitchesChanged;
    std::function<void(bool)> onAppsRunningChanged;
    std::optional<Cache> cache;
    // Written by the Finish Work controller only: its app cohort has
    // unsettled members.
    bool appsRunning = false;

    static constexpr double cacheLifetime = 3;
};
