#pragma once

// The Agent Status module's settings sentence: which agents the menu row
// counts, chosen from a picker that writes `AgentStatusKeys::providers`.

#include <functional>
#include <memory>

#include "Platform/Preferences/Preferences.h"

class InlineSentence;
class InlinePickerMenu;
class QWidget;

std::shared_ptr<InlineSentence> agentStatusSentence(Preferences::Defaults& defaults);

// The picker's menu: one checked item per choice, in picker order; choosing
// one stores it. `changed` runs after a choice and again once the menu has
// closed.
std::shared_ptr<InlinePickerMenu> agentStatusProvidersMenu(Preferences::Defaults& defaults,
                                                           std::function<void()> changed);
