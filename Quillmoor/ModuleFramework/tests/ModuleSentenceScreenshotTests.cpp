// Renders the Keep Awake, Finish Work and Low Power While Closed sentences as
// the settings window shows them (at rest, a token hovered, a token dragged,
// the first-use tip) and writes them as PNG files to <build>/screenshots
// (docs/screenshots holds copies of them).

#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkSentence.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeSentence.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Modules/SleepPower/LowPowerWhileClosed/LowPowerWhileClosed.h"
#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpenedSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include <filesystem>
#include <functional>

namespace {

using ScreenshotSupport::outputDirectory;
using ScreenshotSupport::pump;
using ScreenshotSupport::countNear;

// A 600 by 200 window becomes a 1200 by 400 pixel image. The image carries the same number as its
// device pixel ratio, so painting still works in window units.
constexpr double scale = 2.0;




// The tip look is the one that hands the defaults store to the view. The hovered and dragged looks
// act on a single token and rest touches none.
enum class Look { rest, hovered, dragged, tip };

class ModuleSentenceScreenshots : public ::testing::Test {
protected:
    // Qt widgets need an application object first, and the bundled fonts have to be registered
    // before any text is measured or drawn, so both happen once ahead of the tests.
    static void SetUpTestSuite() {
        ensureQtApplication();
        Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts");
    }

    // Builds a new window, view and sentence for one picture, puts them in the wanted look, lets
    // virtual time settle and paints the result. The image checked by the caller is the one in
    // memory, not one read back from the PNG file.
    QImage shoot(const std::function<std::shared_ptr<InlineSentence>(Preferences::Defaults&)>& make, Look look,
                 const std::string& name) {
        // The order of these locals matters: the home is in place before the standard defaults are
        // fetched, and the clock before the view exists. They are destroyed in reverse, so the
        // window goes before the clock and the home.
        TempHome home;
        VirtualTimers clock;
        auto defaults = Preferences::Defaults::standard();
        QWidget window;
        window.resize(600, 200);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Quill::Color::s1.toQColor());
        window.setPalette(palette);
        // Without a defaults store the view gets null here, which keeps the first-use tip out of
        // the other three looks.
        auto* view = moduleSentenceView(make(*defaults), look == Look::tip ? defaults : nullptr, &window);
        view->coachHost = &window;
        // The width leaves equal margins: 24 + 552 + 24 = 600. The height has to be asked for at
        // the same 552, since the wrapping depends on it.
        view->setGeometry(24, 24, 552, view->heightForWidth(552));
        window.show();
        pump();
        auto tokens = view->allTokens();
        InlineTokenView* first = tokens.empty() ? nullptr : tokens.front();
        // A number token is preferred because it is the kind that can be scrubbed. Failing that
        // the first token stands, and with no tokens the pointer stays null and the looks below do
        // nothing.
        for (auto* t : tokens)
            if (auto* n = qobject_cast<InlineNumberTokenView*>(t)) {
                first = n;
                break;
            }
        switch (look) {
            case Look::rest:
                break;
            case Look::hovered:
                if (first) first->simulateHover(true);
                break;
            case Look::dragged:
                // The cast of a null pointer gives null, so an empty sentence falls through both
                // branches. A choice token is pressed and not released here, and a token of
                // another kind is left at rest.
                if (auto* n = qobject_cast<InlineNumberTokenView*>(first)) n->simulateScrub(12, false);
                else if (auto* c = qobject_cast<InlineChoiceTokenView*>(first)) c->pressAt({2, 2}, {});
                break;
            case Look::tip:
                // Moves virtual time past the tip's delay, so the test does not really wait.
                clock.advance(0.6);
                pump();
                break;
        }
        // Every spring and roll at rest (the drag's hold is still on).
        for (int i = 0; i < 30; ++i) {
            // Thirty steps of 1/30 add up to one virtual second. Pumping after each step lets the
            // work it queued run before time moves on.
            clock.advance(1.0 / 30);
            pump();
        }
        if (look == Look::tip) {
            // An ASSERT macro would not compile in a function that returns a value, so a missing
            // tip is recorded here and the null check below guards the call.
            EXPECT_NE(view->coach(), nullptr) << name;
            if (view->coach()) view->coach()->setSpread(2);
        }
        view->layoutSubtreeIfNeeded();
        QImage image(QSize(600, 200) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // A new QImage holds uninitialised pixels, so it is filled before anything is painted.
        image.fill(Quill::Color::s1.toQColor());
        {
            // The block ends the painter before the image is saved and returned.
            QPainter p(&image);
            window.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
        image.save(QString::fromStdString((outputDirectory() / (name + ".png")).string()));
        return image;
    }
};

TEST_F(ModuleSentenceScreenshots, KeepAwakeFinishWorkLowPowerWhileClosedAndStayOffWhenOpened) {
    // The factories share one signature so the loop can treat them alike. The lambda adapts the
    // one that takes a second argument.
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<InlineSentence>(Preferences::Defaults&)>>>
        sentences{{"keep-awake", keepAwakeSentence},
                  {"finish-work", finishWorkSentence},
                  {"low-power-while-closed", lowPowerWhileClosedSentence},
                  {"stay-off-when-opened", [](Preferences::Defaults& d) { return stayOffWhenOpenedSentence(d, {}); }}};
    for (const auto& [id, make] : sentences) {
        // Four sentences in four looks give sixteen files, such as sentence-keep-awake-rest.png.
        // The id and look must stay distinct or one picture would overwrite another.
        const QImage rest = shoot(make, Look::rest, "sentence-" + id + "-rest");
        const QImage hovered = shoot(make, Look::hovered, "sentence-" + id + "-hovered");
        const QImage dragged = shoot(make, Look::dragged, "sentence-" + id + "-dragged");
        const QImage tip = shoot(make, Look::tip, "sentence-" + id + "-tip");
        // Token plates at rest; the hovered one lighter; the dragged one blue; the tip deep blue.
        EXPECT_GT(countNear(rest, Quill::Color::s2.toQColor()), 200) << id;
        EXPECT_GT(countNear(hovered, Quill::Color::s3.toQColor()), 200) << id;
        EXPECT_GT(countNear(dragged, Quill::Color::blue.toQColor()), 200) << id;
        EXPECT_GT(countNear(tip, Quill::Color::deep.toQColor()), 2000) << id;
    }
}

}  // namespace
