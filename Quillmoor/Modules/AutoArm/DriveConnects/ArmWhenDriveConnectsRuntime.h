#pragma once
// Arm When a Drive Connects' runtime: follows the drive watcher's edges,
// reports "a chosen drive is connected" through its self-arm link, and
// protects the chosen drives from Eject on Sleep while the module is on.
// Whether the Mac arms is the self-arm controller's decision. Main thread only.

#include "Quillmoor/Modules/AutoArm/ChosenListTrigger.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"

#include <functional>
#include <memory>
#include <optional>

class ArmWhenDriveConnectsRuntime final : public ChosenListTrigger<ArmWhenDriveConnectsRuntime, ArmWhenDriveConnectsChoice> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<void(const std::string&)> log;
        std::shared_ptr<DriveWatcher> watcher;
    };
    static Environment liveEnvironment();
    static constexpr const char* owner = "armWhenDriveConnects";

    // No environment: the live one.
    static std::shared_ptr<ArmWhenDriveConnectsRuntime> make(std::weak_ptr<ModuleHost> host,
                                                             std::optional<Environment> environment = std::nullopt);

    void appWillQuit() override;

    void evaluate(bool rescan);
    void publish(const std::vector<ArmWhenDriveConnectsChoice>& choices);
    void handleEdge(const DriveWatcher::Edge& edge);

    Environment env;
    ArmWhenDriveConnectsTracker tracker;
    std::shared_ptr<DriveWatcherSubscription> subscription;
    std::set<std::string> protectedIDs;

private:
    friend ChosenListTrigger;
    ArmWhenDriveConnectsRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool switchOn() const;
    bool moduleOn() const;
};
