/*
 * Builds a module's settings sentence and keeps it in step with the stored preferences. The
 * sentence comes from the module's own builder; when it has no reload yet, it gets one that runs
 * the builder again and copies the fresh slot values into the existing object, so whoever holds
 * that object keeps it. A second function wraps a sentence in a view and hands it the texts and
 * the store for the tip.
 */
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/Localize.h"

namespace {
QString localizedText(const char* key) { return QString::fromStdString(Quill::localize(key)); }
// Takes the values of a sentence built afresh, slot by slot, without
// telling their owners (nothing is written back).
void takeValues(const InlineSentence& into, const InlineSentence& from) {
    const auto& mine = into.slotList();
    const auto& theirs = from.slotList();
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        // Slots pair by position, so a slot whose kind differs is left alone. Equal kinds also
        // make the unchecked `theirs[i].as...()` reads below valid.
        if (mine[i].kind() != theirs[i].kind()) continue;
        if (auto number = mine[i].asNumber()) {
            const auto fresh = theirs[i].asNumber();
            number->set(fresh->value(), false);
            if (number->state() != fresh->state()) number->setState(fresh->state());
        } else if (auto choice = mine[i].asChoice()) {
            choice->select(theirs[i].asChoice()->index(), false);
        } else if (auto picker = mine[i].asPicker()) {
            if (picker->title() != theirs[i].asPicker()->title()) picker->setTitle(theirs[i].asPicker()->title());
        }
    }
}

}  // namespace

std::shared_ptr<InlineSentence> moduleSentence(const QuillModule& module, Preferences::Defaults& defaults) {
    if (!module.sentence) return nullptr;
    auto sentence = module.sentence(defaults);
    if (!sentence || sentence->reload) return sentence;
    // The reload is stored inside the sentence itself, so a strong pointer here would be a cycle
    // that never frees it. `defaults` must already be owned by a shared_ptr.
    std::weak_ptr<InlineSentence> weakSentence = sentence;
    std::weak_ptr<Preferences::Defaults> weakDefaults = defaults.shared_from_this();
    // The builder is copied, so the reload does not depend on `module` staying alive.
    sentence->reload = [weakSentence, weakDefaults, build = module.sentence] {
        auto self = weakSentence.lock();
        auto store = weakDefaults.lock();
        if (!self || !store) return;
        if (auto fresh = build(*store)) takeValues(*self, *fresh);
    };
    return sentence;
}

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
