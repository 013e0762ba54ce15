/*
 * Copies the machine's power state into a snapshot that the reading calls use without going back
 * to the machine, and reports changes through a run-loop source. A "powerSource" event is passed
 * to the attached run loop, where the callback runs inside the gate. The subscription and the
 * queued work hold the shared state weakly, so an event that arrives late finds nothing to call.
 */
#include "Platform/IOKit/PowerSources.h"

#include "Platform/Sim/CallbackGate.h"
#include "Platform/Sim/Machine.h"

#include <mutex>

namespace IOKit {

std::optional<PowerSourcesInfo> IOPSCopyPowerSourcesInfo() {
    std::optional<PowerSourcesInfo> info;
    Sim::readTransact([&](Sim::Transaction& tx) {
        if (tx.takeFailure("powerSources.info")) return;
        const auto& s = tx.state;
        PowerSourcesInfo out;
        out.providingType = s.providingPowerSourceType();
        CFDictionary battery = {
            {kIOPSTypeKey, kIOPSInternalBatteryType},
            {kIOPSNameKey, "InternalBattery-0"},
            {kIOPSTransportTypeKey, "Internal"},
            {kIOPSIsPresentKey, true},
            {kIOPSMaxCapacityKey, 100},
            {kIOPSIsChargingKey, s.charging},
        };
        // Left out when the machine has no value, so readers must expect either key to be missing.
        // The percentage needs no scaling, as the maximum is 100.
        if (out.providingType) battery[kIOPSPowerSourceStateKey] = *out.providingType;
        if (s.batteryPercent) battery[kIOPSCurrentCapacityKey] = *s.batteryPercent;
        out.sources.push_back(std::move(battery));
        info = std::move(out);
    });
    return info;
}

// References are indexes into this snapshot, so one source gives the list {0}.
std::optional<std::vector<PowerSourceRef>> IOPSCopyPowerSourcesList(const PowerSourcesInfo& info) {
    std::vector<PowerSourceRef> list;
    for (size_t i = 0; i < info.sources.size(); ++i) list.push_back(i);
    return list;
}

// The pointer leads into `info` and is valid only while that snapshot lives unchanged.
const CFDictionary* IOPSGetPowerSourceDescription(const PowerSourcesInfo& info, PowerSourceRef source) {
    return source < info.sources.size() ? &info.sources[source] : nullptr;
}

std::optional<std::string> IOPSGetProvidingPowerSourceType(const PowerSourcesInfo& info) { return info.providingType; }

// Held apart from the source object so that queued work can look it up safely after the source has
// been destroyed.
struct PowerSourceRunLoopSource::State {
    std::mutex mutex;  // guards the run loop, never held while the callback runs
    Sim::Executor runLoop;
    bool attached = false;
    // Closed for good by the destructor; no callback runs once it returns.
    Sim::CallbackGate gate;
    IOPowerSourceCallbackType callback = nullptr;
    void* context = nullptr;

    bool isAttached() {
        std::lock_guard lock(mutex);
        return attached;
    }
};

PowerSourceRunLoopSource::PowerSourceRunLoopSource(IOPowerSourceCallbackType callback, void* context)
    : state_(std::make_shared<State>()) {
    // Set before subscribing, so an event that arrives at once already finds the callback and its
    // context.
    state_->callback = callback;
    state_->context = context;
    std::weak_ptr<State> weak = state_;
    subscription_ = Sim::subscribe([weak](const Sim::Event& e) {
        if (e.kind != "powerSource") return;
        auto s = weak.lock();
        if (!s) return;
        Sim::Executor runLoop;
        {
            // The run loop is copied out and the lock dropped before runOn. An executor that ran
            // the work at once would otherwise lock this mutex a second time in isAttached.
            std::lock_guard lock(s->mutex);
            if (!s->attached) return;
            runLoop = s->runLoop;
        }
        Sim::runOn(runLoop, [weak] {
            auto s = weak.lock();
            // Checked again, because the source may have been removed between posting and running.
            if (!s || !s->isAttached()) return;
            s->gate.run([&] { s->callback(s->context); });
        });
    });
}

PowerSourceRunLoopSource::~PowerSourceRunLoopSource() {
    removeFromRunLoop();
    // Work that passed the attached check before the detach is stopped or waited for here, before
    // the owner's context can go away.
    state_->gate.close();
    subscription_.reset();
}

// A second call replaces the run loop; work already posted stays on the earlier one.
void PowerSourceRunLoopSource::addToRunLoop(Sim::Executor runLoop) {
    std::lock_guard lock(state_->mutex);
    state_->runLoop = std::move(runLoop);
    state_->attached = true;
}

void PowerSourceRunLoopSource::removeFromRunLoop() {
    std::lock_guard lock(state_->mutex);
    state_->attached = false;
}

std::unique_ptr<PowerSourceRunLoopSource> IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback, void* context) {
    // Refused here because the callback is later called without a null check.
    if (!callback) return nullptr;
    bool refused = false;
    Sim::transact([&](Sim::Transaction& tx) { refused = tx.takeFailure("powerSources.notification").has_value(); });
    if (refused) return nullptr;
    return std::make_unique<PowerSourceRunLoopSource>(callback, context);
}

}  // namespace IOKit
