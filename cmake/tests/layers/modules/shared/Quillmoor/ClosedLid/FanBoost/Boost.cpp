#include "Boost.h"
#include "../Shared/KeyTap.h"
#include <Quillmoor/Shared/LowPowerKeys.h>
