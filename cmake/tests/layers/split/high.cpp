/*
 * Defines `Catalog::shared`, which calls down to `Catalog::assemble` for its result.
 */
#include "low.h"
int Catalog::shared() { return assemble(); }
