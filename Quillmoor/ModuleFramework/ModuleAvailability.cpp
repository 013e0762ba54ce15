/*
 * Keeps a process-wide list of weak pointers to handlers, guarded by one mutex, while the
 * observation object holds the owning pointer. Posting copies that list and queues a call per
 * entry on the main queue, so dropping an observation also silences its calls that have not begun.
 */
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"

#include "Platform/Dispatch/Dispatch.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::weak_ptr<std::function<void()>>>& registry() {
    static std::vector<std::weak_ptr<std::function<void()>>> handlers;
    return handlers;
}

}  // namespace

ModuleAvailabilityObservation::~ModuleAvailabilityObservation() { cancel(); }

ModuleAvailabilityObservation& ModuleAvailabilityObservation::operator=(ModuleAvailabilityObservation&& other) noexcept {
    if (this != &other) {
        // The handler held so far leaves the registry before its pointer is overwritten; the check
        // above keeps a self-move from cancelling it.
        cancel();
        handler_ = std::move(other.handler_);
    }
    return *this;
}

void ModuleAvailabilityObservation::cancel() {
    if (!handler_) return;
    std::lock_guard lock(registryMutex());
    auto& handlers = registry();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [&](const auto& weak) {
                                      // Entries whose owner is already gone are swept out in the
                                      // same pass.
                                      auto h = weak.lock();
                                      return !h || h == handler_;
                                  }),
                   handlers.end());
    handler_.reset();
}

ModuleAvailabilityObservation observeModuleAvailability(std::function<void()> handler) {
    ModuleAvailabilityObservation observation;
    observation.handler_ = std::make_shared<std::function<void()>>(std::move(handler));
    std::lock_guard lock(registryMutex());
    registry().push_back(observation.handler_);
    return observation;
}

void postModuleAvailabilityDidChange() {
    std::vector<std::weak_ptr<std::function<void()>>> handlers;
    {
        std::lock_guard lock(registryMutex());
        // Working from a copy frees the mutex before anything is queued.
        handlers = registry();
    }
    for (auto& weak : handlers) {
        Dispatch::Queue::main().async([weak] {
            // The locked pointer keeps the function alive until the call returns, even if the
            // handler cancels its own observation.
            if (auto handler = weak.lock()) (*handler)();
        });
    }
}
