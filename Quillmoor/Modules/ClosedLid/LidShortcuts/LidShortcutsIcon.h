#pragma once

// Lid Shortcuts' 32 by 32 pixel glyph: a shortcut tile laid over a closing lid.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& lidShortcutsIcon();
