#pragma once

// Keep Awake: the Mac stays awake with the lid open for as long as the user
// asked, through one power assertion, without touching the lid-sleep flag.
// The controller owns the session, its assertion and its claim on the Mac's
// open-lid holds, which the core ends at a close, the hot turn and the quit;
// it has no timers of its own (its owner checks the deadline and schedules
// agent re-checks). Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeDuration.h"
#include "Quillmoor/ModuleFramework/OpenLidHolds.h"

enum class KeepAwakeEndReason : std::uint8_t {
    expired = 0, turnedOff, lidClosed, handedToArmedClose, moduleOff, quit, thermal, lowBattery, agentsSettled
};
const char* keepAwakeEndReasonName(KeepAwakeEndReason reason);

enum class KeepAwakeStartBlock : std::uint8_t { moduleOff, lidClosed, thermal, noAgents, quit };
const char* keepAwakeStartBlockName(KeepAwakeStartBlock block);

class KeepAwakeController {
public:
    struct Session {
        KeepAwakeDuration duration;
        std::optional<double> deadline;  // on the controller's clock
        KeepAwakeScreen screen = KeepAwakeScreen::staysOn;
        std::uint32_t assertionID = 0;
        std::optional<KeepAwakeAgentHold> agents;
        bool operator==(const Session&) const = default;
    };

    // What the owner reads at the moment of a start.
    struct StartFacts {
        bool enabled = false;            // "keepAwakeEnabled"
        bool lidClosed = false;          // an unreadable lid counts as open
        int thermalState = 0;            // the process thermal state, 2 and up is hot
        bool onBattery = false;
        std::optional<int> batteryPercent;
        double now = 0;                  // wall clock, seconds since 2001
        std::optional<AgentCohort> cohort;  // whileAgentsWork only
    };

    static constexpr const char* assertionName = "Quillmoor Keep Awake";
    static const char* assertionType(KeepAwakeScreen screen);

    // The raw monotonic clock that keeps counting in sleep, in seconds; the
    // system's assertion calls; the holds a session claims (none: holds of
    // its own, which nothing else reads).
    KeepAwakeController(std::function<double()> now = {},
                        std::function<std::optional<std::uint32_t>(const std::string& type, const std::string& name)> create = {},
                        std::function<bool(std::uint32_t)> release = {},
                        std::shared_ptr<OpenLidHolds> holds = nullptr);
    // The claim's ending calls back into this controller: it stays where it is made.
    KeepAwakeController(KeepAwakeController&&) = delete;
    KeepAwakeController& operator=(KeepAwakeController&&) = delete;

    // Called after every change of the session.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    bool isActive() const { return session_.has_value(); }
    const std::optional<Session>& session() const { return session_; }
    // The controller's clock, in seconds.
    double now() const { return now_(); }
    // Assertions whose release failed and waits for a retry.
    bool holdsUnreleased() const { return !unreleased_.empty(); }

    // Starts a session or replaces the running one (see the blocks and the
    // assertion rules in the definition). Every outcome is logged.
    void start(const KeepAwakeDuration& duration, KeepAwakeScreen screen, const StartFacts& facts);
    // Moves a running session to the assertion type of `screen`.
    void setScreen(KeepAwakeScreen screen);
    // Feeds a thread list to a "while agents work" session; ends it with
    // `agentsSettled` when the agents no longer hold.
    std::optional<KeepAwakeEndReason> agentsChanged(const std::vector<AgentThread>& threads, double now);
    // Records the reading; ends the session on a crossing to 20 % or below
    // on battery while `lowBatteryDisarm` is on.
    std::optional<KeepAwakeEndReason> powerChanged(bool onBattery, std::optional<int> percent, bool lowBatteryDisarm);
    // None when no session ran.
    std::optional<KeepAwakeEndReason> end(KeepAwakeEndReason reason);
    void retryUnreleased();

    // The holds the session claims.
    const std::shared_ptr<OpenLidHolds>& holds() const { return holds_; }

private:
    // Claims the holds while a session runs, and lets go when none does.
    void followSessionWithClaim();
    void releaseOrKeep(std::uint32_t id);
    void publish();

    std::function<double()> now_;
    std::function<std::optional<std::uint32_t>(const std::string& type, const std::string& name)> create_;
    std::function<bool(std::uint32_t)> release_;
    std::shared_ptr<OpenLidHolds> holds_;
    std::optional<Session> session_;
    std::vector<std::uint32_t> unreleased_;
    std::optional<int> lastBatteryPercent_;
    std::optional<bool> lastOnBattery_;
    std::function<void()> onChange_;
    // Last, so that it lets go before anything its ending reads is destroyed.
    std::unique_ptr<OpenLidHolds::Claim> claim_;
};
