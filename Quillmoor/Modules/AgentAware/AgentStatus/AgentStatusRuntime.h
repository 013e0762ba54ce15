#pragma once

// Agent Status's runtime: while its switch is on it keeps the latest agent
// activity, from which it fills the status menu's agent row, and has the
// host refill an open menu's row after every change. The hub starts it at
// launch; it answers no other event. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusController.h"
#include "Quillmoor/Modules/AgentAware/AgentMenuRows.h"
#include "Quillmoor/Modules/AgentAware/AgentStatusPresentation.h"

class ModuleHost;

class AgentStatusRuntime final : public ModuleRuntime, public std::enable_shared_from_this<AgentStatusRuntime> {
public:
    struct Environment {
        std::shared_ptr<Preferences::Defaults> defaults;
        // After every change of the agents' activity (an open menu's row follows).
        std::function<void()> activityChanged;
        std::function<void(const std::string&)> log;
    };
    // The standard preferences, the host's row refresh and the diagnostic log.
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);
    static std::shared_ptr<AgentStatusRuntime> make(Environment environment);
    AgentStatusRuntime(const AgentStatusRuntime&) = delete;
    AgentStatusRuntime& operator=(const AgentStatusRuntime&) = delete;

    // Applies the stored switch now and follows it.
    void start(bool lidClosed) override;

    // Subscribed to the agents' activity (the switch is on).
    bool isActive() const { return controller_->isActive(); }
    // The threads of the latest update; none while off.
    const std::vector<AgentThread>& threads() const { return controller_->latest().threads; }
    // The live subscription, present while on: a repeat of the switch keeps it.
    const AgentActivitySubscription* subscription() const { return controller_->subscription(); }
    // The row's title and rows at `now`, under the stored provider choice.
    AgentStatusPresentation presentation(double now) const;
    // A click on an agent's row: brings its application forward.
    void reveal(const std::string& threadId) const;
    // The agent row, shown while active.
    ModuleRuntimeStatus status() override;
    // The row at the wall clock's now.
    AgentStatusMenuModel menuModel() const;

private:
    explicit AgentStatusRuntime(Environment environment);
    void settingChanged();

    Environment environment_;
    std::shared_ptr<AgentStatusController> controller_;
    std::unique_ptr<ModuleSwitchWatcher> switch_;
};
