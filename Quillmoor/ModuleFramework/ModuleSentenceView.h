#pragma once
// The sentence view of a module's settings page, with the one-time tip that
// explains the editable values (one seen flag for all sentences).

#include "Platform/Preferences/Preferences.h"

#include <QWidget>

#include <memory>

class InlineSentence;
class InlineSentenceView;

// The view's accessibility identifier (its object name).
inline constexpr const char* moduleSentenceIdentifier = "module-sentence";

InlineSentenceView* moduleSentenceView(std::shared_ptr<InlineSentence> sentence,
                                       std::shared_ptr<Preferences::Defaults> defaults, QWidget* parent = nullptr);
