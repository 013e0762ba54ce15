#pragma once

// Bluetooth Off While Closed's 32 by 32 pixel glyph: the Bluetooth rune on a
// rounded badge.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& bluetoothOffIcon();
