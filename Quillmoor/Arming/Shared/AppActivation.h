#pragma once

// Runtimes that check a setting again when the user comes back to the
// application (after changing it in System Settings, say) hear of it here.

#include <functional>
#include <memory>

// Runs `action` on the main thread each time the application becomes
// active, until the returned token is dropped. No token when no GUI
// application runs (a command-line or test process).
std::shared_ptr<void> observeAppBecameActive(std::function<void()> action);
