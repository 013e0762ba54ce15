#include "Platform/Sim/Machine.h"
