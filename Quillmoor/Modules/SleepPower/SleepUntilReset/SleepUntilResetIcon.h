#pragma once

// Sleep Until Reset's catalog icon: an alarm clock with two bells, its hands
// at twelve and three, and a small crescent moon at the upper right.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& sleepUntilResetIcon();
