#include "Quillmoor/ModuleFramework/Helper/RelaunchAgentController.h"

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Process.h"
#include "Platform/Time/Clock.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <unistd.h>

bool RelaunchAgentController::showsPid(const std::string& printOutput) {
    // One pass over the lines: a regular expression engine that backtracks
    // recurses once per character of a long run of blanks.
    std::string_view rest = printOutput;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto first = line.find_first_not_of(" \t\r\f\v");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        constexpr std::string_view key = "pid = ";
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] >= '0' && line[key.size()] <= '9')
            return true;
    }
    return false;
}

std::string RelaunchAgentController::target(const std::string& label) const {
    return "gui/" + std::to_string(env_.uid) + "/" + label;
}

void RelaunchAgentController::register_() {
    auto identifier = env_.bundleIdentifier();
    if (!identifier) {
        env_.log("relaunch agent: no bundle identifier (unbundled run); skipping");
        return;
    }
    const std::string label = *identifier + ".agent";
    // The background work owns a copy of the controller: the launch's object
    // may be gone (the delegate with it) before the registration ends.
    auto worker = std::make_shared<RelaunchAgentController>(*this);
    progress_->busy = true;
    env_.inBackground([worker, label] {
        worker->progress_->protecting = worker->registerAgent(label);
        worker->progress_->busy = false;
    });
}

void RelaunchAgentController::ensureRunning() {
    if (!progress_->protecting || progress_->busy.exchange(true)) return;
    auto identifier = env_.bundleIdentifier();
    if (!identifier) {
        progress_->busy = false;
        return;
    }
    const std::string label = *identifier + ".agent";
    auto worker = std::make_shared<RelaunchAgentController>(*this);
    env_.inBackground([worker, label] {
        if (!worker->isAgentRunning(label, 0)) {
            worker->env_.log("relaunch agent: watchdog is no longer running; registering it again");
            worker->progress_->protecting = worker->registerAgent(label);
        }
        worker->progress_->busy = false;
    });
}

bool RelaunchAgentController::registerAgent(const std::string& label) {
    using ServiceManagement::Status;
    const std::string plist = label + ".plist";
    const bool adHoc = env_.isAdHocSigned();
    const Status status = env_.status(plist);
    if (adHoc) {
        if (status == Status::enabled) env_.unregisterService(plist);
        env_.log("relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without relaunch protection");
        return false;
    }
    switch (status) {
        case Status::notRegistered:
        case Status::notFound:
            if (registerAndConfirm(plist, label)) return true;
            env_.log("relaunch agent: running without relaunch protection");
            reportUnavailable("The background relaunch agent could not be registered.");
            return false;
        case Status::enabled:
            kickstartAgent(label);
            if (isAgentRunning(label, runningWait)) {
                env_.log("relaunch agent: watchdog running");
                return true;
            }
            env_.log("relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle");
            env_.unregisterService(plist);
            env_.sleep(1.0);
            if (registerAndConfirm(plist, label)) return true;
            env_.unregisterService(plist);
            env_.sleep(2.0);
            if (registerAndConfirm(plist, label)) return true;
            env_.log("relaunch agent: re-registration did not yield a running watchdog; running without relaunch protection");
            reportUnavailable("The background relaunch agent could not start.");
            return false;
        case Status::requiresApproval:
            env_.log("relaunch agent: awaiting approval in System Settings > Login Items; running without relaunch protection");
            reportUnavailable("Allow Quillmoor in System Settings > General > Login Items to enable forced-crash recovery.");
            return false;
    }
    env_.log("relaunch agent: unexpected status " + std::to_string(static_cast<int>(status)) + "; running without relaunch protection");
    reportUnavailable("macOS reported an unknown crash-recovery status.");
    return false;
}

bool RelaunchAgentController::registerAndConfirm(const std::string& plist, const std::string& label) {
    if (auto error = env_.registerService(plist)) {
        env_.log("relaunch agent: registration failed: " + *error);
        return false;
    }
    if (isAgentRunning(label, runningWait)) {
        env_.log("relaunch agent: registered, watchdog running (" + label + ")");
        return true;
    }
    env_.log("relaunch agent: registered (" + label + ") but watchdog did not spawn");
    return false;
}

void RelaunchAgentController::kickstartAgent(const std::string& label) {
    const auto run = env_.runLaunchctl({"kickstart", target(label)});
    if (run.status != 0) env_.log("relaunch agent: kickstart exited " + std::to_string(run.status));
}

bool RelaunchAgentController::isAgentRunning(const std::string& label, double seconds) {
    const double limit = env_.uptime() + seconds;
    for (;;) {
        if (showsPid(env_.runLaunchctl({"print", target(label)}).output)) return true;
        if (env_.uptime() >= limit) return false;
        env_.sleep(runningPoll);
    }
}

void RelaunchAgentController::reportUnavailable(const std::string& text) {
    const std::string message = env_.localized(text);
    auto handler = onUnavailable;
    env_.onMain([handler, message] {
        if (handler) handler(message);
    });
}

RelaunchAgentController::Environment RelaunchAgentController::Environment::live(double launchctlSeconds) {
    Environment env;
    env.bundleIdentifier = []() -> std::optional<std::string> {
        if (!ServiceManagement::mainBundlePath()) return std::nullopt;
        return std::string(QUILLMOOR_BUNDLE_ID);
    };
    env.status = [](const std::string& plist) { return ServiceManagement::SMAppService::agent(plist).status(); };
    env.registerService = [](const std::string& plist) -> std::optional<std::string> {
        auto error = ServiceManagement::SMAppService::agent(plist).registerService();
        if (!error) return std::nullopt;
        return error->localizedDescription;
    };
    env.unregisterService = [](const std::string& plist) {
        // The steps after it read the status again, so a failure is only worth its line.
        if (const auto error = ServiceManagement::SMAppService::agent(plist).unregister())
            DiagnosticLog::log("relaunch agent: unregistering failed: " + error->localizedDescription);
    };
    env.runLaunchctl = [launchctlSeconds](const std::vector<std::string>& arguments) {
        // A launchctl that hangs must not hold the worker forever: it is
        // ended at the deadline and counts as a tool that could not run.
        Foundation::ToolRunOptions options;
        options.timeout = launchctlSeconds;
        // The agent it starts runs with the application's environment.
        options.inheritsEnvironment = true;
        const auto tool = Foundation::runTool(Tools::launchctlPath, arguments, options);
        LaunchctlRun run;
        if (tool.launchError || tool.timedOut) return run;
        run.status = tool.exitStatus.value_or(-1);
        run.output = TextRepair::isValidUTF8(tool.output) ? tool.output : std::string();
        return run;
    };
    env.isAdHocSigned = [] {
        auto own = CodeSigning::ownRecord();
        return own && own->teamID.empty();
    };
    env.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    env.uptime = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    env.log = [](const std::string& line) { DiagnosticLog::log(line); };
    env.localized = [](const std::string& key) { return ::localized(key); };
    env.inBackground = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    env.onMain = [](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); };
    env.uid = ::getuid();
    return env;
}
