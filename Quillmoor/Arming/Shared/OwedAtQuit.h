#pragma once

// What must be written before the process ends. The quit sequence ends the
// process as soon as it returns: no exit handlers, no `aboutToQuit`, no
// destructor of a long-lived object runs after it. Whatever holds a write
// back (a delayed save, a coalesced store) registers it here, and the quit
// sequence runs every registered write, in the order registered, before it
// gives anything back. Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace OwedAtQuit {

// Registers `write` until the returned token is dropped. `owner` names it in
// the log line the quit writes when it runs it ("quit: writing <owner>").
[[nodiscard]] std::shared_ptr<void> add(std::string owner, std::function<void()> write);

// Runs every write still registered, once each, in the order registered.
// A write registered meanwhile runs in the same pass.
void runAll();

}  // namespace OwedAtQuit
