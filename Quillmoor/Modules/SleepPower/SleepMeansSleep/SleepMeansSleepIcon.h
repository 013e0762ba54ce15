#pragma once

// Sleep Means Sleep's catalog icon: a crescent moon with three small stars
// over a battery lying on its side, filled at the left.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& sleepMeansSleepIcon();
