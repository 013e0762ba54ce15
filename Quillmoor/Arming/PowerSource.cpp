/*
 * Answers questions about the current power source from an IOKit snapshot and relays change
 * notices. The readings all go through readInfo, which takes a fresh snapshot per call unless a
 * PowerSourceReadScope is alive on the thread; then the first reading fills a thread-local cache
 * that later ones share. Battery readings walk the source list with a visitor that ends the walk
 * by returning true. The observer does not touch the cache and only forwards the run-loop
 * callback.
 */
#include "Quillmoor/Arming/PowerSource.h"

namespace {
// The reading of the open scope: none read yet, or the reading (itself none
// when the system gave no information).
thread_local int scopeDepth = 0;
thread_local std::optional<std::optional<IOKit::PowerSourcesInfo>> scopedReading;

std::optional<IOKit::PowerSourcesInfo> readInfo() {
    if (scopeDepth == 0) return IOKit::IOPSCopyPowerSourcesInfo();
    // A failed read is cached too: the outer optional is then set around an empty inner one, so
    // the system is not asked again within the scope.
    if (!scopedReading) scopedReading = IOKit::IOPSCopyPowerSourcesInfo();
    return *scopedReading;
}
}  // namespace

PowerSourceReadScope::PowerSourceReadScope() : outermost_(scopeDepth == 0) { ++scopeDepth; }

PowerSourceReadScope::~PowerSourceReadScope() {
    --scopeDepth;
    // Scopes may nest; only the one that raised the depth from 0 drops the reading, so an inner
    // scope's end leaves the outer one's state in place.
    if (outermost_) scopedReading.reset();
}

std::string providingPowerSourceType() {
    auto info = readInfo();
    if (!info) return "unknown";
    auto type = IOKit::IOPSGetProvidingPowerSourceType(*info);
    return type ? *type : "unknown";
}

bool isOnBatteryPower() { return providingPowerSourceType() == IOKit::kIOPSBatteryPowerValue; }

namespace {
template <typename F>
void forEachSource(F&& visit) {
    auto info = readInfo();
    if (!info) return;
    auto list = IOKit::IOPSCopyPowerSourcesList(*info);
    if (!list) return;
    for (auto ref : *list) {
        const IOKit::CFDictionary* d = IOKit::IOPSGetPowerSourceDescription(*info, ref);
        if (d && d->is_object() && visit(*d)) return;
    }
}

bool isInternalBattery(const IOKit::CFDictionary& d) {
    auto type = d.find(IOKit::kIOPSTypeKey);
    return type != d.end() && type->is_string() && type->get<std::string>() == IOKit::kIOPSInternalBatteryType;
}
}  // namespace

std::optional<int> internalBatteryPercent() {
    std::optional<int> percent;
    forEachSource([&](const IOKit::CFDictionary& d) {
        if (!isInternalBattery(d)) return false;
        auto cur = d.find(IOKit::kIOPSCurrentCapacityKey);
        auto max = d.find(IOKit::kIOPSMaxCapacityKey);
        if (cur == d.end() || !cur->is_number_integer() || max == d.end() || !max->is_number_integer()) return false;
        const long long m = max->get<long long>();
        if (m < 1) return false;
        // Multiplying first keeps the fraction: 2 of 3 gives 200 / 3 = 66, while dividing first
        // would give 0.
        percent = static_cast<int>(cur->get<long long>() * 100 / m);
        return true;
    });
    return percent;
}

std::optional<bool> internalBatteryIsCharging() {
    std::optional<bool> charging;
    forEachSource([&](const IOKit::CFDictionary& d) {
        if (!isInternalBattery(d)) return false;
        // Only the first internal battery is consulted.
        auto c = d.find(IOKit::kIOPSIsChargingKey);
        if (c != d.end() && c->is_boolean()) charging = c->get<bool>();
        return true;
    });
    return charging;
}

std::unique_ptr<PowerSourceObserver> PowerSourceObserver::make(std::function<void()> onChange, Dispatch::Executor mainRunLoop) {
    std::unique_ptr<PowerSourceObserver> observer(new PowerSourceObserver());
    observer->onChange_ = std::move(onChange);
    // The raw pointer given as context stays valid because the observer is on the heap and its
    // destructor takes the source off the run loop.
    observer->source_ = IOKit::IOPSNotificationCreateRunLoopSource(&PowerSourceObserver::callback, observer.get());
    if (!observer->source_) return nullptr;
    observer->source_->addToRunLoop(std::move(mainRunLoop));
    return observer;
}

PowerSourceObserver::~PowerSourceObserver() {
    if (source_) source_->removeFromRunLoop();
}

void PowerSourceObserver::callback(void* context) {
    auto* self = static_cast<PowerSourceObserver*>(context);
    if (self && self->onChange_) self->onChange_();
}
