#pragma once

// Fan Boost's settings sentence: its one value is the fan speed, a percent
// from 30 to 100 in steps of 10 stored under "fanBoostSpeed"; 100 reads
// "full speed".

#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> fanBoostSentence(Preferences::Defaults& defaults);
// "full speed" at 100 or more, else "70% speed".
std::string fanBoostSpeedText(double percent);
// Spaces and "%" at either end are dropped; none when not a number.
std::optional<double> fanBoostSpeedFromText(const std::string& text);
