#pragma once

// Sleep Until Reset's settings sentence: its summary with the resume time
// as the one number.

#include <memory>

class InlineSentence;
namespace Preferences {
class Defaults;
}

std::shared_ptr<InlineSentence> sleepUntilResetSentence(Preferences::Defaults& defaults);
// Rounds to whole minutes, halves away from zero, and stores them.
void storeResumeMinutes(double value, Preferences::Defaults& defaults);
