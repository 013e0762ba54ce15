#pragma once
#include "Quillmoor/App/High.h"
