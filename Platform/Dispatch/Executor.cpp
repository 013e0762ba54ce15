#include "Platform/Dispatch/Executor.h"

namespace Dispatch {

void runOn(const Executor& executor, std::function<void()> work) {
    if (executor)
        executor(std::move(work));
    else
        work();
}

Executor onQueue(Queue queue) {
    return [queue = std::move(queue)](std::function<void()> work) { queue.async(std::move(work)); };
}

}  // namespace Dispatch
