/*
 * Keeps the Mac awake with up to three holds: a transition assertion, the lid-sleep flag on a
 * root-domain connection and an idle-sleep assertion. enable takes them in that order and, when a
 * later one is refused, backs out through the earlier ones. Turning off is split in two calls,
 * clearLidSleepFlag for the flag and releaseIdleSleepAssertion for the assertions. make opens the
 * connection and publishes it in a global word; the destructor clears the flag while the
 * connection is still open.
 */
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
    // Where the system does not need the assertion, this succeeds while isHeld_ stays false, so
    // enable needs no version check of its own and release has nothing to do.
    if (!isRequired()) return true;
    if (isHeld_) return true;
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
    assertionID_ = id;
    isHeld_ = true;
    DiagnosticLog::log("power transition protection active");
    return true;
}

bool PowerTransitionAssertion::release() {
    if (!isHeld_) return true;
    const IOKit::IOReturn code = releaseAssertion(assertionID_);
    // On a refusal the ID and isHeld_ stay as they are, so a later release can try the same
    // assertion again.
    if (code != IOKit::kIOReturnSuccess) {
        DiagnosticLog::log("power transition protection FAILED to release (IOReturn " + std::to_string(code) + ")");
        return false;
    }
    assertionID_ = 0;
    isHeld_ = false;
    DiagnosticLog::log("power transition protection released");
    return true;
}

std::unique_ptr<QuillmoorController> QuillmoorController::make() {
    std::unique_ptr<QuillmoorController> controller(new QuillmoorController());
    // Created before the first early return: the destructor also runs for a controller dropped on
    // failure, and it calls release through this pointer.
    controller->powerTransitionAssertion_ = std::make_unique<PowerTransitionAssertion>();
    const IOKit::io_service_t service =
        IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching(IOKit::kIOPMRootDomainClass));
    if (service == 0) return nullptr;
    IOKit::io_connect_t connect = 0;
    if (IOKit::IOServiceOpen(service, IOKit::mach_task_self(), 0, &connect) != IOKit::kIOReturnSuccess) {
        (void)IOKit::IOObjectRelease(service);  // our reference, just taken
        return nullptr;
    }
    controller->root_ = service;
    controller->connection_ = connect;
    crashRestoreConnection = connect;
    return controller;
}

QuillmoorController::~QuillmoorController() {
    if (connection_ != 0) {
        if (const IOKit::IOReturn code = sendLidSleepState(connection_, false); code != IOKit::kIOReturnSuccess)
            DiagnosticLog::log("lid sleep flag FAILED to clear at teardown (IOReturn " + std::to_string(code) + ")");
    }
    releaseIdleSleepAssertion(false);
    // Zeroed before the close, so whoever reads the word afterwards does not pick up a closed
    // connection.
    crashRestoreConnection = 0;
    // Teardown: the connection and the reference end with the process in any case.
    if (connection_ != 0) (void)IOKit::IOServiceClose(connection_);
    if (root_ != 0) (void)IOKit::IOObjectRelease(root_);
    // The assertion's own destructor calls release, so one that was refused above gets a second
    // attempt here.
    powerTransitionAssertion_.reset();
}

bool QuillmoorController::enable() {
    // Taken first, so that the protection is already held when the lid-sleep flag changes.
    if (!powerTransitionAssertion_->activate()) return false;
    if (sendLidSleepState(connection_, true) != IOKit::kIOReturnSuccess) {
        powerTransitionAssertion_->release();
        return false;
    }
    // A repeated enable sends the flag again but keeps the idle assertion it has; a second one
    // would overwrite assertionID_ and leave the first without an owner.
    if (hasAssertion_) return true;
    IOKit::IOPMAssertionID id = 0;
    if (IOKit::IOPMAssertionCreateWithName(IOKit::kIOPMAssertionTypePreventUserIdleSystemSleep, 255, idleAssertionName, &id) ==
        IOKit::kIOReturnSuccess) {
        assertionID_ = id;
        hasAssertion_ = true;
        return true;
    }
    if (const IOKit::IOReturn code = sendLidSleepState(connection_, false); code != IOKit::kIOReturnSuccess)
        DiagnosticLog::log("lid sleep flag FAILED to clear after the idle-sleep assertion was refused (IOReturn " + std::to_string(code) + ")");
    powerTransitionAssertion_->release();
    return false;
}

bool QuillmoorController::clearLidSleepFlag() {
    return sendLidSleepState(connection_, false) == IOKit::kIOReturnSuccess;
}

bool QuillmoorController::releaseIdleSleepAssertion(bool keepingPowerTransition) {
    bool released = true;
    if (hasAssertion_) {
        const IOKit::IOReturn code = IOKit::IOPMAssertionRelease(assertionID_);
        if (code == IOKit::kIOReturnSuccess) {
            assertionID_ = 0;
            hasAssertion_ = false;
        } else {
            DiagnosticLog::log("idle-sleep assertion FAILED to release (IOReturn " + std::to_string(code) + ")");
            released = false;
        }
    }
    // The fresh-connection fallback of a disarm may keep the transition protection.
    const bool transitionReleased = keepingPowerTransition ? true : powerTransitionAssertion_->release();
    // A refused idle release does not skip the transition release; both are attempted and the
    // result is false when either failed.
    return released && transitionReleased;
}
