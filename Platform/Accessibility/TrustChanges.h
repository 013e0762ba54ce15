#pragma once

// Tells when the accessibility trust of a program may have changed (a
// program trusted or untrusted in System Settings), on the main queue.

#include <functional>
#include <memory>

namespace AX {

class TrustChangeObserver {
public:
    explicit TrustChangeObserver(std::function<void()> onChange);
    ~TrustChangeObserver();
    TrustChangeObserver(const TrustChangeObserver&) = delete;
    TrustChangeObserver& operator=(const TrustChangeObserver&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace AX
