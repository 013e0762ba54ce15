/*
 * Puts the Mac to sleep through a short-lived power management connection, and reads the root
 * power domain's sleep-disabled flag. The two methods are independent: requestSleep does not
 * consult sleepDisabled.
 */
#include "Quillmoor/Modules/SleepPower/SleepTimer/SystemSleepRequest.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/SleepRequest.h"
#include "QuillmoorCore/DiagnosticLog.h"

using namespace IOKit;

bool SystemSleepRequest::requestSleep() {
    auto write = [this](const std::string& line) {
        if (log) log(line);
        else DiagnosticLog::log(line);
    };
    const io_connect_t connection = IOPMFindPowerManagement(kIOMainPortDefault);
    if (connection == IO_OBJECT_NULL) {
        write("sleep request: no power management connection");
        return false;
    }
    const IOReturn result = IOPMSleepSystem(connection);
    // The cast prints the code as a signed number, so 0xe00002e2 appears as -536870174.
    if (result != kIOReturnSuccess) write("sleep request: refused (" + std::to_string(static_cast<std::int32_t>(result)) + ")");
    (void)IOServiceClose(connection);  // the request is answered; the connection is done with
    return result == kIOReturnSuccess;
}

bool SystemSleepRequest::sleepDisabled() {
    const io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOPMRootDomainClass));
    if (root == IO_OBJECT_NULL) return false;
    const auto value = IORegistryEntryCreateCFProperty(root, kIOPMSleepDisabledKey);
    (void)IOObjectRelease(root);  // our reference, just taken
    // The order matters: get<bool> is reached only once the value is known to exist and be
    // Boolean.
    return value && value->is_boolean() && value->get<bool>();
}
