#pragma once

// Fan Boost's 32 by 32 pixel glyph: a fan in a square housing on a stand.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& fanBoostIcon();
