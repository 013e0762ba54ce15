#pragma once

// Finish Work's one live owner: it follows agent activity while the module
// is on, takes the hand-off the status menu asks for, re-evaluates the
// policy on every agent update and at the times the policy asks for, and
// tells its owner when the handed-off work is done so the closed Mac can
// sleep. It also words the menu row's status line and posts the summary.
// Main thread only; timers and handlers hold it weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"
#include "Quillmoor/Modules/AgentAware/FinishJobsSource.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPolicy.h"

class FinishWorkController : public std::enable_shared_from_this<FinishWorkController> {
public:
    // The input of the menu row's status line.
    struct MenuCounts {
        std::int64_t working = 0;
        std::int64_t waiting = 0;
        std::vector<FinishJobsApp> apps;
        bool operator==(const MenuCounts&) const = default;
    };

    // None for `service` and `jobs` means the shared ones; none for
    // `defaults` the application's domain. Installs the switch handler as
    // the source's `onSwitchesChanged`, replacing any earlier one.
    static std::shared_ptr<FinishWorkController> make(std::shared_ptr<AgentActivityService> service = nullptr,
                                                      std::shared_ptr<FinishJobsSource> jobs = nullptr,
                                                      std::shared_ptr<Preferences::Defaults> defaults = nullptr);

    bool isSubscribed() const { return subscription_ != nullptr; }
    bool isHandedOff() const { return policy_.isHandedOff(); }

    void setActive(bool on);
    // True when something was handed off; an unknown lid counts as open.
    bool handOff(bool lidClosed, double now);
    void evaluate(double now);
    void cancel(const std::string& reason);
    void noteLidClosed(double at) { policy_.noteLidClosed(at); }

    // App jobs exist to hand off, or are handed off.
    bool hasAppJobs();
    std::set<std::int32_t> agentPids() const;
    static MenuCounts agentCounts(const std::vector<AgentThread>& threads);
    static std::string menuStatus(const MenuCounts& counts);
    // The status line as the row shows it now (apps from the cached list).
    std::string currentMenuStatus();
    void postSummary(const FinishWorkEnding& ending);

    // Agents working or waiting, or app jobs, that a hand-off would hold for.
    bool hasWorkToHandOff();
    // The latest agent activity seen while subscribed.
    const AgentActivityUpdate& latest() const { return latest_; }
    // The re-check at the hold policy's next deadline, while one is due.
    const Dispatch::Timer& recheckTimer() const { return timer_; }

    // Told of every change the menu row may show, and of the hand-off's end.
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
    void setOnEnd(std::function<void(const FinishWorkEnding&)> handler) { onEnd_ = std::move(handler); }

    static constexpr const char* notificationIdentifier = "com.orvane.quillmoor.finishWork";

private:
    // The source's switch handler.
    void switchesChanged();

    std::shared_ptr<AgentActivitySubscription> subscription_;
    AgentActivityUpdate latest_ = AgentActivityUpdate::empty();
    FinishWorkPolicy policy_;
    Dispatch::Timer timer_;
    std::shared_ptr<FinishJobsSource> jobs_;
    std::function<void()> onChange_;
    std::function<void(const FinishWorkEnding&)> onEnd_;

    FinishWorkController(std::shared_ptr<AgentActivityService> service, std::shared_ptr<FinishJobsSource> jobs,
                         std::shared_ptr<Preferences::Defaults> defaults);
    AgentActivityService& service() const;
    Preferences::Defaults& defaults() const;
    std::vector<AgentThread> currentThreads() const;
    void receive(const AgentActivityUpdate& update);
    void setAppsRunning(bool running);
    void changed();

    std::shared_ptr<AgentActivityService> service_;
    std::shared_ptr<Preferences::Defaults> defaults_;
};
