#pragma once

// A monitor that publishes what the test tells it to, delivered the way the
// live one delivers: on the queue it was started with.

#include <memory>
#include <vector>

#include "Quillmoor/Modules/AgentAware/AgentActivityService.h"

namespace AgentAwareTest {

class FakeAgentMonitor final : public AgentActivityMonitor {
public:
    void start(Dispatch::Queue queue, Handler onChange) override {
        queue_ = std::move(queue);
        handler_ = std::move(onChange);
        running = true;
        ++starts;
    }
    void stop() override {
        running = false;
        handler_ = nullptr;
    }
    std::vector<AgentThread> snapshot() const override { return threads; }
    std::vector<AgentAccountUsage> accounts() const override { return usages; }

    // Publishes `next` as the monitor does after a scan: the snapshot at
    // once, the handler on its queue.
    void publish(std::vector<AgentThread> next) {
        threads = std::move(next);
        if (!handler_) return;
        queue_.async([h = handler_, t = threads] { h(t); });
    }

    bool running = false;
    int starts = 0;
    std::vector<AgentThread> threads;
    std::vector<AgentAccountUsage> usages;

private:
    Dispatch::Queue queue_;
    Handler handler_;
};

// A fresh shared service whose monitors are fakes; `last` is the one running
// now (or the last one that ran).
struct FakeAgentService {
    FakeAgentService() {
        service = AgentActivityService::make();
        service->makeMonitor = [this](const AgentMonitor::Configuration&) {
            last = std::make_shared<FakeAgentMonitor>();
            ++made;
            return last;
        };
        AgentActivityService::replaceShared(service);
    }
    ~FakeAgentService() { AgentActivityService::replaceShared(nullptr); }
    FakeAgentService(const FakeAgentService&) = delete;
    FakeAgentService& operator=(const FakeAgentService&) = delete;

    std::shared_ptr<AgentActivityService> service;
    std::shared_ptr<FakeAgentMonitor> last;
    int made = 0;
};

inline AgentThread thread(const std::string& session, AgentActivity activity, double since = 0,
                          AgentProvider provider = AgentProvider::claude, bool isSubagent = false,
                          bool backgroundOnly = false) {
    AgentThread t(provider, session, std::nullopt, std::nullopt, activity, since, isSubagent, backgroundOnly);
    t.lastEvidenceAt = since;
    return t;
}

}  // namespace AgentAwareTest
