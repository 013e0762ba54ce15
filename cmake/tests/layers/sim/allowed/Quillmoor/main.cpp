/*
 * Includes both headers but uses neither; the program just returns 0.
 */
#include "Platform/Host/Reading.h"
#include "Platform/Sim/Machine.h"

int main() { return 0; }
