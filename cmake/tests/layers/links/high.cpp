// A higher layer that calls down, as layers may.
int low();
int high() { return 1; }
int higher() { return low() + 1; }
