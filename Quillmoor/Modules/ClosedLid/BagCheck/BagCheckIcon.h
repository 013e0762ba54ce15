#pragma once

// Bag Check's 32 by 32 pixel glyph: a backpack with its flap, buckle and
// front pocket, heat rising above it and a small spark.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& bagCheckIcon();
