/*
 * Turns a result code into its platform name for log lines, or into hex when the switch has no
 * case for it.
 */
#include "Platform/IOKit/IOKitTypes.h"

#include <cstdio>

namespace IOKit {

std::string ioReturnName(IOReturn code) {
    switch (code) {
    case kIOReturnSuccess: return "kIOReturnSuccess";
    case kIOReturnError: return "kIOReturnError";
    case kIOReturnNoMemory: return "kIOReturnNoMemory";
    case kIOReturnNoResources: return "kIOReturnNoResources";
    case kIOReturnNoDevice: return "kIOReturnNoDevice";
    case kIOReturnNotPrivileged: return "kIOReturnNotPrivileged";
    case kIOReturnBadArgument: return "kIOReturnBadArgument";
    case kIOReturnUnsupported: return "kIOReturnUnsupported";
    case kIOReturnNotOpen: return "kIOReturnNotOpen";
    case kIOReturnNotReady: return "kIOReturnNotReady";
    case kIOReturnTimeout: return "kIOReturnTimeout";
    case kIOReturnNotPermitted: return "kIOReturnNotPermitted";
    case kIOReturnNotFound: return "kIOReturnNotFound";
    case MACH_SEND_INVALID_DEST: return "MACH_SEND_INVALID_DEST";
    }
    // The cast keeps the sign out of the text: -1 prints as 0xffffffff and 1 as 0x00000001. That
    // is 11 bytes with the terminator, so 16 are enough.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(code));
    return buf;
}

}  // namespace IOKit
