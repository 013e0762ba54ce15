#pragma once

// Lid Shortcuts' settings sentence: the two shortcut names are pickers
// whose menus list the user's own shortcuts, read through the library.

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsRuntime.h"

class InlineSentence;
class InlinePickerMenu;
class QWidget;

using LidShortcutsMenuPresenter = std::function<void(InlinePickerMenu& menu, QWidget* anchor)>;

std::shared_ptr<InlineSentence> lidShortcutsSentence(Preferences::Defaults& defaults, std::shared_ptr<LidShortcutsLibrary> library,
                                                     LidShortcutsMenuPresenter present);
// The catalog entry's: the shared library and the standard presenter.
std::shared_ptr<InlineSentence> lidShortcutsEntrySentence(Preferences::Defaults& defaults);

// The edge's label, the current name when it is another, then the listed
// shortcuts not already shown (ignoring case); the current name checked.
// With no list: a disabled "Your shortcuts could not be read" last.
std::shared_ptr<InlinePickerMenu> lidShortcutMenu(LidShortcutEdge edge, Preferences::Defaults& defaults,
                                                  const std::optional<ShortcutList>& shortcuts, std::function<void()> onPick);
