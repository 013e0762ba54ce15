#pragma once

// Password After Close's settings sentence: whether it applies with an
// external display connected and whether the Mac locks at once or after its
// usual delay. The template follows the two choices.

#include <memory>
#include <string>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> passwordAfterCloseSentence(Preferences::Defaults& defaults);
// The template for the choices (index 1: "even with an external display
// connected"; index 1: "after your usual delay").
std::string passwordAfterCloseTemplate(int externalDisplayIndex, int delayIndex);
