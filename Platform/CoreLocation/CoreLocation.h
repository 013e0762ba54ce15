#pragma once

// Location Services authorisation of the simulated Mac, as the location
// manager reports it, with the change notification.
//
// A granted request reads as authorised (3), whichever kind of grant the
// user gave; 0 not determined, 1 restricted, 2 denied. 4 (authorised when
// in use, as older systems reported) is set only on purpose, by the person
// driving the Mac.

#include "Platform/Sim/Events.h"

#include <functional>
#include <optional>

namespace CoreLocation {

enum class CLAuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, authorizedWhenInUse = 4 };

// The status now (not determined when the simulated Mac cannot be read).
CLAuthorizationStatus authorizationStatus();

// Asks the user; while the status is not determined the Mac shows its
// prompt, which `setAuthorizationStatus` answers. Otherwise nothing happens.
void requestWhenInUseAuthorization();
// Whether a prompt is waiting for the user's answer.
bool promptShowing();

// What the user decides (in the prompt or in System Settings); 0 to 4, false otherwise.
bool setAuthorizationStatus(int status);

// Runs `onChange` on `queue` after every change of the status, until destroyed.
class AuthorizationObserver {
public:
    AuthorizationObserver(Sim::Executor queue, std::function<void()> onChange);

private:
    Sim::KindObserver observer_;
};

void registerLocationWithSimulatedMac();

}  // namespace CoreLocation
