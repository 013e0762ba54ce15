#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"

#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/Localize.h"

namespace {
QString localizedText(const char* key) { return QString::fromStdString(Quill::localize(key)); }
}  // namespace

InlineSentenceView* moduleSentenceView(std::shared_ptr<InlineSentence> sentence,
                                       std::shared_ptr<Preferences::Defaults> defaults, QWidget* parent) {
    auto* view = new InlineSentenceView(std::move(sentence), parent);
    view->setTextColor(Quill::Color::textDim);
    view->setObjectName(moduleSentenceIdentifier);
    view->coachText = localizedText("Drag or scroll a value to change it, or click to type one.");
    view->coachFlipText = localizedText("Click a boxed word to switch it.");
    view->coachTitle = localizedText("Tip");
    view->coachDismissLabel = localizedText("Dismiss");
    view->coachDefaults = std::move(defaults);
    return view;
}
