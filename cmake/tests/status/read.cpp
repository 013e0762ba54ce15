// The same call with its status read, and one let go on purpose.
#include "Platform/IOKit/IOKit.h"

bool letGo(IOKit::io_object_t object) { return IOKit::IOObjectRelease(object) == IOKit::kIOReturnSuccess; }
void letGoAtTeardown(IOKit::io_object_t object) { (void)IOKit::IOObjectRelease(object); }
