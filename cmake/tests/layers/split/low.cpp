/*
 * Defines Catalog's constructor and `assemble`, but leaves `shared` to high.cpp.
 */
#include "low.h"
Catalog::Catalog() = default;
int Catalog::assemble() { return 1; }
