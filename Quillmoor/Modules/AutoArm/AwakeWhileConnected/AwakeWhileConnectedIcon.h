#pragma once
// Awake While Connected's 32 by 32 pixel glyph: a monitor on a stand with a
// terminal prompt on its screen.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& awakeWhileConnectedIcon();
