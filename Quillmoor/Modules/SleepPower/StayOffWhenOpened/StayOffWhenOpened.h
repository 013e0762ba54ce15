/*
 * Splits the work between a plain policy and a runtime around it. The policy takes a snapshot of
 * the switches and returns at most one boot preference request; the runtime builds the snapshot,
 * sends the request through the driver and brings the reply back to the policy, which may answer
 * with a follow-up request. Preferences, the journal, the timer and the driver reach the runtime
 * through its Environment, so each can be replaced. A small record, kept as JSON, carries what is
 * owed from one launch to the next.
 */
#pragma once

// Stay Off When Opened: while the module is on, opening the lid (and, unless
// the lid-only form applies, connecting power) no longer starts a shut-down
// Mac. The boot preference is changed by the helper daemon; the module's
// record of the change is in the restore journal before every request, and
// the runtime itself restores it when the module is off, with timed retries.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/Helper/ModuleHelper.h"
#include "QuillmoorCore/PrivilegedHelper.h"

class ModuleHost;

class RestoreJournal;

// Before the first reply it reads requested 1, confirmed false, applied empty. Once the helper has
// engaged the wide form it reads 1, true, 1, and a restore that failed leaves 1, false, 1, which
// still counts as owed.
struct StayOffWhenOpenedRecord {
    int requested = 1;  // 1 preventLidAndPower, 2 preventLidOnly
    bool confirmed = false;
    // Uses the numbers of requested. It tells which change a restore has to undo: with 1 here, the
    // request is restoreAppliedLidAndPower.
    std::optional<int> applied;
    bool operator==(const StayOffWhenOpenedRecord&) const = default;
};
void to_json(nlohmann::json& j, const StayOffWhenOpenedRecord& record);
void from_json(const nlohmann::json& j, StayOffWhenOpenedRecord& record);

struct StayOffWhenOpenedWorld {
    bool wanted = false;
    bool alwaysOn = false;
    bool lidOnlySetting = false;
    // Always On While Plugged In overrides the stored choice without changing it. With alwaysOn
    // true and lidOnlySetting false the request is preventLidOnly, so connecting power can still
    // start the Mac.
    bool lidOnly() const { return alwaysOn || lidOnlySetting; }
    // Picks the form only. It does not look at wanted, so the caller has to check that first.
    BootPreferenceRequest preventRequest() const {
        return lidOnly() ? BootPreferenceRequest::preventLidOnly : BootPreferenceRequest::preventLidAndPower;
    }
};

// Holds state and compares by value. helperReady comes in as a function, so its answer dates from
// the moment the policy calls it, not from when the snapshot was taken.
struct StayOffWhenOpenedPolicy {
    enum class PhaseKind { idle, sending, heldOff };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        std::optional<BootPreferenceRequest> request;  // sending: always; heldOff: none for a restore
        bool operator==(const Phase&) const = default;
    };
    Phase phase;
    std::optional<StayOffWhenOpenedRecord> record;
    bool operator==(const StayOffWhenOpenedPolicy&) const = default;

    std::optional<BootPreferenceRequest> decide(const StayOffWhenOpenedWorld& world, const std::function<bool()>& helperReady);
    std::optional<BootPreferenceRequest> handleReply(std::optional<HelperSettingResult> reply, const StayOffWhenOpenedWorld& world,
                                                     const std::function<bool()>& helperReady);

private:
    std::optional<BootPreferenceRequest> decideFromWish(const StayOffWhenOpenedWorld& world, const std::function<bool()>& helperReady);
};

const char* caseName(BootPreferenceRequest request);

class BootPreferenceDriving : public HelperUsersDriving {
public:
    // The reply is optional so that a call which brought no result can be told from every result
    // the helper can report.
    virtual void setBootPreference(BootPreferenceRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) = 0;
};

class StayOffWhenOpenedHelper final : public HelperUsersAccess<BootPreferenceDriving> {
public:
    explicit StayOffWhenOpenedHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr) : HelperUsersAccess(std::move(client)) {}
    void setBootPreference(BootPreferenceRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) override;
};

// The private constructor leaves make() as the way in. Shared ownership matters: until a
// shared_ptr owns the object, weak_from_this() gives an empty pointer.
class StayOffWhenOpenedRuntime final : public ModuleRuntime, public std::enable_shared_from_this<StayOffWhenOpenedRuntime> {
public:
    static constexpr const char* moduleID = "stayOffWhenOpened";
    static inline const Preferences::Key<bool> enabledKey{"stayOffWhenOpenedEnabled", false};
    static inline const Preferences::Key<bool> lidOnlyKey{"stayOffWhenOpenedLidOnly", false};

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<bool()> isSupportedOS;
        // The switch that keeps the Mac armed while plugged in is on (and
        // its module released): the lid-only setting is implied.
        std::function<bool()> isPluggedInHoldOn;
        std::shared_ptr<BootPreferenceDriving> driver;
        std::shared_ptr<RestoreJournal> journal;
        std::function<void(const std::string&)> log;
        std::function<void(double seconds, std::function<void()> action)> after;
        // Installs the preferences and became-active observers; the tokens keep them.
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<StayOffWhenOpenedRuntime>)> observe;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);
    static std::shared_ptr<StayOffWhenOpenedRuntime> make(Environment environment);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    // A full wake asks for an unsettled restore at once instead of waiting for the timer.
    void didWake(bool full) override;
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override;

    void switchesChanged();
    void appBecameActive();
    void evaluate();

private:
    Environment env;
    StayOffWhenOpenedPolicy policy;
    bool started = false;
    bool required = false;
    bool loggedRestoreWaiting = false;
    bool releaseChecked = false;
    // While empty it compares unequal to any reading, even one with every switch off.
    std::optional<std::vector<bool>> lastSwitches;
    int restoreRetries = 0;
    // after() returns nothing to cancel, so each retry carries the generation it was scheduled
    // with. If a wake overtakes the 15-second retry and schedules one for 30 seconds, the older
    // one still fires but asks nothing.
    int retryGeneration = 0;
    bool restoreRetryPending = false;
    // These tokens live as long as the runtime. The observers get only a weak pointer back, so
    // neither side keeps the other alive.
    std::vector<std::shared_ptr<void>> observers;

    explicit StayOffWhenOpenedRuntime(Environment environment);
    StayOffWhenOpenedWorld world() const;
    std::vector<bool> switches() const;
    bool helperReady() const;
    void send(std::optional<BootPreferenceRequest> request, const StayOffWhenOpenedWorld& world);
    // A failed write stops the request that depends on it: on a full disk the boot preference
    // stays as it was.
    bool writeRecord();
    std::optional<StayOffWhenOpenedRecord> storedRecord() const;
    void replyArrived(std::optional<HelperSettingResult> reply);
    void scheduleRestoreRetry();
    void retryFired(int generation);
    void liftRestoreHold();
    void noteRestoreWaiting(const StayOffWhenOpenedWorld& world);
    void releaseHelperIfUnneeded(const StayOffWhenOpenedWorld& world);
    void write(const std::string& line) const;
};
