#pragma once
#include "Quillmoor/Arming/Other.h"
#include "Quillmoor/Arming/Known.h"
