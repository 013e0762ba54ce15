#pragma once

// The Agent Notifications module's 32 by 32 pixel glyph: a ringing bell
// with a badge and a sparkle, over a base line.

#include "QuillmoorTokens/PixelGlyph.h"

const PixelGlyph& agentNotificationsIcon();
