#include "Quillmoor/Arming/QuillmoorController.h"

#include "Platform/Foundation/ProcessInfo.h"
#include "QuillmoorCore/DiagnosticLog.h"

volatile uint32_t crashRestoreConnection = 0;

namespace {
constexpr const char* idleAssertionName = "Quillmoor: keeping Mac awake";
constexpr const char* transitionAssertionName = "Quillmoor: protecting closed-lid power transitions";
}  // namespace

IOKit::IOReturn sendLidSleepState(IOKit::io_connect_t connection, bool disabled) {
    const uint64_t input = disabled ? 1 : 0;
    return IOKit::IOConnectCallScalarMethod(connection, IOKit::kPMSetClamshellSleepState, &input, 1, nullptr, nullptr);
}

PowerTransitionAssertion::PowerTransitionAssertion()
    : isRequired([] { return Foundation::isOperatingSystemAtLeastVersion({26, 0, 0}); }),
      create([](const IOKit::CFDictionary& props, IOKit::IOPMAssertionID* id) {
          return IOKit::IOPMAssertionCreateWithProperties(props, id);
      }),
      releaseAssertion([](IOKit::IOPMAssertionID id) { return IOKit::IOPMAssertionRelease(id); }) {}

PowerTransitionAssertion::~PowerTransitionAssertion() { release(); }

bool PowerTransitionAssertion::activate() {
    if (!isRequired()) return true;
    if (isHeld) return true;
    const IOKit::CFDictionary props = {
        {"AssertType", IOKit::kIOPMAssertionTypePreventSystemSleep},
        {"AssertName", transitionAssertionName},
        {"AssertLevel", 255},
        {"SensorsActive", true},
    };
    IOKit::IOPMAssertionID id = 0;
    if (create(props, &id) != IOKit::kIOReturnSuccess) {
        DiagnosticLog::log("power transition protection FAILED to activate");
        return false;
    }
    assertionID = id;
    isHeld = true;
    DiagnosticLog::log("power transition protection active");
    return true;
}

bool PowerTransitionAssertion::release() {
    if (!isHeld) return true;
    const IOKit::IOReturn code = releaseAssertion(assertionID);
    if (code != IOKit::kIOReturnSuccess) {
        DiagnosticLog::log("power transition protection FAILED to release (IOReturn " + std::to_string(code) + ")");
        return false;
    }
    assertionID = 0;
    isHeld = false;
    DiagnosticLog::log("power transition protection released");
    return true;
}

std::unique_ptr<QuillmoorController> QuillmoorController::make() {
    std::unique_ptr<QuillmoorController> controller(new QuillmoorController());
    controller->powerTransitionAssertion = std::make_unique<PowerTransitionAssertion>();
    const IOKit::io_service_t service =
        IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching(IOKit::kIOPMRootDomainClass));
    if (service == 0) return nullptr;
    IOKit::io_connect_t connect = 0;
    if (IOKit::IOServiceOpen(service, IOKit::mach_task_self(), 0, &connect) != IOKit::kIOReturnSuccess) {
        IOKit::IOObjectRelease(service);
        return nullptr;
    }
    controller->root = service;
    controller->connection = connect;
    crashRestoreConnection = connect;
    return controller;
}

QuillmoorController::~QuillmoorController() {
    if (connection != 0) sendLidSleepState(connection, false);
    releaseIdleSleepAssertion(false);
    crashRestoreConnection = 0;
    if (connection != 0) IOKit::IOServiceClose(connection);
    if (root != 0) IOKit::IOObjectRelease(root);
    powerTransitionAssertion.reset();
}

bool QuillmoorController::enable() {
    if (!powerTransitionAssertion->activate()) return false;
    if (sendLidSleepState(connection, true) != IOKit::kIOReturnSuccess) {
        powerTransitionAssertion->release();
        return false;
    }
    if (hasAssertion) return true;
    IOKit::IOPMAssertionID id = 0;
    if (IOKit::IOPMAssertionCreateWithName(IOKit::kIOPMAssertionTypePreventUserIdleSystemSleep, 255, idleAssertionName, &id) ==
        IOKit::kIOReturnSuccess) {
        assertionID = id;
        hasAssertion = true;
        return true;
    }
    sendLidSleepState(connection, false);
    powerTransitionAssertion->release();
    return false;
}

bool QuillmoorController::releaseIdleSleepAssertion(bool keepingPowerTransition) {
    bool released = true;
    if (hasAssertion) {
        const IOKit::IOReturn code = IOKit::IOPMAssertionRelease(assertionID);
        if (code == IOKit::kIOReturnSuccess) {
            assertionID = 0;
            hasAssertion = false;
        } else {
            DiagnosticLog::log("idle-sleep assertion FAILED to release (IOReturn " + std::to_string(code) + ")");
            released = false;
        }
    }
    // Every caller passes false; the flag is kept for the helper's contract.
    const bool transitionReleased = keepingPowerTransition ? true : powerTransitionAssertion->release();
    return released && transitionReleased;
}
