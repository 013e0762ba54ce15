#pragma once

// Runtimes that check a setting again when the user comes back to the
// application (after changing it in System Settings, say) hear of it here.

#include <functional>
#include <memory>

// Runs `action` on the main thread each time the application becomes
// active, until the returned token is dropped. No token when no GUI
// application runs (a command-line or test process).
std::shared_ptr<void> observeAppBecameActive(std::function<void()> action);

// As on a Mac, a mouse press into one of the application's windows that can
// become key makes the application the active one on the simulated Mac. A
// panel that takes no focus (the menu-bar strip, menus, the permission guide's
// panel) leaves the active application as it is. Once per process.
void activateOnClick();
