#pragma once

// Reading the machine's state in bursts: a handler that asks several
// properties at once reads them from one consistent reading instead of
// locking the machine for each.

#include <functional>
#include <memory>

namespace Host {

// Runs `reads` on one reading of the machine.
void readBatch(const std::function<void()>& reads);

// While one is open on a thread, that thread's reads share one reading,
// taken at the first; a change the thread makes ends it.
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
