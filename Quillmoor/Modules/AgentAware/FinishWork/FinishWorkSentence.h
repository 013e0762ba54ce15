#pragma once

// The Finish Work module's settings sentence: how long a Mac is kept awake
// for agents that only wait on the user, and the longest hold. Its two
// numbers write "finishWorkWaitMinutes" and "finishWorkMaxHoldMinutes".

#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> finishWorkSentence(Preferences::Defaults& defaults);
