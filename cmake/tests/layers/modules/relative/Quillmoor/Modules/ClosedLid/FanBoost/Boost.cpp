#include "Boost.h"
#include "../../SleepPower/LowPower/Keys.h"
