#pragma once
// Home Server keeps a Mac that serves armed all the time. It never arms by
// itself: at every moment when arming is safe again (launch, lid opened, a
// full wake, plugged in, cooled down, turned on, a session's end other than
// sleep) it reports its condition afresh through its self-arm link, and the
// self-arm controller arms unless its safety rules say no.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct HomeServerPolicy {
    std::optional<bool> lastOnBattery;
    bool operator==(const HomeServerPolicy&) const = default;
};

class HomeServerRuntime final : public ModuleRuntime, public std::enable_shared_from_this<HomeServerRuntime> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<void(const std::string&)> log;
        // Runs the closure in a later turn of the main queue.
        std::function<void(std::function<void()>)> later;
        // The providing power source is the battery (unreadable: not).
        std::function<bool()> onBattery;
    };
    static Environment liveEnvironment();
    static constexpr const char* owner = "homeServer";
    static inline const Preferences::Key<bool> enabledKey{"homeServerEnabled", false};

    static std::shared_ptr<HomeServerRuntime> make(std::weak_ptr<ModuleHost> host,
                                                   std::optional<Environment> environment = std::nullopt);

    // The switch in the standard preferences is on and the catalog holds the module.
    static bool isModuleOn();

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void thermalChanged(ThermalPressure pressure) override;
    void sessionEnded(const SessionEndReason& reason) override;
    void appWillQuit() override;

    void rearm(const std::string& reason);
    void settingsChanged();

    std::weak_ptr<ModuleHost> host;
    Environment env;
    SelfArmLink link;
    HomeServerPolicy policy;
    bool started = false;
    bool wasModuleOn = false;
    std::optional<Preferences::Observation> defaultsObserver;

private:
    HomeServerRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool moduleOn() const;
};
