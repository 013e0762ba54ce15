#pragma once

#include "Platform/Host/Reading.h"
