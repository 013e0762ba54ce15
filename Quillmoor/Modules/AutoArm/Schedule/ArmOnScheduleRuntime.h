#pragma once

// Arm on a Schedule's runtime: reads the switch and the plan, steps the
// tracker at every boundary of the chosen hours, and raises or drops its
// hold on the self-arm link. It never arms, disarms or wakes the Mac itself.

#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ArmOnScheduleRuntime final : public ModuleRuntime, public std::enable_shared_from_this<ArmOnScheduleRuntime> {
public:
    using Cancel = std::function<void()>;

    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<bool()> isReleased;
        std::function<Time::Date()> now;
        std::function<Foundation::Calendar()> calendar;
        std::function<std::string()> locale;
        // A one-shot call at the date (never early); returns its cancel.
        std::function<Cancel(Time::Date, std::function<void()>)> schedule;
        // The clock-change and time-zone-change notifications; returns the stop.
        std::function<Cancel(std::function<void()>)> observeClock;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();

    // No environment: the live one.
    static std::shared_ptr<ArmOnScheduleRuntime> make(std::weak_ptr<ModuleHost> host,
                                                      std::optional<Environment> env = std::nullopt);

    void start(bool lidClosed) override;
    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void willSleep(bool lidClosed, bool armed, bool externalDisplay) override;
    void didWake(bool full) override;
    void appWillQuit() override;

    void settingsChanged();
    void evaluate();
    void timerFired();
    void clockChanged();

    Environment env;
    SelfArmLink link;
    ArmOnScheduleTracker tracker;
    bool started = false;
    bool wasModuleOn = false;
    bool wasInside = false;
    Cancel cancelTimer;
    Cancel stopClock;
    Preferences::Observation defaultsObserver;
    struct SeenSettings {
        bool on = false;
        std::optional<ArmOnSchedulePlan> plan;
        bool operator==(const SeenSettings&) const = default;
    };
    std::optional<SeenSettings> seenSettings;
    bool unseen = false;

private:
    ArmOnScheduleRuntime(std::weak_ptr<ModuleHost> host, Environment env);
    bool moduleOn() const;
    std::optional<ArmOnSchedulePlan> storedPlan(const Foundation::Calendar& calendar) const;
    void releaseHoldUnlessMember();
    void endHold();
    void scheduleNextEvaluation(Time::Date now, const Foundation::Calendar& calendar);
};
