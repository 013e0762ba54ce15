#pragma once

// The system prompts for Location Services and Bluetooth: one question at a
// time, answered once. The managers' callbacks also fire when they are
// created, before the user answered; those "not determined" reports are
// ignored, so a question completes only on the real answer.

#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"

#include "Platform/CoreLocation/CoreLocation.h"

#include <functional>
#include <memory>
#include <optional>

class SystemPermissionPrompt {
public:
    static SystemPermissionPrompt& shared();

    // The new question replaces any open one, whose completion is dropped.
    void request(PermissionGuidePane pane, std::function<void(bool granted)> completion);
    // A manager's report of the state (on the main thread).
    void answered(PermissionGuidePane pane, SystemPromptState state);

    struct Pending {
        PermissionGuidePane pane;
        std::function<void(bool)> completion;
    };
    const std::optional<Pending>& pending() const { return pending_; }
    bool hasCentral() const { return central_ != nullptr; }

    // Diagnostics and the availability notification (the live ones unless a test swaps them).
    std::function<void(const std::string&)> log;
    std::function<void()> postAvailability;

    SystemPermissionPrompt();
    ~SystemPermissionPrompt();

private:
    // The location manager as the prompt keeps it: its authorization
    // callback, created on first use and kept.
    struct LocationManager;
    // The Bluetooth central manager, alive while a Bluetooth question is open.
    struct CentralManager;

    void ensureLocation();

    std::unique_ptr<LocationManager> location_;
    std::unique_ptr<CentralManager> central_;
    std::optional<Pending> pending_;
};
