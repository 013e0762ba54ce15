#pragma once

// The Agent Screen module's settings sentence: its one value is how long the
// dark panel stays on after agents stop needing it, stored in whole minutes
// under "agentScreenOffMinutes".

#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> agentScreenSentence(Preferences::Defaults& defaults);
