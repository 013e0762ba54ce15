#pragma once
// Awake While Connected's settings sentence: which connections count (a
// picker), how often to check and how long to stay armed after the last
// connection (numbers). Every change is stored at once; the runtime picks it
// up through its preferences observer.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnected.h"

#include <functional>
#include <memory>
#include <string>

class InlineSentence;
class InlinePickerMenu;
class QWidget;

namespace AwakeWhileConnectedSentence {

// Shows the kinds menu at the token's view.
using Present = std::function<void(const std::shared_ptr<InlinePickerMenu>& menu, QWidget* anchor)>;
// Pops the menu up with its top-left corner 4 points below the view.
void popUpBelow(const std::shared_ptr<InlinePickerMenu>& menu, QWidget* anchor);

std::shared_ptr<InlineSentence> sentence(Preferences::Defaults& defaults, Present present = popUpBelow);

// The localized title of a kind.
std::string title(AwakeWhileConnectedKinds kinds);
// One checked item per kind, in order; choosing one stores it. `changed`
// runs after a choice and again once the menu has closed.
std::shared_ptr<InlinePickerMenu> kindsMenu(Preferences::Defaults& defaults, std::function<void()> changed);

void setKinds(AwakeWhileConnectedKinds kinds, Preferences::Defaults& defaults);
void setPollSeconds(double seconds, Preferences::Defaults& defaults);
void setLingerMinutes(double minutes, Preferences::Defaults& defaults);

}  // namespace AwakeWhileConnectedSentence
