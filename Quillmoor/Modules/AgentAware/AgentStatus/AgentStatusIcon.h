#pragma once

// The Agent Status module's 32 by 32 pixel glyph: the menu bar with the
// status item lit, and under it an open menu of three groups of rows.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& agentStatusIcon();
