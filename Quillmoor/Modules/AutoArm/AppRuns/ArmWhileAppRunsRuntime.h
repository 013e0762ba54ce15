#pragma once
// Arm While an App Runs' runtime: follows the workspace's launches and
// quits of the chosen apps and reports "a chosen app runs" through its
// self-arm link, with the first running app of the list as the item. The
// self-arm controller decides whether the Mac arms. Main thread only.

#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"
#include "Quillmoor/Modules/AutoArm/ChosenListTrigger.h"

#include <functional>
#include <memory>
#include <optional>

class ArmWhileAppRunsRuntime final : public ChosenListTrigger<ArmWhileAppRunsRuntime, ArmWhileAppRunsChoice> {
public:
    using ProcessHandler = std::function<void(const std::optional<std::string>& bundleID, std::int32_t pid)>;
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<std::vector<ArmWhileAppRunsProcess>()> running;
        // Observes launches and quits until the returned closure is called.
        std::function<std::function<void()>(ProcessHandler launched, ProcessHandler terminated)> observe;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();
    static constexpr const char* owner = "armWhileAppRuns";

    static std::shared_ptr<ArmWhileAppRunsRuntime> make(std::weak_ptr<ModuleHost> host,
                                                        std::optional<Environment> environment = std::nullopt);

    void appWillQuit() override { stop(); }

    void evaluate(bool rescan);
    void stop();
    void processLaunched(const std::optional<std::string>& bundleID, std::int32_t pid);
    void processTerminated(const std::optional<std::string>& bundleID, std::int32_t pid);
    void updateLink(const std::vector<ArmWhileAppRunsChoice>& choices);

    Environment env;
    ArmWhileAppRunsTracker tracker;
    std::function<void()> stopObserving;

private:
    friend ChosenListTrigger;
    ArmWhileAppRunsRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool moduleOn() const;
};
