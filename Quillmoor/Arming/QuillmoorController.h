#pragma once

// The one owner of the application's connection to the power-management
// root domain: sets the lid-sleep flag and holds the idle-sleep assertion
// (and, where the system needs it, the power-transition assertion).

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerAssertions.h"

// The open connection, for the crash and termination signal handlers; 0 when
// there is none. A plain word written on the main thread only.
extern volatile uint32_t crashRestoreConnection;

class PowerTransitionAssertion {
public:
    PowerTransitionAssertion();
    ~PowerTransitionAssertion();

    bool activate();
    bool release();
    bool isHeld() const { return isHeld_; }

    // The system's calls, replaceable by tests.
    std::function<bool()> isRequired;
    std::function<IOKit::IOReturn(const IOKit::CFDictionary&, IOKit::IOPMAssertionID*)> create;
    std::function<IOKit::IOReturn(IOKit::IOPMAssertionID)> releaseAssertion;

private:
    IOKit::IOPMAssertionID assertionID_ = 0;
    bool isHeld_ = false;
};

class QuillmoorController {
public:
    // None when the root domain is missing or cannot be opened.
    static std::unique_ptr<QuillmoorController> make();
    ~QuillmoorController();

    bool enable();
    // Clears the lid-sleep flag on this connection; false when refused.
    bool clearLidSleepFlag();
    bool releaseIdleSleepAssertion(bool keepingPowerTransition);

    IOKit::io_service_t rootDomain() const { return root_; }
    PowerTransitionAssertion& transitionProtection() { return *powerTransitionAssertion_; }
    const PowerTransitionAssertion& transitionProtection() const { return *powerTransitionAssertion_; }

private:
    QuillmoorController() = default;

    IOKit::io_service_t root_ = 0;
    IOKit::io_connect_t connection_ = 0;
    IOKit::IOPMAssertionID assertionID_ = 0;
    bool hasAssertion_ = false;
    std::unique_ptr<PowerTransitionAssertion> powerTransitionAssertion_;
};

// The lid-sleep selector of the root domain's user client.
[[nodiscard]] IOKit::IOReturn sendLidSleepState(IOKit::io_connect_t connection, bool disabled);
