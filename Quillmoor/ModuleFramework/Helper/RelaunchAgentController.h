#pragma once

// At every launch: makes sure the relaunch watchdog is registered as the
// user's launch agent and running, off the main thread, and tells the user
// when relaunch protection is not active.

#include "Platform/ServiceManagement/ServiceManagement.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RelaunchAgentController {
public:
    struct LaunchctlRun {
        int status = -1;
        std::string output;
    };
    struct Environment {
        std::function<std::optional<std::string>()> bundleIdentifier;
        std::function<ServiceManagement::Status(const std::string& plistName)> status;
        // Nothing on success, else the error's description.
        std::function<std::optional<std::string>(const std::string& plistName)> registerService;
        std::function<void(const std::string& plistName)> unregisterService;
        std::function<LaunchctlRun(const std::vector<std::string>& arguments)> runLaunchctl;
        std::function<bool()> isAdHocSigned;
        std::function<void(double seconds)> sleep;
        std::function<double()> uptime;
        std::function<void(const std::string&)> log;
        std::function<std::string(const std::string& key)> localized;
        // Runs work off the main thread; and back on it.
        std::function<void(std::function<void()>)> inBackground;
        std::function<void(std::function<void()>)> onMain;
        unsigned uid = 0;

        // `launchctlSeconds`: how long one launchctl run may take.
        static Environment live(double launchctlSeconds = 10.0);
    };

    static constexpr double runningWait = 3.0;
    static constexpr double runningPoll = 0.3;
    RelaunchAgentController(std::function<void(const std::string&)> onUnavailable, Environment env = Environment::live())
        : onUnavailable(std::move(onUnavailable)), env_(std::move(env)) {}

    void register_();
    // After a launch whose registration got the watchdog running: when it
    // no longer runs (killed, or stood down), logs it and registers it again
    // as the launch does. Off the main thread; while a registration or check
    // is under way, nothing more is started. A re-registration that fails
    // gives its notice and ends these checks for the run.
    void ensureRunning();

    // Whether `launchctl print` output shows a running instance: a line that
    // starts, after optional white space, with "pid = " and a digit.
    static bool showsPid(const std::string& printOutput);

    std::function<void(const std::string&)> onUnavailable;

private:
    // True when the watchdog runs at the end.
    bool registerAgent(const std::string& label);
    bool registerAndConfirm(const std::string& plist, const std::string& label);
    void kickstartAgent(const std::string& label);
    bool isAgentRunning(const std::string& label, double seconds);
    void reportUnavailable(const std::string& text);
    std::string target(const std::string& label) const;

    Environment env_;
    // Shared by the copies that run in the background.
    struct Progress {
        std::atomic<bool> busy{false};
        std::atomic<bool> protecting{false};  // the watchdog ran after a registration
    };
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};
