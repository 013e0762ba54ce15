#include "Quillmoor/Modules/ClosedLid/FanBoost/Boost.h"
#include "Quillmoor/Modules/SleepPower/LowPower/Keys.h"
