#include "Quillmoor/Modules/ClosedLid/FanBoost/Boost.h"

#include "Platform/Sim/Machine.h"
