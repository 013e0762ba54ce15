/*
 * One test that always passes, showing that the program links and starts.
 */
#include <gtest/gtest.h>

TEST(Build, UnitsLink) { SUCCEED(); }
