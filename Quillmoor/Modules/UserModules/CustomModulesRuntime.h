#pragma once

// The one module runtime of all user modules: keeps an engine per module
// that is switched on and loadable, rebuilds the table whenever the registry
// announces a change, and hands every hub event and every relevant system
// change (settings, app launches and quits, displays) on to the engines.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/UserModules/CustomModuleEngine.h"
#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"

class CustomModulesRuntime final : public ModuleRuntime, public std::enable_shared_from_this<CustomModulesRuntime> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        CustomModuleWorld world;
        std::function<CustomModuleMachine(std::weak_ptr<ModuleHost>)> machine;
        // Starts the registry (the kit, the first scan, the folder watcher).
        std::function<void(CustomModuleRegistry&)> startRegistry;
        // Calls back on the main thread at every application launch or quit
        // and every display change, while the returned token lives.
        std::function<std::shared_ptr<void>(std::function<void()> changed)> observeSystem;
        // The root power domain's lid state, read directly; none when unreadable.
        std::function<std::optional<bool>(ModuleHost&)> lidClosedNow;
    };
    static Environment liveEnvironment();
    static CustomModuleWorld liveWorld();

    static std::shared_ptr<CustomModulesRuntime> make(std::weak_ptr<ModuleHost> host, CustomModuleRegistry& registry,
                                                      std::optional<Environment> environment = std::nullopt);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void thermalChanged(ThermalPressure) override;
    void sessionStarted(ArmSessionMode) override;
    void closedSessionStarted() override;
    void closedSessionEnded(const SessionEndReason&) override;
    void sessionEnded(const SessionEndReason&) override;
    void appWillQuit() override;

    void rebuildEngines();
    void forEachEngine(const std::function<void(CustomModuleEngine&)>& operation);
    std::map<std::string, CustomModuleManifest> runnableModules() const;

    const std::map<std::string, std::shared_ptr<CustomModuleEngine>>& engines() const { return engines_; }

private:
    CustomModulesRuntime(std::weak_ptr<ModuleHost> host, CustomModuleRegistry& registry, Environment environment);
    std::shared_ptr<CustomModuleEngine> makeEngine(const std::string& slug, const CustomModuleManifest& manifest);
    void drop(CustomModuleEngine& engine);

    std::weak_ptr<ModuleHost> host_;
    CustomModuleRegistry& registry_;
    Environment env_;
    std::map<std::string, std::shared_ptr<CustomModuleEngine>> engines_;
    bool started_ = false;
    bool lidClosedAtStart_ = false;
    CustomModuleRegistry::ChangeObservation registryObserver_;
    std::optional<Preferences::Observation> defaultsObserver_;
    std::shared_ptr<void> systemObserver_;
};
