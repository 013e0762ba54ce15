#pragma once

// Where a platform callback runs: a dispatch queue, a run loop, or (empty)
// the thread that delivers it.

#include "Platform/Dispatch/Dispatch.h"

#include <functional>

namespace Dispatch {

using Executor = std::function<void(std::function<void()>)>;

// Runs `work` on `executor`, or right here when there is none.
void runOn(const Executor& executor, std::function<void()> work);

// An executor that runs work asynchronously on `queue` (Queue::main() for the
// main queue and main run loop).
Executor onQueue(Queue queue);

}  // namespace Dispatch
