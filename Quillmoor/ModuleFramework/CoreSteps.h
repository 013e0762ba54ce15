#pragma once
// The steps of the core's own handling that a runtime can join. A runtime
// declares the kinds it joins in its descriptor (`joins`), as a sleep
// inhibitor declares what it holds back, and then hears each step of those
// kinds as one typed call carrying the step's record: the phase, whether the
// session stands there, where the step comes from and what the core does
// right after it. The hub makes the call at once (not queued), in hub order,
// whether it has started or not and inside a core transition, so keep the
// handling short: the core waits for it. A joiner writes only the reply
// fields of its phase; the core reads them after the step.

#include <optional>
#include <string>

enum class CoreStepKind { launch, lidEdge, closedLidPanel, power, wake, handBack, status, quit };

// What the core does right after a step, as far as a joiner may care.
enum class CoreNext {
    nothing,
    hookHelperClient,          // the helper client is hooked, then the self-arm controller starts
    sessionHearsClose,         // the session events and the hub's lid event follow
    lidOpenLock,               // the lid-open lock is applied
    keepPanelOrSleepDisplays,  // the panel is kept on and dark when a joiner kept it, else the displays sleep
    quit,                      // the application terminates
    endOneCloseSession,        // the one-close session ends for the opening
    giveLidSleepBack,          // the built-in display's brightness and then lid sleep are given back
    openLidSleepControl,       // the launch goes on to open the control of lid sleep
    batteryChecks,             // the armed session's battery checks
    armByItself,               // the self-arm controller hears of the world: something may arm by itself
    statusReads,               // the status item, the menu and the lid overlay read what the runtimes answer
    helperHandBack,            // the quit's helper hand-back step
    appWillQuit,               // every runtime's appWillQuit
};

// The launch core's steps for the runtimes.
struct LaunchStep {
    static constexpr CoreStepKind kind = CoreStepKind::launch;
    enum class Phase {
        // The features that follow a stored switch start, before the launch's
        // later steps may change one: a runtime that starts from the stored
        // value applies it here.
        preferenceFeaturesStart,
        // Once, after the initial disarm and before the helper client is
        // hooked and anything arms by itself: the place to hand back what
        // the last run owes.
        coreStarted,
    };
    Phase phase = Phase::coreStarted;
    bool armed = false;
    CoreNext next = CoreNext::nothing;
};

// A lid edge inside the core's lid handling.
struct LidEdgeStep {
    static constexpr CoreStepKind kind = CoreStepKind::lidEdge;
    enum class Phase {
        // A close, after the screen lock is asked for and before the session hears of it.
        closing,
        // An opening, once the core has ended a one-close session for it and
        // before the lid-open lock is applied.
        opened,
    };
    Phase phase = Phase::closing;
    bool armed = false;
    CoreNext next = CoreNext::nothing;
    // closing: seconds the close's sound still plays, none when no sound
    // plays; a joiner after the one that starts a sound waits for it.
    std::optional<double> soundPlaysFor;
};

// The closed lid's built-in panel.
struct PanelStep {
    static constexpr CoreStepKind kind = CoreStepKind::closedLidPanel;
    enum class Phase {
        // An armed close that no other display holds: the hub asks in order
        // until a joiner keeps the panel on but dark (`keptOn`).
        question,
        // The panel is no longer a joiner's to hold; `reason` says why.
        released,
        // A termination signal while the closed lid's panel is dark: the hub
        // asks in order until a joiner may be holding it on (`mayBeHeld`).
        atSignal,
    };
    Phase phase = Phase::question;
    bool armed = false;
    // released: "another display holds the panel", "lid opened" or the text
    // of a switch-down that did not happen.
    std::string reason;
    CoreNext next = CoreNext::nothing;
    bool keptOn = false;
    // question: why the last joiner asked did not keep the panel on; the
    // core gives it as the reason the displays sleep.
    std::string declinedBecause;
    bool mayBeHeld = false;
};

// A power-source change inside the core's power handling, read once for the
// whole change, and the low-battery safety's end on the charger.
struct PowerStep {
    static constexpr CoreStepKind kind = CoreStepKind::power;
    enum class Phase {
        // A change, before the core's battery checks.
        sourceChanging,
        // The change, after the armed session's check and the plug-in event
        // (the self-arm controller has heard of it), before the state refresh.
        sourceHandled,
        // The low-battery safety ended a session on the charger (the clear
        // confirmed), before its notice.
        lowBatteryDisarmedOnCharger,
    };
    Phase phase = Phase::sourceChanging;
    bool armed = false;
    CoreNext next = CoreNext::nothing;
    // The change plugged the Mac in.
    bool pluggedIn = false;
    bool onBattery = false;
    std::optional<int> percent;
};

// The Mac or its screens woke, once the arm is applied again.
struct WakeStep {
    static constexpr CoreStepKind kind = CoreStepKind::wake;
    enum class Phase {
        // A system wake, before anything arms by itself.
        system,
        // The screens woke.
        screens,
    };
    Phase phase = Phase::system;
    bool armed = false;
    CoreNext next = CoreNext::nothing;
};

// The core hands back what a closed lid or a session took.
struct HandBackStep {
    static constexpr CoreStepKind kind = CoreStepKind::handBack;
    bool armed = false;
    // "lid opened" (before a one-close session ends for it), "disarmed"
    // (every disarm, session or not, right after the pre-ending hooks),
    // "launch recovery" (before lid sleep can be controlled) and "quit"
    // (before lid sleep is given back).
    std::string reason;
    CoreNext next = CoreNext::nothing;
};

// A refresh of what follows the arm, the lid and the power source.
struct StatusStep {
    static constexpr CoreStepKind kind = CoreStepKind::status;
    enum class Phase {
        // First in each status refresh, before the status item, the menu and
        // the lid overlay read what the runtimes answer.
        refreshing,
        // Wherever the core refreshed that state: each status refresh, each
        // lid edge (after the core's own handling, before the session hears
        // of it), each power-source change and the helper's return.
        refreshed,
    };
    Phase phase = Phase::refreshed;
    bool armed = false;
    // refreshed: "status", "lid unknown", "lid closed", "lid opened",
    // "power source" or "helper ready".
    std::string reason;
    CoreNext next = CoreNext::nothing;
};

// The quit's steps for the runtimes, before any runtime's appWillQuit.
struct QuitStep {
    static constexpr CoreStepKind kind = CoreStepKind::quit;
    enum class Phase {
        // Lid sleep is given back (confirmed or not).
        lidSleepRestored,
        // A joiner that owes a setting the helper holds asks for it back
        // itself (a bounded wait) and says so (`handedBackThroughHelper`);
        // the helper client then asks for nothing more.
        helperHandBack,
    };
    Phase phase = Phase::lidSleepRestored;
    bool armed = false;
    CoreNext next = CoreNext::nothing;
    bool handedBackThroughHelper = false;
};

// The names a trace or a log line writes ("lidEdge", "closing").
const char* coreStepKindName(CoreStepKind kind);
const char* coreStepPhaseName(LaunchStep::Phase phase);
const char* coreStepPhaseName(LidEdgeStep::Phase phase);
const char* coreStepPhaseName(PanelStep::Phase phase);
const char* coreStepPhaseName(PowerStep::Phase phase);
const char* coreStepPhaseName(WakeStep::Phase phase);
const char* coreStepPhaseName(StatusStep::Phase phase);
const char* coreStepPhaseName(QuitStep::Phase phase);
