#include "Boost.h"
#include "../Shared/KeyTap.h"
#include <Quillmoor/Arming/Shared/LowPowerKeys.h>
