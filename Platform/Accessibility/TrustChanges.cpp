/*
 * Turns "accessibility" events of the simulated machine into plain calls of the given function,
 * which must read the trust itself.
 */
#include "Platform/Accessibility/TrustChanges.h"

#include "Platform/Sim/Events.h"

namespace AX {

struct TrustChangeObserver::Impl {
    Impl(Dispatch::Executor queue, std::function<void()> onChange)
        : observer("accessibility", std::move(queue), [onChange = std::move(onChange)](const Sim::Event&) { onChange(); }) {}
    Sim::KindObserver observer;
};

TrustChangeObserver::TrustChangeObserver(std::function<void()> onChange)
    : impl_(std::make_unique<Impl>(Dispatch::onQueue(Dispatch::Queue::main()), std::move(onChange))) {}

// Impl is complete here, as unique_ptr needs to delete it.
TrustChangeObserver::~TrustChangeObserver() = default;

}  // namespace AX
