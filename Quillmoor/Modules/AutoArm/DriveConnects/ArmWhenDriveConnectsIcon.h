#pragma once
// Arm When a Drive Connects' 32 by 32 pixel glyph: an external drive with
// its seam, label strip and light, standing on a shelf.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& armWhenDriveConnectsIcon();
