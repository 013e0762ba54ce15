#pragma once
// Awake While Connected: arms by itself while somebody is connected over SSH
// or Screen Sharing and the Mac is plugged in, keeps the session for a linger
// after the last connection ends, and lets it go at once when unplugged. It
// is a trigger: the pure policy says whether its condition holds, the runtime
// polls the remote-session detector and reports through its self-arm link,
// and the self-arm controller decides what happens to the session.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/RemoteSessionDetector.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class AwakeWhileConnectedKinds { sshOrScreenSharing, ssh, screenSharing };

namespace AwakeWhileConnectedSettings {
inline const Preferences::Key<bool> enabledKey{"awakeWhileConnectedEnabled", false};
inline const Preferences::Key<std::string> kindsKey{"awakeWhileConnectedKinds", "sshOrScreenSharing"};
inline const Preferences::Key<std::int64_t> pollSecondsKey{"awakeWhileConnectedPollSeconds", 15};
inline const Preferences::Key<std::int64_t> lingerMinutesKey{"awakeWhileConnectedLingerMinutes", 10};

std::string rawValue(AwakeWhileConnectedKinds kinds);
std::optional<AwakeWhileConnectedKinds> kindsFromRaw(const std::string& raw);
// Whether the reading counts as connected for these kinds; none never does.
bool connected(AwakeWhileConnectedKinds kinds, const std::optional<RemoteSessions>& reading);

AwakeWhileConnectedKinds kinds(const Preferences::Defaults& defaults);
long long pollSeconds(const Preferences::Defaults& defaults);    // 5 ... 60, 15 when unset
long long lingerMinutes(const Preferences::Defaults& defaults);  // 1 ... 60, 10 when unset
}  // namespace AwakeWhileConnectedSettings

struct AwakeWhileConnectedWorld {
    bool moduleOn = false;
    bool onBattery = false;
    std::optional<bool> lidOpen;
    bool isSessionMember = false;
};

struct AwakeWhileConnectedPolicy {
    double linger = 600;
    bool live = false;
    std::optional<double> lingerStartedAt;
    bool paused = false;
    bool operator==(const AwakeWhileConnectedPolicy&) const = default;

    // A new reading; returns whether the module's condition holds.
    bool observe(bool connected, const AwakeWhileConnectedWorld& world, double now);
    // Something else changed; decides without a new reading.
    bool recheck(const AwakeWhileConnectedWorld& world, double now);

private:
    void reset();
};

class AwakeWhileConnectedRuntime final : public ModuleRuntime,
                                         public std::enable_shared_from_this<AwakeWhileConnectedRuntime> {
public:
    using Reading = std::optional<RemoteSessions>;
    struct Environment {
        std::function<void(std::function<void(Reading)>)> read;
        // Seconds on the clock that keeps counting while the Mac sleeps.
        std::function<double()> now;
        // A main-thread timer; the result cancels it.
        std::function<std::function<void()>(double interval, bool repeats, std::function<void()> action)> schedule;
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<void(const std::string&)> log;
        // The providing power source is the battery (unreadable: not).
        std::function<bool()> onBattery;
        // Whether the lid is open; none when it cannot be read.
        std::function<std::optional<bool>()> lidOpen;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);
    static constexpr const char* owner = "awakeWhileConnected";

    static std::shared_ptr<AwakeWhileConnectedRuntime> make(std::weak_ptr<ModuleHost> host,
                                                            std::optional<Environment> environment = std::nullopt);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void sessionEnded(const SessionEndReason& reason) override;
    void appWillQuit() override { stop(); }

    void refresh();
    void poll();
    void readingArrived(const Reading& reading);
    void record(const Reading& reading);
    void apply(bool holds);
    void deadlineFired();
    void defaultsChanged();
    void stop();
    AwakeWhileConnectedWorld world();

    std::weak_ptr<ModuleHost> host;
    Environment env;
    SelfArmLink link;
    AwakeWhileConnectedPolicy policy;
    bool started = false;
    bool wasModuleOn = false;
    std::function<void()> cancelPoll;
    std::optional<double> pollIntervalInUse;
    std::function<void()> cancelDeadline;
    std::optional<double> scheduledDeadline;
    bool readInFlight = false;
    bool readAgain = false;
    // Outer: read at all yet; inner: the reading, none when it failed.
    std::optional<Reading> lastReading;
    std::optional<Preferences::Observation> defaultsObserver;

private:
    AwakeWhileConnectedRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    bool moduleOn() const;
    bool canPoll() const;
};
