#pragma once
// Always On While Plugged In's runtime: it follows the module's switch and
// tells the self-arm controller when it turns on or off, and it resumes a
// pause that a low-battery ending on the charger left once the battery has
// recharged. What Always On does then (arm, join, leave, pause until the next
// plug-in) is the arbiter's rule for the trigger the descriptor declares; the
// plug-in the controller hears serves every trigger, so the arming core keeps
// that tracking.
//
// Main thread only. It holds the host weakly and the switch observation for
// its whole life.

#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <functional>
#include <memory>
#include <string>

class ModuleHost;

class AlwaysOnAtHomeRuntime final : public ModuleRuntime, public std::enable_shared_from_this<AlwaysOnAtHomeRuntime> {
public:
    struct Environment {
        std::function<bool()> switchOn;
        // Calls `changed` on the main queue when the switch's stored value
        // changes, until the handle is dropped.
        std::function<std::shared_ptr<void>(std::function<void()> changed)> observeSwitch;
        std::function<void(const std::string&)> log;
    };
    static Environment liveEnvironment();
    static std::shared_ptr<AlwaysOnAtHomeRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    // The battery level at which a low-battery pause on the charger ends.
    static constexpr int rechargePercent = 50;

    void start(bool lidClosed) override;
    // A low-battery ending on the charger, and each handled power-source change.
    void powerStep(PowerStep& step) override;

    // The switch as last applied.
    bool switchApplied() const { return applied_; }

private:
    AlwaysOnAtHomeRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    void switchChanged();

    std::weak_ptr<ModuleHost> host_;
    Environment env_;
    bool applied_ = false;
    std::shared_ptr<void> observation_;
};
