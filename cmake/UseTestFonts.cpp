// Linked into every test program: the program, and whatever it starts (the
// application, the scripts that render the pictures), draws with the tests'
// own font configuration (cmake/TestFonts.conf.in) instead of the machine's,
// whatever FONTCONFIG_FILE said, before any font is looked up.

#include <stdlib.h>

namespace {

[[maybe_unused]] const int useTestFonts = [] { return ::setenv("FONTCONFIG_FILE", QUILLMOOR_TEST_FONTCONFIG, 1); }();

}  // namespace
