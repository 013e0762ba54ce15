/*
 * Reads and writes the Caps Lock lock state over one HID parameter connection that opens when
 * first needed and is kept for later calls. Both calls try once and, on failure, close and reopen
 * the connection for a second and last try. A second failure leaves it closed, so the next call
 * begins with a fresh open.
 */
#include "Quillmoor/Modules/ClosedLid/Shared/CapsLockLockState.h"

#include "Platform/HID/HIDSystem.h"

using namespace IOKit;

CapsLockLockState::~CapsLockLockState() { close(); }

bool CapsLockLockState::open() {
    if (connection != 0) return true;
    // The lookup consumes the matching dictionary, so only the service is left to release.
    const io_service_t service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOHIDSystemClass));
    if (service == IO_OBJECT_NULL) return false;
    io_connect_t opened = 0;
    if (IOServiceOpen(service, mach_task_self(), kIOHIDParamConnectType, &opened) == kIOReturnSuccess) connection = opened;
    (void)IOObjectRelease(service);  // our reference, just taken: the open holds the service
    return connection != 0;
}

void CapsLockLockState::close() {
    if (connection == 0) return;
    (void)IOServiceClose(connection);  // a connection being let go: nothing to retry
    connection = 0;
}

std::optional<bool> CapsLockLockState::read() {
    if (!open()) return std::nullopt;
    bool on = false;
    if (IOHIDGetModifierLockState(connection, kIOHIDCapsLockState, &on) == kIOReturnSuccess) return on;
    // open() returns at once while a connection is held, so the failing one must be closed first
    // to get a new one.
    close();
    if (!open()) return std::nullopt;
    if (IOHIDGetModifierLockState(connection, kIOHIDCapsLockState, &on) == kIOReturnSuccess) return on;
    close();
    return std::nullopt;
}

bool CapsLockLockState::write(bool on) {
    if (!open()) return false;
    if (IOHIDSetModifierLockState(connection, kIOHIDCapsLockState, on) == kIOReturnSuccess) return true;
    close();
    if (!open()) return false;
    if (IOHIDSetModifierLockState(connection, kIOHIDCapsLockState, on) == kIOReturnSuccess) return true;
    close();
    return false;
}
