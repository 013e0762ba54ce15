// Every built-in module's settings sentence as the settings window shows it:
// its view, its tip and one edit through a token reaching the preferences.

#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// Plain processEvents does not deliver deferred deletes outside a running event loop, so they are
// sent explicitly. Three rounds let events posted while handling one round arrive in the next.
void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Starts from a fresh home, so the tip has not been seen yet. The texts are checked before the
// window is shown, the tip itself only after 0.6 virtual seconds.
TEST(ModuleSentenceView, CarriesTheTipTextsAndTheIdentifier) {
    ensureQtApplication();
    TempHome home;
    VirtualTimers clock;
    auto defaults = Preferences::Defaults::standard();
    auto n = std::make_shared<InlineNumber>(30, InlineScale({15, 60}, 15.0), "Delay",
                                            [](double v) { return InlineNumber::plain(v); });
    QWidget window;
    window.resize(600, 300);
    // The single %@ in the pattern is the place the one number slot fills.
    auto* view = moduleSentenceView(std::make_shared<InlineSentence>("Wait %@", std::vector{InlineSlot::number(n)}),
                                    defaults, &window);
    view->setGeometry(10, 10, 552, 60);
    EXPECT_EQ(view->objectName(), QString("module-sentence"));
    EXPECT_EQ(view->textColor(), Quill::Color::textDim);
    EXPECT_EQ(view->coachText, QString("Drag or scroll a value to change it, or click to type one."));
    EXPECT_EQ(view->coachFlipText, QString("Click a boxed word to switch it."));
    EXPECT_EQ(view->coachTitle, QString("Tip"));
    EXPECT_EQ(view->coachDismissLabel, QString("Dismiss"));
    window.show();
    pump();
    clock.advance(0.6);
    pump();
    ASSERT_NE(view->coach(), nullptr);
    // The flag is already set while the tip is still up, without waiting for it to be dismissed.
    EXPECT_TRUE(defaults->boolForKey("inlineValuesCoachSeen"));
}

// Runs the same checks on each module that has a sentence, then makes one edit and looks for it in
// that module's preferences. The final count keeps the test from passing with few or no sentences
// checked.
TEST(ModuleSentenceView, EveryBuiltInSentenceRendersAndEdits) {
    ensureQtApplication();
    int sentences = 0;
    for (const auto& module : makeBuiltInModules()) {
        if (!module.sentence) continue;
        // A home and clock per module keep one module's edit from counting as a change in the
        // next.
        TempHome home;
        VirtualTimers clock;
        auto defaults = Preferences::Defaults::standard();
        // Marks the tip as seen in advance, under the key the test above finds set after showing
        // it.
        defaults->set("inlineValuesCoachSeen", true);
        auto sentence = module.sentence(*defaults);
        // A failed ASSERT leaves the whole test, so later modules are not checked after it.
        ASSERT_NE(sentence, nullptr) << module.id;
        ++sentences;
        QWidget window;
        window.resize(600, 400);
        auto* view = moduleSentenceView(sentence, defaults, &window);
        view->setGeometry(10, 10, 552, 200);
        window.show();
        pump();
        const auto tokens = view->allTokens();
        ASSERT_FALSE(tokens.empty()) << module.id;
        EXPECT_GE(view->laidOutHeight(), 24) << module.id;
        EXPECT_FALSE(view->placedWords().empty()) << module.id;
        const QImage image = view->renderImage(1);
        EXPECT_FALSE(image.isNull()) << module.id;

        // One change through a token reaches the module's preferences.
        bool edited = false;
        for (auto* token : tokens) {
            if (auto* number = qobject_cast<InlineNumberTokenView*>(token)) {
                // The second call runs only if the first returns false, so a number that cannot go
                // up is moved down instead.
                edited = number->step(1) || number->step(-1);
            } else if (auto* flip = qobject_cast<InlineChoiceTokenView*>(token)) {
                flip->flip();
                edited = true;
            }
            // One successful edit is enough, and stopping here leaves the other tokens as they
            // were.
            if (edited) break;
        }
        if (!edited) continue;  // pickers only: their menus belong to the module
        // Gives timers due within a virtual second their turn before the preferences are read.
        clock.advance(1.0);
        pump();
        // Apart from the tip flag the store started fresh, so a non-default value here has to come
        // from the edit.
        EXPECT_TRUE(module.hasNonDefaultValues(*defaults)) << module.id;
        // Both texts are read after the edit, so a label left over from the old value would fail.
        EXPECT_EQ(view->ax().label, QString::fromStdString(sentence->plainText())) << module.id;
    }
    EXPECT_GE(sentences, 10);
}

}  // namespace
