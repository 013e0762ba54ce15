#pragma once

// The platform forwards to the simulated Mac.
#include "Platform/Sim/Machine.h"
