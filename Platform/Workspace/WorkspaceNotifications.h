#pragma once

// The workspace notification center of the simulated Mac: system and
// display sleep and wake.

#include "Platform/Sim/Events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Workspace {

constexpr const char* NSWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";
constexpr const char* NSWorkspaceDidWakeNotification = "NSWorkspaceDidWakeNotification";
constexpr const char* NSWorkspaceScreensDidSleepNotification = "NSWorkspaceScreensDidSleepNotification";
constexpr const char* NSWorkspaceScreensDidWakeNotification = "NSWorkspaceScreensDidWakeNotification";

// Calls `handler` with the notification name on `queue` until destroyed.
class NotificationObserver {
public:
    NotificationObserver(std::string name, Sim::Executor queue, std::function<void(const std::string&)> handler);

private:
    Sim::KindObserver observer_;
};

// Calls `handler` on `queue` with the volume URL of each mount or unmount
// notification (NSWorkspaceDidMountNotification, ...DidUnmount...); none
// when the notification carries no URL.
class VolumeObserver {
public:
    VolumeObserver(std::string name, Sim::Executor queue, std::function<void(const std::optional<std::string>&)> handler);

private:
    Sim::KindObserver observer_;
};

std::unique_ptr<NotificationObserver> addObserver(const std::string& name, Sim::Executor queue, std::function<void(const std::string&)> handler);

}  // namespace Workspace
