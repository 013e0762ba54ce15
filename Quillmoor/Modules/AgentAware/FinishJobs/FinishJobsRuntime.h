#pragma once

// The Finish Jobs module's runtime: it gives the shared app-jobs source its
// live environment, tells Finish Work when the module switches change, and
// keeps external drives from spinning down while handed-off apps work.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Quillmoor/Modules/AgentAware/FinishJobsSource.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// A disk-idle assertion held while it is wanted and an external drive is mounted.
class FinishJobsDriveAwake : public std::enable_shared_from_this<FinishJobsDriveAwake> {
public:
    struct Environment {
        std::function<bool()> externalDriveMounted;
        // Calls the handler on every mount and unmount while the handle lives.
        std::function<std::shared_ptr<void>(std::function<void()>)> watchDrives;
        std::function<std::optional<std::uint32_t>()> hold;  // none when the system refused
        std::function<void(std::uint32_t)> release;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();

    explicit FinishJobsDriveAwake(Environment environment) : environment(std::move(environment)) {}

    void setWanted(bool wanted);
    void apply();

    Environment environment;
    bool wanted = false;
    std::shared_ptr<void> token;
    std::optional<std::uint32_t> assertion;

    static constexpr const char* assertionName = "Quillmoor Finish Jobs: drive awake";
};

class FinishJobsRuntime final : public ModuleRuntime, public std::enable_shared_from_this<FinishJobsRuntime> {
public:
    struct Environment {
        bool isReleased = false;  // the catalog has "finishJobs"
        std::shared_ptr<FinishJobsSource> source;
        FinishJobsSource::Environment sourceEnvironment;
        FinishJobsDriveAwake::Environment driveAwake;
        // Calls the handler after every preference change while the handle lives.
        std::function<std::shared_ptr<void>(std::function<void()>)> observeSwitch;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<FinishJobsRuntime> make(Environment environment);

    void start(bool lidClosed) override;
    void appWillQuit() override;
    void switchesChanged();
    void appsRunningChanged(bool running);

    Environment environment;
    std::shared_ptr<void> switchToken;
    bool wasOn = false;
    std::shared_ptr<FinishJobsDriveAwake> driveAwake;

private:
    explicit FinishJobsRuntime(Environment environment);
    void notifySwitches();
};
