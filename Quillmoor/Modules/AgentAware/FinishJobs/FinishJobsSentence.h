#pragma once

// The Finish Jobs module's settings sentence: how long the Mac stays awake
// after the last handed-off app finished, and the longest hold. Its two
// numbers write "finishJobsGraceMinutes" and "finishJobsMaxHoldMinutes".

#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;

std::shared_ptr<InlineSentence> finishJobsSentence(Preferences::Defaults& defaults);
