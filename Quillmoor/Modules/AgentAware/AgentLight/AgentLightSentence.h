#pragma once

// Agent Light's settings sentence: its one value is how long the light stays
// green after the agents finish, 15 to 720 minutes stored under
// "agentLightGreenMinutes".

#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> agentLightSentence(Preferences::Defaults& defaults);
