#pragma once
#include "Quillmoor/Arming/Low.h"
