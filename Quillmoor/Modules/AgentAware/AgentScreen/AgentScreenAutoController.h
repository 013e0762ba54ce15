#pragma once

// Agent Screen: with the lid closed in an armed session, the built-in panel
// stays on but black while an agent uses the screen, a browser or a preview,
// and goes to display sleep once no agent has needed it for the off time.
// The application delegate owns the display handling; this controller only
// answers its question at a close and asks it to switch the panel down.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"

struct AgentScreenAuto {
    // Where the closed-lid panel stands. Compared by case and, for
    // `darkOn`, by the date of the last need.
    struct Phase {
        enum class Case : std::uint8_t { darkOn, idle, asleep };
        Case kind = Case::idle;
        double lastNeededAt = 0;  // darkOn only: seconds since 2001

        static Phase darkOn(double lastNeededAt) { return {Case::darkOn, lastNeededAt}; }
        static Phase idle() { return {Case::idle, 0}; }
        static Phase asleep() { return {Case::asleep, 0}; }
        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Case::darkOn || lastNeededAt == other.lastNeededAt);
        }
    };

    Phase phase = Phase::idle();
    double activeWindow = defaultOffSeconds;  // the off time in force since the last close

    bool operator==(const AgentScreenAuto&) const = default;

    static constexpr double defaultOffSeconds = 120;
    static constexpr const char* offMinutesKey = "agentScreenOffMinutes";
    // The module switch; the launch registers its default too.
    static inline const Preferences::Key<bool> enabledKey{"allowAgentScreenAccess", false};

    // The display tools that keep the panel on: screen, browser and preview
    // (automation and scripts do not).
    static const std::set<DisplayToolKind>& displayKinds();
    // When an agent last needed the screen: `now` for a call in flight,
    // else when the call ended (or was made). None when no running thread
    // used one of the display kinds.
    static std::optional<double> latestNeed(const std::vector<AgentThread>& threads, double now);
    // "agentScreenOffMinutes" in whole minutes, limited to 1 ... 30; 2 when missing.
    static std::int64_t offMinutes(const Preferences::Defaults& defaults);
    // The off time in seconds.
    static double offTime(const Preferences::Defaults& defaults);
};

class AgentScreenAutoController : public std::enable_shared_from_this<AgentScreenAutoController> {
public:
    // `window` gives the off time in seconds; by default the standard
    // preferences' "agentScreenOffMinutes".
    static std::shared_ptr<AgentScreenAutoController> make(std::shared_ptr<AgentActivityService> service,
                                                           std::function<double()> window = {});

    // Follows the agents while active with auto on; otherwise stops
    // following them and lets go of the panel. A repeat does nothing.
    void setActive(bool active, bool autoOn = true);
    // Asked at an armed close with no other display hold: true keeps the
    // panel on but dark, false lets the displays sleep.
    bool lidDidClose(bool enabled, bool autoOn, double now);
    // Aims the one off check at the moment the off time runs out, or drops
    // it when the panel is not held dark.
    void scheduleCheck();
    bool isAsleep() const { return state.phase.kind == AgentScreenAuto::Phase::Case::asleep; }

    const std::shared_ptr<AgentActivityService> service;
    std::shared_ptr<AgentActivitySubscription> subscription;
    Dispatch::Timer timer;
    AgentScreenAuto state;
    // Switches the dark panel down to display sleep.
    std::function<void()> onSwitchDown;
    std::function<double()> window;

    static constexpr double checkMargin = 0.25;
    static constexpr double checkTolerance = 5.0;

private:
    explicit AgentScreenAutoController(std::shared_ptr<AgentActivityService> service);
    std::vector<AgentThread> consultedThreads() const;
    void evaluate(const std::vector<AgentThread>& threads, double at);
    void offCheckFired();
};
