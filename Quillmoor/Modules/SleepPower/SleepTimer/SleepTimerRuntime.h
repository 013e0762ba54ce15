#pragma once

// Sleep Timer: the Mac goes to sleep a chosen number of minutes after the
// user starts the timer from the status menu. Over the last minute the
// default output fades out in four steps; at zero the session ends, open-lid
// holds end and the system is asked to sleep. The volume comes back where it
// was at the wake, a lid opening, a new start or a cancel, unless the user
// changed it meanwhile. The volume owed back is in the restore journal
// before every change to the device.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/SleepAfterDisarmWatch.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/SleepPower/DefaultOutputVolume.h"
#include "Quillmoor/Modules/SleepPower/SleepTimer/SystemSleepRequest.h"

class ModuleHost;
class RestoreJournal;
class InlineSentence;

struct SleepTimerOwedVolume {
    OutputVolume saved;
    std::vector<OutputVolumeLevel> faded;
    bool operator==(const SleepTimerOwedVolume&) const = default;
};
void to_json(nlohmann::json& j, const SleepTimerOwedVolume& owed);
void from_json(const nlohmann::json& j, SleepTimerOwedVolume& owed);

struct SleepTimerCountdown {
    double start = 0;     // seconds on the environment's clock
    double duration = 0;  // seconds
    bool operator==(const SleepTimerCountdown&) const = default;
};

class SleepTimerTicker {
public:
    virtual ~SleepTimerTicker() = default;
    virtual void cancel() = 0;
};

enum class SleepTimerVolumeCheck { unchanged, changed, unreadable };
// Same count, same elements, scalars within 0.002.
bool sleepTimerLevelsMatch(const std::vector<OutputVolumeLevel>& a, const std::vector<OutputVolumeLevel>& b);
SleepTimerVolumeCheck volumeCheck(const std::optional<std::vector<OutputVolumeLevel>>& current, const std::vector<OutputVolumeLevel>& against);
bool levelsDiffer(const std::optional<std::vector<OutputVolumeLevel>>& current, const std::vector<OutputVolumeLevel>& from);

// "sleepTimerMinutes": 30 when absent, else limited to 5...240.
int sleepTimerMinutes(const Preferences::Defaults& defaults);
// The delay until the next tick for that many seconds left.
double sleepTimerTickDelay(double remaining);
// 1.0 above 45 s left, then 0.75, 0.5, 0.25 and 0 at the end.
double sleepTimerFadeFactor(double remaining);

class SleepTimerRuntime final : public ModuleRuntime, public std::enable_shared_from_this<SleepTimerRuntime> {
public:
    static constexpr const char* moduleID = "sleepTimer";
    static inline const Preferences::Key<bool> enabledKey{"sleepTimerEnabled", false};
    static inline const Preferences::Key<std::int64_t> minutesKey{"sleepTimerMinutes", 30};
    static constexpr const char* noticeIdentifier = "com.orvane.quillmoor.sleepTimerStillAwake";

    struct Environment {
        std::function<double()> now;
        std::function<SleepAfterDisarmWatch::Clocks()> clocks;
        std::function<std::shared_ptr<SleepTimerTicker>(double seconds, std::function<void()> action)> schedule;
        std::function<void(std::function<void()>)> later;
        std::shared_ptr<OutputVolumeControl> volume;
        std::shared_ptr<SleepRequesting> sleep;
        std::shared_ptr<RestoreJournal> journal;
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<bool()> sleepDisabled;
        std::function<void(const std::string& message)> postStillAwake;
        std::function<void(const std::string&)> log;
        // The holders that keep an explicit sleep request from working (the bag check's live scan).
        std::function<std::vector<BagCheckAssertion>()> sleepBlockers;
        // The locale of menu titles.
        std::function<std::string()> localeIdentifier;
        // Whether an external display is connected now.
        std::function<bool()> externalDisplay;
    };
    static Environment liveEnvironment();

    enum class PhaseKind { idle, counting, awaitingSleep };
    struct Phase {
        PhaseKind kind = PhaseKind::idle;
        SleepTimerCountdown countdown;  // counting
        bool postsNotice = false;       // awaitingSleep
        bool operator==(const Phase&) const = default;
    };

    static std::shared_ptr<SleepTimerRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    // ModuleRuntime
    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    std::optional<ModuleMenuSlot> statusMenuSlot() const override { return ModuleMenuSlot::sleepTimer; }
    StatusMenuItem statusMenuItem() override;
    void appWillQuit() override { cancel("quit"); }

    // The menu row's action.
    void chooseFromMenu();
    void startCountdown();
    void cancel(const std::string& reason);

    std::weak_ptr<ModuleHost> host;
    Environment env;
    Phase phase;
    std::optional<SleepTimerOwedVolume> owed;
    bool owedDeviceMissing = false;
    std::shared_ptr<CoreAudioDeviceWatch> deviceWatch;
    std::optional<std::vector<OutputVolumeLevel>> lastRead;
    double lastFactor = 1.0;
    bool fadeDecided = false;
    bool endingDeferred = false;
    std::optional<SleepAfterDisarmWatch::Clocks> lastTickClocks;
    std::shared_ptr<SleepTimerTicker> ticker;
    SleepAfterDisarmWatch sleepCheck;
    std::shared_ptr<SleepTimerTicker> sleepCheckTicker;
    std::shared_ptr<void> defaultsObserver;
    std::weak_ptr<QAction> menuItem;

    bool isModuleOn() const;
    // Seconds left of a countdown; none unless counting.
    std::optional<double> remaining() const;

    void tick();
    void requestSleepNow();
    void sleepCheckFired();
    void outputDevicesChanged();
    // The replay of an entry left by an earlier run: whether it is settled.
    bool restoreFromJournal(const SleepTimerOwedVolume& entry);

private:
    SleepTimerRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    void stopTimers();
    void scheduleTick(double start, double duration);
    void applyFade(double factor);
    void beginFade();
    void writeFadeLevels(const std::vector<OutputVolumeLevel>& levels);
    void finish();
    void restoreOwedVolume(const std::string& reason);
    void adoptJournalEntry();
    void updateDeviceWatch();
    void dropDebt();
    void write(const std::string& line) const;
    std::string countingTitle(double remaining) const;
    bool started_ = false;
};

std::shared_ptr<InlineSentence> sleepTimerSentence(Preferences::Defaults& defaults);
