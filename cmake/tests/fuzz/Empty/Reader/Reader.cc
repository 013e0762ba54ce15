// a source the unit builds, no fuzz target
