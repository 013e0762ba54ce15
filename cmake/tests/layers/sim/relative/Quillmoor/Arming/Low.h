#pragma once

#include "../../Platform/Sim/Machine.h"
