#pragma once

// The Agent Screen module's 32 by 32 pixel glyph: an open laptop whose
// screen shows a mouse pointer between lines of text, with a sparkle above.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& agentScreenIcon();
