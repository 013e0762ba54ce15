#pragma once

#include <string>

// "%d min" (at least 1), "%d h" or "%d h %d min", localized.
std::string durationText(double seconds);
