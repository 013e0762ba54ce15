#pragma once

// Bluetooth Off While Closed: Bluetooth goes off when the Mac sleeps with
// the lid closed, and comes back when the lid opens, when the Mac wakes with
// the lid open or with an external display, when a session starts, when the
// module is switched off, at quit, and at the next launch after a run that
// died first. A Bluetooth the user had off stays off, one the user turned on
// while closed stays on, and nothing changes while Quillmoor keeps the Mac
// awake or a display is in use. The policy decides; the runtime records the
// journal entry before it touches Bluetooth and carries the decision out.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothPower.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

class ModuleHost;

inline constexpr const char* bluetoothOffModuleID = "bluetoothOffWhileClosed";

struct BluetoothOffPolicy {
    struct Phase {
        enum class Kind { off, idle, turningOff, turningOn };
        Kind kind = Kind::idle;
        // With `off`: Bluetooth was seen off (or assumed off after a restart).
        bool seenOff = false;
        bool operator==(const Phase&) const = default;
        static Phase off(bool seenOff) { return {Kind::off, seenOff}; }
        static Phase idle() { return {Kind::idle, false}; }
        static Phase turningOff() { return {Kind::turningOff, false}; }
        static Phase turningOn() { return {Kind::turningOn, false}; }
    };
    enum class Action { settle, recordAndTurnOff, turnOn, dropAndSettle };

    struct World {
        bool lidClosed = false;
        bool armed = false;
        bool externalDisplay = false;
        bool sessionActive = false;
    };
    struct Conditions {
        bool moduleOn = false;
        bool accessGranted = false;
        bool powerCallsAvailable = false;
    };
    // Turn off, or the reason Bluetooth is left alone.
    using Decision = std::variant<std::monostate, std::string>;

    Phase phase;
    bool restoreAfterOff = false;
    bool operator==(const BluetoothOffPolicy&) const = default;

    // The will-sleep rules, first that applies wins; monostate: turn off.
    Decision decision(const World& world, const Conditions& conditions) const;
    Action offAnswered(bool wasOn, std::optional<bool> nowOn);
};

struct BluetoothOffJournalEntry {
    Time::Date since;
    bool operator==(const BluetoothOffJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const BluetoothOffJournalEntry& entry);
void from_json(const nlohmann::json& j, BluetoothOffJournalEntry& entry);

class BluetoothOffWhileClosedRuntime final : public ModuleRuntime, public std::enable_shared_from_this<BluetoothOffWhileClosedRuntime> {
public:
    static inline const Preferences::Key<bool> enabledKey{"bluetoothOffWhileClosedEnabled", false};

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::shared_ptr<RestoreJournal> journal;
        std::shared_ptr<BluetoothPowerSwitching> power;
        std::function<bool()> isReleased;
        std::function<bool()> accessGranted;
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<BluetoothOffWhileClosedRuntime>)> observe;
        std::function<Time::Date()> now;
        std::function<void(const std::string&)> log;
        // The display check at a full wake; live: an external display is online.
        std::function<bool()> externalDisplayConnected;
        // The lid as the host's lid observer reads it; none when unreadable or absent.
        std::function<std::optional<bool>()> lidClosed;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);

    static std::shared_ptr<BluetoothOffWhileClosedRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void sessionStarted(ArmSessionMode) override;
    void appWillQuit() override;

    void switchChanged();
    void turnBackOn(const std::string& reason);

    std::weak_ptr<ModuleHost> host;
    Environment env;
    BluetoothOffPolicy policy;
    bool started = false;
    bool lastSwitch = false;
    std::vector<std::shared_ptr<void>> observers;
    RestoreJournal::Completion replaySettled;

private:
    BluetoothOffWhileClosedRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool moduleOn() const;
    void perform(BluetoothOffPolicy::Action action);
    void settleReplay();
    void offAnswered(bool wasOn, std::optional<bool> nowOn);
    void onAnswered(std::optional<bool> nowOn);
    void readAnswered(std::optional<bool> on);
};
