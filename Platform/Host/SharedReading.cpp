/*
 * Passes batched and scoped reads on to Sim, with Impl keeping Sim's scope type out of the header.
 */
#include "Platform/Host/SharedReading.h"

#include "Platform/Sim/Machine.h"

namespace Host {

void readBatch(const std::function<void()>& reads) { Sim::readBatch(reads); }

struct SharedReadScope::Impl {
    Sim::SharedReadScope scope;
};

SharedReadScope::SharedReadScope() : impl_(std::make_unique<Impl>()) {}
SharedReadScope::~SharedReadScope() = default;

}  // namespace Host
