#pragma once

// The Keep Awake module's settings sentence: how many lengths the menu
// offers, the lengths themselves and whether the screen stays on. Its
// controls write "keepAwakeLengths" and "keepAwakeScreen" back.

#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> keepAwakeSentence(Preferences::Defaults& defaults);
