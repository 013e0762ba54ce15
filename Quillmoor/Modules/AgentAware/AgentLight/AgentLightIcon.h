#pragma once

// Agent Light's 32 by 32 pixel glyph: a MagSafe plug with its lit LED, rays
// above it and the cable running off to the right and down.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& agentLightIcon();
