#pragma once

// Stay Off When Opened's catalog icon: a laptop whose display shows the
// power symbol, a ring open at the top with a bar through the gap.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& stayOffWhenOpenedIcon();
