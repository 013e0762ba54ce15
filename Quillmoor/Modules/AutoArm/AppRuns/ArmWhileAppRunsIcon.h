#pragma once
// Arm While an App Runs' 32 by 32 pixel glyph: an app window with a play
// symbol and a progress bar, on a shelf.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& armWhileAppRunsIcon();
