#pragma once

// This application's own place among the simulated Mac's applications:
// its presentation options (what the Dock, the menu bar and the Apple menu
// allow while it is in front), bringing it forward, whether it is the
// active application, and a notice when it or another application comes
// forward.
// The application joins the machine's running list the first time it
// activates itself; `quillmoor-sim app activate NAME` takes the front from it.

#include "Platform/Sim/Events.h"
#include "Platform/Workspace/RunningApplications.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace AppKit {

// NSApplication.PresentationOptions bits.
constexpr uint64_t NSApplicationPresentationHideDock = 1 << 1;
constexpr uint64_t NSApplicationPresentationHideMenuBar = 1 << 3;
constexpr uint64_t NSApplicationPresentationDisableAppleMenu = 1 << 4;
constexpr uint64_t NSApplicationPresentationDisableProcessSwitching = 1 << 5;
constexpr uint64_t NSApplicationPresentationDisableForceQuit = 1 << 6;
constexpr uint64_t NSApplicationPresentationDisableSessionTermination = 1 << 7;
constexpr uint64_t NSApplicationPresentationDisableHideApplication = 1 << 8;

uint64_t presentationOptions();
void setPresentationOptions(uint64_t options);

// NSApplication.setActivationPolicy: accessory (a menu-bar application, the
// default) or regular (a Dock application). It is the policy the application
// joins the running list with, at its first activation.
void setActivationPolicy(Workspace::ActivationPolicy policy);
Workspace::ActivationPolicy activationPolicy();

// activate(ignoringOtherApps: true).
void activateIgnoringOtherApps();
bool isActive();

// Calls `handler` on `queue` whenever another application becomes active
// (this application resigned active).
class ResignActiveObserver {
public:
    ResignActiveObserver(Sim::Executor queue, std::function<void()> handler);
    ~ResignActiveObserver();

private:
    std::unique_ptr<Sim::KindObserver> observer_;
};

// NSApplicationDidBecomeActiveNotification: calls `handler` on `queue`
// whenever this application becomes the active one.
class BecomeActiveObserver {
public:
    BecomeActiveObserver(Sim::Executor queue, std::function<void()> handler);
    ~BecomeActiveObserver();

private:
    std::unique_ptr<Sim::KindObserver> observer_;
};

void registerPresentationWithSimulatedMac();

}  // namespace AppKit
