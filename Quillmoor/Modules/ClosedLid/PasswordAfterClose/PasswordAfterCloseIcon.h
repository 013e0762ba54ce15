#pragma once

// Password After Close's 32 by 32 pixel glyph: a fingerprint on a key.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& passwordAfterCloseIcon();
