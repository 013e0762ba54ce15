#pragma once

// Arm on a Wi-Fi Network's runtime: reads the switch, the chosen network,
// Location Services and the current network, feeds them to the policy and
// reports the result on its self-arm link. It re-reads on Wi-Fi events,
// every 30 seconds while configured, on preference changes and on the hub's
// events; it bridges a Wi-Fi drop of under a minute and lets the condition
// go before a system sleep unless its session depends on it.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiPolicy.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ArmOnWiFiRuntime final : public ModuleRuntime, public std::enable_shared_from_this<ArmOnWiFiRuntime> {
public:
    using Cancel = std::function<void()>;

    static inline const Preferences::Key<bool> enabledKey{"armOnWifiEnabled", false};
    // The name exactly as the network names itself. Only stored text counts,
    // and nothing is chosen until the user picks one.
    static inline const Preferences::Key<std::string> networkKey{"armOnWifiNetwork", ""};

    struct Environment {
        std::function<std::optional<std::string>()> currentNetwork;
        std::function<bool()> locationGranted;
        // Starts a watcher with the callback; returns its stop.
        std::function<Cancel(std::function<void()>)> watch;
        // Seconds of a monotonic clock that counts sleep.
        std::function<double()> now;
        std::function<Cancel(bool repeats, double interval, std::function<void()>)> schedule;
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();

    static std::shared_ptr<ArmOnWiFiRuntime> make(std::weak_ptr<ModuleHost> host, std::optional<Environment> env = std::nullopt);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void sessionStarted(ArmSessionMode mode) override;
    void sessionEnded(const SessionEndReason& reason) override;
    void appWillQuit() override;

private:
    struct Settings {
        bool on = false;
        std::optional<std::string> network;
        bool operator==(const Settings&) const = default;
    };

    std::weak_ptr<ModuleHost> host;
    Environment env;
    SelfArmLink link;
    ArmOnWiFiPolicy policy;
    bool started = false;
    Cancel stopWatching;
    Cancel cancelPoll;
    Cancel cancelGrace;
    std::optional<double> scheduledGrace;
    std::optional<ArmOnWiFiPolicy::Idle> loggedIdle;
    bool hasLogged = false;
    bool mayBePaused = false;
    bool sawActiveSession = false;
    bool asleep = false;
    Preferences::Observation defaultsObserver;
    ModuleAvailabilityObservation availabilityObserver;
    std::optional<Settings> settings;

    ArmOnWiFiRuntime(std::weak_ptr<ModuleHost> host, Environment env);
    void evaluate();
    void settingsChanged();
    Settings currentSettings() const;
    std::optional<std::string> chosen() const;
    bool configured() const;
    bool isMember() const;
    void syncWatching();
    void logIdle(bool wasInGrace);
    void syncGrace();
};

// The stored network text, whatever it holds; nothing when none is stored or
// the value is no text.
std::optional<std::string> armOnWiFiStoredNetwork(const Preferences::Defaults& defaults);
// The chosen network when its trimmed text is not empty, untrimmed.
std::optional<std::string> armOnWiFiChosenNetwork(const Preferences::Defaults& defaults);
