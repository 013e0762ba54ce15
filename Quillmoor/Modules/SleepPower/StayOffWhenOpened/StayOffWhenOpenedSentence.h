#pragma once
// Stay Off When Opened's settings sentence: what stays off (the lid and
// power, or the lid only), or, while a restore waits for the helper's
// approval, the way to Login Items.

#include <functional>
#include <memory>

class InlineSentence;
namespace Preferences {
class Defaults;
}

extern const char* const stayOffWhenOpenedSummary;

// `turnOnAccess` is what the Login Items slot runs.
std::shared_ptr<InlineSentence> stayOffWhenOpenedSentence(Preferences::Defaults& defaults, const std::function<void()>& turnOnAccess);
