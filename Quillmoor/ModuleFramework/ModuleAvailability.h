#pragma once

// The application's "QuillmoorModuleAvailabilityDidChange" notification:
// posted when something that decides a module's access or availability may
// have changed (a permission granted or withdrawn). Observers run on the
// main queue.

#include <functional>
#include <memory>

class ModuleAvailabilityObservation {
public:
    ModuleAvailabilityObservation() = default;
    ~ModuleAvailabilityObservation();
    ModuleAvailabilityObservation(ModuleAvailabilityObservation&&) noexcept = default;
    ModuleAvailabilityObservation& operator=(ModuleAvailabilityObservation&&) noexcept;
    void cancel();

private:
    friend ModuleAvailabilityObservation observeModuleAvailability(std::function<void()>);
    std::shared_ptr<std::function<void()>> handler_;
};

[[nodiscard]] ModuleAvailabilityObservation observeModuleAvailability(std::function<void()> handler);
void postModuleAvailabilityDidChange();
