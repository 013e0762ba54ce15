#include "Quillmoor/ClosedLid/FanBoost/Boost.h"
#include "Quillmoor/SleepPower/LowPower/Keys.h"
