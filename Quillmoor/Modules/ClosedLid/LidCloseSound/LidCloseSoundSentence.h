#pragma once

// Lid-Close Sound's settings sentence: a picker of the eight sounds (a
// choice plays it) and the level, 10 to 100 % of the Mac's volume in steps
// of 10.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"

class InlineSentence;
class InlinePickerMenu;
class QWidget;

using LidCloseSoundMenuPresenter = std::function<void(InlinePickerMenu& menu, QWidget* anchor)>;

std::shared_ptr<InlineSentence> lidCloseSoundSentence(Preferences::Defaults& defaults, std::function<void()> preview,
                                                      LidCloseSoundMenuPresenter present);
// The catalog entry's: the preview on the same preferences, the standard presenter.
std::shared_ptr<InlineSentence> lidCloseSoundEntrySentence(Preferences::Defaults& defaults);

// The eight sounds in order, the current one checked; a choice stores it and plays it.
std::shared_ptr<InlinePickerMenu> lidCloseSoundMenu(Preferences::Defaults& defaults, std::function<void()> preview);

// "70%" in the locale's form.
std::string formatSoundLevel(double level);
// Spaces and "%" at either end are dropped; none when not a number.
std::optional<double> parseSoundLevel(const std::string& text);
