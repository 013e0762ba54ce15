#pragma once

// Caps Lock Arming's face in the catalog: its icon (the gallery's art), its settings sentence
// (how long a Caps Lock arm lasts, stored under "capsLockOneClose") and its
// two walkthrough pages.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"
#include "QuillmoorTokens/PixelGlyph.h"

class InlineSentence;

const PixelGlyph& capsLockIcon();
std::shared_ptr<InlineSentence> capsLockSentence(Preferences::Defaults& defaults);
// One 108 × 72 frame; no time gives the still frame.
std::vector<std::uint32_t> capsLockSwitchPage(std::optional<double> time);
std::vector<std::uint32_t> capsLockStaysOnPage(std::optional<double> time);

namespace SolidScene {
struct Canvas;
}
// A large Caps Lock key cap (outline, face, indicator, glow when lit, arrow).
void capsLockDrawKey(SolidScene::Canvas& scene, int left, int top, int right, int bottom, bool lit, int arrowX, int arrowY);

// The summary template the settings sentence fills; English source and localisation key.
extern const char* const capsLockSummary;
ModuleDescriptor capsLockModule();
