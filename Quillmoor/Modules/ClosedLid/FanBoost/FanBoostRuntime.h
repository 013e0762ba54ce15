/*
 * Declares the object that turns lid, sleep, power, thermal and session callbacks into fan writes
 * sent over a helper lease. A Snapshot holds the three inputs the policy's evaluate takes, and the
 * FanBoostAction that comes out goes to dispatch, with separate paths for raising and for handing
 * back. Replies arrive through callbacks, so the state between a request and its answer lives in
 * the members here and in the policy. Preferences, journal, helper, clock, timer and log all come
 * in through Environment, which lets the class run against substitutes.
 */
#pragma once

// Fan Boost's runtime: feeds the policy a snapshot of the session, carries
// its actions out through the helper, keeps the journal entry in step with
// the fans, checks unconfirmed hand-backs by reading the fan modes back and
// replays a hand-back left by an unfinished run. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostHelper.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostPolicy.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

class ModuleHost;

class FanBoostRuntime final : public ModuleRuntime, public std::enable_shared_from_this<FanBoostRuntime> {
public:
    static inline const Preferences::Key<bool> enabledKey{"fanBoostEnabled", false};

    // The std::function members need a target before the runtime calls them: calling an empty one
    // throws std::bad_function_call.
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::shared_ptr<RestoreJournal> journal;
        std::shared_ptr<FanBoostHelperDriving> driver;
        std::function<bool()> isReleased;
        std::function<bool()> lowPowerMode;
        std::function<bool()> thermalNominal;
        // Registers the runtime's observers; the handles keep them alive.
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<FanBoostRuntime>)> observe;
        std::function<Time::Date()> now;
        std::function<void(double seconds, std::function<void()> work)> after;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();

    // The constructor is private, and weak_from_this() stays empty until a shared_ptr owns the
    // object. Work that needs a weak pointer to the runtime, such as observe, therefore has to
    // wait until construction is over.
    static std::shared_ptr<FanBoostRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void thermalChanged(ThermalPressure) override;
    void sessionStarted(ArmSessionMode) override;
    void sessionPaused(ArmSessionMode) override;
    void sessionResumed(ArmSessionMode) override;
    void closedSessionStarted() override;
    void closedSessionEnded(const SessionEndReason&) override;
    void sessionEnded(const SessionEndReason&) override;
    void appWillQuit() override;
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override;

    // Every defaults change.
    void settingsChanged();
    void update();

private:
    // Does not keep the host alive, so it has to be locked for each use and may come back null.
    std::weak_ptr<ModuleHost> host;
    Environment env;
    FanBoostPolicy policy;
    std::shared_ptr<FanBoostLeasing> lease;
    bool inClosedSession = false;
    bool started = false;
    bool lastSwitch = false;
    std::vector<std::shared_ptr<void>> observers;
    RestoreJournal::Completion replaySettled;
    bool asleep = false;
    int raiseGeneration = 0;
    int handBackCheck = 0;
    bool holdsConnection = false;
    bool retriedAtHelperBack = false;
    bool awaitingHelperStart = false;

    FanBoostRuntime(std::weak_ptr<ModuleHost> host, Environment environment);

    // The defaults ask for nothing. Given false, 100 and false, evaluate leaves an idle policy
    // idle but still hands back a raised one.
    struct Snapshot {
        bool wants = false;
        int percent = 100;
        bool helperReady = false;
    };
    Snapshot snapshot() const;
    bool moduleOn() const;
    bool armed() const;
    void log(const std::string& line) const;
    void dispatch(FanBoostAction action);
    void raise();
    // The replies match the requests by index; a write left unsent after a missing reply has an
    // empty one.
    void raiseWritesFinished(std::vector<FanBoostWrite> requests, std::vector<FanBoostReply> replies, std::shared_ptr<FanBoostLeasing> used);
    void raiseReplied(std::vector<FanBoostReply> replies, int appliedPercent);
    void handBack();
    void handBackReplied(std::vector<FanBoostReply> replies, std::shared_ptr<FanBoostLeasing> used);
    std::shared_ptr<FanBoostLeasing> currentLease();
    void leaseDropped(const std::shared_ptr<FanBoostLeasing>& dropped);
    void checkFanModes();
    void logReadings(const std::string& label);
    void retryAtHelperBack();
    void settle();
    void syncConnection();
    void removeEntryIfNothingOwed();
};
