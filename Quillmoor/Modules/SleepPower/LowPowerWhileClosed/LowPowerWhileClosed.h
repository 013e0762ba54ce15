#pragma once

// Low Power While Closed: macOS Low Power Mode turned on by the helper daemon
// while Quillmoor keeps the Mac awake with the lid closed on battery (or, with
// "always", on the charger too), and the user's setting handed back after.
// Its runtime (LowPowerWhileClosedRuntime.h) owns the controller and feeds
// it fresh conditions; the pure policy decides, the controller carries out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosedSettings.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "QuillmoorCore/PrivilegedHelper.h"

class InlineSentence;

struct LowPowerWhileClosedConditions {
    bool moduleOn = false;
    bool armed = false;
    bool lidClosed = false;
    bool onBattery = false;
    bool always = false;

    bool operator==(const LowPowerWhileClosedConditions&) const = default;
    bool closedSession() const { return moduleOn && armed && lidClosed; }
    // The closed session holds where the engagement applies.
    bool wantsEngagement() const { return closedSession() && (onBattery || always); }
};

struct LowPowerWhileClosedPolicy {
    enum class Phase { idle, engaging, engaged, restoring, userHadItOn, heldOff };
    enum class Action { nothing, engage, restore };

    Phase phase = Phase::idle;
    bool owesRestore = false;
    bool engagingAlways = false;
    bool engagedAlways = false;
    bool adapterRefused = false;
    bool bothWereOn = false;

    bool operator==(const LowPowerWhileClosedPolicy&) const = default;

    Action step(const LowPowerWhileClosedConditions& conditions, bool lowPowerOn, bool helperReady);

private:
    Action stepIdle(const LowPowerWhileClosedConditions& conditions, bool lowPowerOn, bool helperReady);
};

const char* caseName(LowPowerWhileClosedPolicy::Phase phase);
const char* caseName(BatteryLowPowerRequest request);

// What the controller needs of the helper (LowPowerWhileClosedHelper is the live one).
class BatteryLowPowerDriving {
public:
    virtual ~BatteryLowPowerDriving() = default;
    virtual HelperRegistrationStatus require(const std::string& user) = 0;
    virtual void release(const std::string& user) = 0;
    virtual bool isUser(const std::string& user) const = 0;
    virtual HelperRegistrationStatus registrationStatus() const = 0;
    virtual void holdConnection(const std::string& owner, const std::string& reason) = 0;
    virtual void releaseConnection(const std::string& owner) = 0;
    // `batteryLowPowerMode:reply:`; `reply` runs exactly once on the main
    // queue with the raw answer, or nothing (no connection, error, time-out).
    virtual void batteryLowPowerMode(std::int64_t request, double timeout, std::function<void(std::optional<std::int64_t>)> reply) = 0;
    // `restoreSessionSettingsWithReply:` on a fresh connection, waiting at most `timeout`.
    virtual std::optional<std::int64_t> restoreSessionSettingsAndWait(double timeout) = 0;
};

// Low Power Mode of the profile the Mac runs on now, as the simulated Mac's
// power settings show it.
bool lowPowerModeIsOn();

class LowPowerWhileClosedController : public std::enable_shared_from_this<LowPowerWhileClosedController> {
public:
    static constexpr const char* moduleID = "lowPowerWhileClosed";
    static inline const Preferences::Key<bool>& enabledKey = LowPowerWhileClosedSettings::enabledKey;
    // Also on while plugged in ("or plugged in" in the sentence).
    static inline const Preferences::Key<bool> alwaysKey{"lowPowerWhileClosedAlways", false};
    static constexpr const char* owesRestoreKey = LowPowerWhileClosedSettings::owesRestoreKey;
    static constexpr const char* connectionReason = "low power while closed armed";
    static constexpr double callTimeout = 10.0;
    static constexpr double quitTimeout = 1.5;

    // Replies reach the controller only while it lives in a shared_ptr.
    static std::shared_ptr<LowPowerWhileClosedController> make(std::shared_ptr<BatteryLowPowerDriving> driver,
                                                               std::shared_ptr<Preferences::Defaults> defaults,
                                                               std::function<bool()> lowPowerAlreadyOn);

    std::function<void()> onSettingChanged;
    std::function<void(const std::string&)> log;

    void start(const LowPowerWhileClosedConditions& conditions);
    void update(const LowPowerWhileClosedConditions& conditions);
    // The synchronous last hand-back at quit, only while a restore is owed;
    // whether one was owed (and so asked for).
    bool restoreOnQuit();

    // Nothing to hand back and nothing under way.
    bool isQuiet() const { return !policy.owesRestore && policy.phase == LowPowerWhileClosedPolicy::Phase::idle; }
    // Quiet, and the module off as last applied.
    bool isUninvolved() const { return isQuiet() && !conditions.moduleOn; }
    // The conditions the last start or update applied.
    const LowPowerWhileClosedConditions& appliedConditions() const { return conditions; }

private:
    LowPowerWhileClosedPolicy policy;
    LowPowerWhileClosedConditions conditions;
    std::shared_ptr<BatteryLowPowerDriving> driver;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::function<bool()> lowPowerAlreadyOn;
    bool holdsConnection = false;

    LowPowerWhileClosedController(std::shared_ptr<BatteryLowPowerDriving> driver, std::shared_ptr<Preferences::Defaults> defaults,
                                  std::function<bool()> lowPowerAlreadyOn);
    bool helperReady() const;
    LowPowerWhileClosedPolicy::Action step();
    void apply(LowPowerWhileClosedPolicy::Action action);
    void send(BatteryLowPowerRequest request);
    void handleReply(std::optional<BatteryLowPowerResult> result, BatteryLowPowerRequest request);
    void syncConnectionHold();
    void releaseHelperIfIdle();
};

// The settings sentence: "on battery" or "on battery or plugged in".
std::shared_ptr<InlineSentence> lowPowerWhileClosedSentence(Preferences::Defaults& defaults);
