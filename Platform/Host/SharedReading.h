#pragma once

// Reading the machine's state in bursts.

#include <functional>
#include <memory>

namespace Host {

// Runs `reads` on one reading of the machine.
void readBatch(const std::function<void()>& reads);

// While one is open on a thread, that thread's reads share one consistent
// reading of the machine, taken at the first, so a burst of handlers on the
// main thread does not lock the machine for every property. A change the
// thread makes ends it: the next read sees what it wrote.
class SharedReadScope {
public:
    SharedReadScope();
    ~SharedReadScope();
    SharedReadScope(const SharedReadScope&) = delete;
    SharedReadScope& operator=(const SharedReadScope&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Host
