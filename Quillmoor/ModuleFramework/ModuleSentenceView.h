#pragma once
// The sentence view of a module's settings page, with the one-time tip that
// explains the editable values (one seen flag for all sentences).

#include "Platform/Preferences/Preferences.h"

#include <QWidget>

#include <memory>

class InlineSentence;
class InlineSentenceView;
struct QuillModule;

// The view's accessibility identifier (its object name).
inline constexpr const char* moduleSentenceIdentifier = "module-sentence";

InlineSentenceView* moduleSentenceView(std::shared_ptr<InlineSentence> sentence,
                                       std::shared_ptr<Preferences::Defaults> defaults, QWidget* parent = nullptr);

// The module's sentence against `defaults`, or none. A sentence that does
// not reload itself gets a reload that reads its values anew from the
// settings (a value changed from the menu or another window shows at once).
std::shared_ptr<InlineSentence> moduleSentence(const QuillModule& module, Preferences::Defaults& defaults);
