#pragma once

// The application object's share of termination: `terminate` asks the
// delegate, waits for a later answer when it must, runs the quit sequence
// and ends the run loop.

#include <functional>
#include <memory>

class AppDelegate;

namespace Application {

void setDelegate(std::shared_ptr<AppDelegate> delegate);
std::shared_ptr<AppDelegate> delegate();
void terminate();
// What ends the process's run loop after the quit sequence (the Qt loop by
// default; tests record it instead).
void setExitHandler(std::function<void()> handler);
bool isTerminating();

}  // namespace Application
