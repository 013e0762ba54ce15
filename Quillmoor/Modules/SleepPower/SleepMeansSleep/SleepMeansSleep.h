/*
 * Splits the module into a policy that decides and a runtime that acts. The runtime hands the
 * policy a snapshot of the wish and the session; nextAction names at most one step, the runtime
 * sends it to the helper, and the reply goes back through handleReply, which may name a follow-up.
 * Two records outlive a run: the journal entry, which says that a restore is owed, and the written
 * preference, which says that this on period has been dealt with. All outside services come in
 * through Environment, so tests can put their own in place.
 */
#pragma once

// Sleep Means Sleep: while the module is on, battery Power Nap and battery
// wake for network access stay off; turned off, the user's own values come
// back. The change is made once per "on" period through the helper daemon
// (recorded in the restore journal first) and never while a session runs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/Helper/ModuleHelper.h"
#include "QuillmoorCore/PrivilegedHelper.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

class ModuleHost;
class RestoreJournal;

// Holds a time and no setting values. The helper's restore request carries none either, so the
// entry only marks that something has to be handed back.
struct SleepMeansSleepJournalEntry {
    Time::Date since;
    bool operator==(const SleepMeansSleepJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const SleepMeansSleepJournalEntry& entry);
void from_json(const nlohmann::json& j, SleepMeansSleepJournalEntry& entry);

struct SleepMeansSleepWorld {
    bool wanted = false;
    bool sessionRunning = false;
};

struct SleepMeansSleepPolicy {
    // nextAction moves the phase to engaging itself when it returns engage, so the caller has to
    // send the request and later pass its outcome to handleReply.
    enum class Phase { idle, engaging, restoring };
    enum class Action { none, engage, restore };
    // No reply at all leads to untilRetry; a reply of restored, failed or refused to an engage
    // leads to untilLaunch. The hold names one action, so a held engage doesn't block the restore
    // that follows when the module is turned off.
    enum class Hold { untilRetry, untilLaunch };
    struct HeldOff {
        Action action = Action::none;
        Hold hold = Hold::untilRetry;
        bool operator==(const HeldOff&) const = default;
    };

    Phase phase = Phase::idle;
    // Set as soon as an engage goes out, not when it succeeds, because a failed or silent helper
    // may still have changed something. The replies alreadyAtTarget and unsupported clear it.
    bool owesRestore = false;
    // True after engaged, but also after alreadyAtTarget and unsupported: the on period is settled
    // even though nothing was changed.
    bool written = false;
    std::optional<HeldOff> heldOff;
    std::optional<bool> lastWanted;
    bool operator==(const SleepMeansSleepPolicy&) const = default;

    Action nextAction(const SleepMeansSleepWorld& world, const std::function<bool()>& helperReady);
    // An empty reply means that the helper didn't answer. If the switch went off while an engage
    // was out, an engaged reply returns restore at once.
    Action handleReply(std::optional<HelperSettingResult> reply, const SleepMeansSleepWorld& world, const std::function<bool()>& helperReady);
    // The due action without changing anything; none when nothing is due.
    Action dueAction(bool wanted) const;
};


// What the runtime needs of the helper client (the shared client's driver is one).
class BatteryWakeSourcesDriving : public HelperUsersDriving {
public:
    // The reply may come much later than the call, and is empty when the helper gave no result.
    virtual void setBatteryWakeSources(HelperSettingRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) = 0;
};

class SleepMeansSleepHelper final : public HelperUsersAccess<BatteryWakeSourcesDriving> {
public:
    explicit SleepMeansSleepHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr) : HelperUsersAccess(std::move(client)) {}
    void setBatteryWakeSources(HelperSettingRequest request, std::function<void(std::optional<HelperSettingResult>)> reply) override;
};

class SleepMeansSleepRuntime final : public ModuleRuntime, public std::enable_shared_from_this<SleepMeansSleepRuntime> {
public:
    static constexpr const char* moduleID = "sleepMeansSleep";
    static inline const Preferences::Key<bool> enabledKey{"sleepMeansSleepEnabled", false};
    // Kept in the preferences so that a launch with the switch still on sends no second engage.
    static inline const Preferences::Key<bool> writtenKey{"sleepMeansSleepWritten", false};

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::shared_ptr<RestoreJournal> journal;
        std::shared_ptr<BatteryWakeSourcesDriving> driver;
        std::function<bool()> isReleased;
        // Installs the preferences and became-active observers; the tokens keep them.
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<SleepMeansSleepRuntime>)> observe;
        std::function<Time::Date()> now;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();
    static std::shared_ptr<SleepMeansSleepRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    // Only a full wake lifts the hold left by a silent helper and tries again; a partial wake
    // sends nothing.
    void didWake(bool full) override;
    // A change that was due during the session goes out from here.
    void sessionEnded(const SessionEndReason&) override { evaluate(); }
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override { return needsHelper(); }

    void defaultsChanged();
    void appBecameActive();
    void restoreFromJournal(const SleepMeansSleepJournalEntry& entry, std::function<void(bool settled)> completion);
    void evaluate();
    bool needsHelper() const;

    std::weak_ptr<ModuleHost> host;
    Environment env;
    SleepMeansSleepPolicy policy;
    bool started = false;
    bool lastSwitch = false;
    std::vector<std::shared_ptr<void>> observers;
    std::function<void(bool)> replaySettled;

private:
    SleepMeansSleepRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool switchOn() const;
    bool wanted() const;
    SleepMeansSleepWorld world() const;
    bool helperReady() const;
    void apply(SleepMeansSleepPolicy::Action action);
    void replyArrived(std::optional<HelperSettingResult> reply);
    void syncWrittenFlag();
    void settleReplay();
    void releaseHelperIfUnneeded();
    void liftRetryHold();
    void write(const std::string& line) const;
};
