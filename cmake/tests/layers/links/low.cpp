// A lower layer that calls up into the higher one.
int high();
int low() { return high() + 1; }
