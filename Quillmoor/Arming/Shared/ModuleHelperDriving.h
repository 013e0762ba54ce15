#pragma once
// A module's own way to the shared privileged helper: the daemon's
// registration, the module's entry in the helper's users, a connection held
// while the module needs the daemon up, and, for the modules that write SMC
// keys, a lease of their own. Each module's driving interface adds its own
// calls to these; tests hand the runtimes fakes of it.

#include "QuillmoorCore/PrivilegedHelper.h"

#include <functional>
#include <memory>
#include <string>

class ModuleHelperDriving {
public:
    virtual ~ModuleHelperDriving() = default;
    virtual HelperRegistrationStatus registrationStatus() const = 0;
    virtual void require() = 0;
    virtual void release() = 0;
    // Whether `privilegedHelperUsers` lists the module.
    virtual bool isUser() const = 0;
    virtual void holdConnection() = 0;
    virtual void releaseConnection() = 0;
};

// The same for a module whose runtime names itself in each call.
class HelperUsersDriving {
public:
    virtual ~HelperUsersDriving() = default;
    virtual HelperRegistrationStatus registrationStatus() const = 0;
    virtual void require(const std::string& user) = 0;
    virtual void release(const std::string& user) = 0;
    virtual bool isUser(const std::string& user) const = 0;
};

class ModuleHelperLeasing {
public:
    virtual ~ModuleHelperLeasing() = default;
    virtual bool isOpen() const = 0;
    // The daemon ended the lease without the owner's doing.
    std::function<void()> onDropped;
    // Twice is harmless.
    virtual void end() = 0;
};

// Holds the helper connection while `wanted` (asked again at each call, so a
// connection the client lost comes back) and releases it once when no longer
// wanted; `heldLine` and "helper connection released" mark the edges.
template <class Driver, class Say>
void syncHelperConnection(Driver& driver, bool& holds, bool wanted, const char* heldLine, Say&& say) {
    if (wanted) {
        if (!holds) say(heldLine);
        holds = true;
        driver.holdConnection();
    } else if (holds) {
        holds = false;
        driver.releaseConnection();
        say("helper connection released");
    }
}

// The module's open lease, else a new one whose drop is handed to
// `dropped(lease)`; none when the helper gives none.
template <class Lease, class Driver, class Dropped>
std::shared_ptr<Lease> reuseOrOpenLease(std::shared_ptr<Lease>& lease, Driver& driver, Dropped dropped) {
    if (lease && lease->isOpen()) return lease;
    auto opened = driver.openLease();
    if (!opened) return nullptr;
    std::weak_ptr<Lease> weakLease = opened;
    opened->onDropped = [dropped = std::move(dropped), weakLease] {
        if (auto gone = weakLease.lock()) dropped(gone);
    };
    lease = opened;
    return opened;
}
