#pragma once
// Home Server's 32 by 32 pixel glyph: three rack units stacked, on a floor line.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& homeServerIcon();
