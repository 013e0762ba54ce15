#pragma once

#include "QuillmoorTokens/PixelGlyph.h"

// The module's 32 by 32 icon, built once.
const PixelGlyph& armOnScheduleIcon();
