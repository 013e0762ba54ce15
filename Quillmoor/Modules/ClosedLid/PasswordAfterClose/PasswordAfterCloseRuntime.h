#pragma once

// Password After Close's runtime: at a lid close it writes the journal
// entry, has the helper turn Touch ID for unlock off for the whole Mac and
// asks for the screen lock when nothing else locks at once; while a
// hand-back is owed it watches the screen lock and hands the setting back
// after the next unlock, retrying on a schedule; it turns Touch ID off late
// when the helper was away at the close and returns while the close still
// stands, hands back at quit, and replays an owed hand-back at launch.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/ClosedLid/PasswordAfterClose/PasswordAfterClose.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

class ModuleHost;

class PasswordAfterCloseRuntime final : public ModuleRuntime, public std::enable_shared_from_this<PasswordAfterCloseRuntime> {
public:
    static inline const Preferences::Key<bool> enabledKey{"passwordAfterCloseEnabled", false};
    static inline const Preferences::Key<bool> withExternalDisplayKey{"passwordAfterCloseWithExternalDisplay", false};
    static inline const Preferences::Key<bool> usualDelayKey{"passwordAfterCloseUsualDelay", false};
    static constexpr double lockFallback = 1.0;
    static constexpr double quitWait = 1.5;

    struct Environment {
        std::shared_ptr<SystemTouchIDDriving> helper;
        // Asks the login window for the lock; the handler learns whether the event was sent.
        std::function<void(std::function<void(bool sent)>)> lock;
        std::shared_ptr<RestoreJournal> journal;
        std::function<std::shared_ptr<PasswordAfterCloseTimer>(double seconds, std::function<void()> work)> schedule;
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<void(const std::string&)> log;
        // The session's lock state and the display check; live: the arming core's readings.
        std::function<bool()> screenLocked;
        std::function<bool()> externalDisplay;
        // The lid as the host's lid observer reads it; none when unreadable or absent.
        std::function<std::optional<bool>()> lidClosed;
        // Defaults changes call `settingsChanged`, the application becoming active `becameActive`.
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<PasswordAfterCloseRuntime>)> observe;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);

    static std::shared_ptr<PasswordAfterCloseRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    bool wantsScreenLockEvents() const override;
    void screenLockChanged(bool locked) override;
    void appWillQuit() override;
    void helperBecameReady() override;
    bool usesPrivilegedHelper() const override;

    void settingsChanged();
    void becameActive();

    std::weak_ptr<ModuleHost> host;
    Environment env;
    PasswordAfterClosePolicy policy;
    bool started = false;
    bool lockPending = false;
    std::shared_ptr<PasswordAfterCloseTimer> lockTimer;
    std::shared_ptr<PasswordAfterCloseTimer> retryTimer;
    int restoreRetries = 0;
    bool applied = false;
    bool required = false;
    bool releaseChecked = false;
    std::vector<std::shared_ptr<void>> observers;
    bool lastSwitch = false;
    bool lastWantsScreenLock = false;
    bool holdsConnection = false;
    bool turnOffSkipped = false;
    bool sawLockSinceSkip = false;
    bool helperBackSinceSkip = false;
    bool lateTurnOffRunning = false;

private:
    PasswordAfterCloseRuntime(std::weak_ptr<ModuleHost> host, Environment environment);

    bool moduleOn() const;
    bool helperReady() const;
    void log(const std::string& line) const;
    void startTurnOff();
    void turnOffReplied(std::optional<HelperSettingResult> result);
    void turnOffDone();
    void turnOffNotDone(const std::string& message);
    void requestLock(const std::string& reason);
    void screenLockSeen(bool locked, const std::string& reason);
    void handBackWhenDue(const std::string& reason);
    void handBack(const std::string& reason);
    void handBackSettled(HelperSettingResult result, const std::string& reason);
    void scheduleRetry();
    // Why the close that found the helper away no longer stands; none while it does.
    std::optional<std::string> skippedCloseGone() const;
    void clearSkip();
    void lateTurnOff();
    void replay(const PasswordAfterCloseJournalEntry& entry, RestoreJournal::Completion completion);
    void syncHelperUser();
    void syncConnection();
    void refreshScreenLockInterest();
};
