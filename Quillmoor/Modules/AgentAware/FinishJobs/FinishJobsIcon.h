#pragma once

// Finish Jobs' 32 by 32 pixel glyph: an app window whose progress bar is
// full, under a crescent moon.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& finishJobsIcon();
