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

    std::function<bool()> isRequired;
    std::function<IOKit::IOReturn(const IOKit::CFDictionary&, IOKit::IOPMAssertionID*)> create;
    std::function<IOKit::IOReturn(IOKit::IOPMAssertionID)> releaseAssertion;
    IOKit::IOPMAssertionID assertionID = 0;
    bool isHeld = false;
};

class QuillmoorController {
public:
    // None when the root domain is missing or cannot be opened.
    static std::unique_ptr<QuillmoorController> make();
    ~QuillmoorController();

    bool enable();
    bool releaseIdleSleepAssertion(bool keepingPowerTransition);

    IOKit::io_service_t root = 0;
    IOKit::io_connect_t connection = 0;
    IOKit::IOPMAssertionID assertionID = 0;
    bool hasAssertion = false;
    std::unique_ptr<PowerTransitionAssertion> powerTransitionAssertion;

private:
    QuillmoorController() = default;
};

// The lid-sleep selector of the root domain's user client.
IOKit::IOReturn sendLidSleepState(IOKit::io_connect_t connection, bool disabled);
