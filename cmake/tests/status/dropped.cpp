// Project code that lets a platform call's status fall on the floor.
#include "Platform/IOKit/IOKit.h"

void letGo(IOKit::io_object_t object) { IOKit::IOObjectRelease(object); }
