// What the user sees of Lid Shortcuts: the catalog entry, the sentence's
// pickers and their menus of the user's shortcuts, and the walkthrough
// picture; renders go to <build>/screenshots.

#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsArt.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsIcon.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsRuntime.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsSentence.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/tests/FakeShortcutsRunner.h"

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <QWidget>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Color.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace {

// One menu row as the tests compare it. The defaults describe a plain row, so {"Away"} stands for
// an enabled, unchecked entry and only the exceptions need spelling out.
struct Item {
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool operator==(const Item&) const = default;
};

// Keeps the order of the menu's actions, so comparing the result with an expected vector checks
// positions as well as texts and states.
std::vector<Item> itemsOf(InlinePickerMenu& menu) {
    std::vector<Item> out;
    for (QAction* a : menu.menu->actions()) out.push_back({a->text().toStdString(), a->isChecked(), a->isEnabled()});
    return out;
}

// Members are built in the order they are declared: the temporary home exists before the defaults
// are fetched, and the runner before the library that is given it.
class LidShortcutsFace : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApplication(); }
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::shared_ptr<FakeShortcutsRunner> runner = std::make_shared<FakeShortcutsRunner>();
    std::shared_ptr<LidShortcutsLibrary> library = std::make_shared<LidShortcutsLibrary>(runner);
};

TEST_F(LidShortcutsFace, TheMenuStartsWithTheLabelThenTheStoredNameThenTheRest) {
    // Four listed names give only two rows after the label: "lid closed" equals the label when
    // case is ignored, and "away" repeats "Away".
    const ShortcutList listed{"Dim the Lights", "lid closed", "Away", "away"};
    auto menu = lidShortcutMenu(LidShortcutEdge::closed, *defaults, listed, nullptr);
    EXPECT_EQ(itemsOf(*menu), (std::vector<Item>{{"Lid Closed", true}, {"Dim the Lights"}, {"Away"}}));

    // The stored name moves up to the second row and takes the check mark from the label; it must
    // not appear a second time among the listed names.
    defaults->set(LidShortcutEdges::closedNameKey.name, "Away");
    menu = lidShortcutMenu(LidShortcutEdge::closed, *defaults, listed, nullptr);
    EXPECT_EQ(itemsOf(*menu), (std::vector<Item>{{"Lid Closed"}, {"Away", true}, {"Dim the Lights"}}));

    // A stored name the app no longer has stays pickable; an unreadable list says so.
    defaults->set(LidShortcutEdges::closedNameKey.name, "Gone");
    menu = lidShortcutMenu(LidShortcutEdge::closed, *defaults, std::nullopt, nullptr);
    EXPECT_EQ(itemsOf(*menu), (std::vector<Item>{{"Lid Closed"}, {"Gone", true}, {"Your shortcuts could not be read", false, false}}));
}

TEST_F(LidShortcutsFace, PickingStoresTheNameAndTheLabelRemovesIt) {
    int picks = 0;
    auto menu = lidShortcutMenu(LidShortcutEdge::opened, *defaults, ShortcutList{"Say \"hi\"; ls"}, [&] { ++picks; });
    // Row 1 is the listed shortcut and row 0 the label. The quotes and the semicolon in the name
    // have to reach the defaults unchanged.
    menu->fire(menu->menu->actions()[1]);
    EXPECT_EQ(defaults->stringForKey(LidShortcutEdges::openedNameKey.name), "Say \"hi\"; ls");
    // Picking the label removes the key instead of storing the label's text, so the edge is back
    // at its default.
    menu->fire(menu->menu->actions()[0]);
    EXPECT_FALSE(defaults->objectForKey(LidShortcutEdges::openedNameKey.name));
    EXPECT_EQ(picks, 2);
}

TEST_F(LidShortcutsFace, TheFirstOpeningWaitsForTheListAndLaterOnesRefreshAfter) {
    std::vector<std::vector<Item>> shown;
    // The presenter copies the rows instead of opening a menu, so the test can tell when a menu
    // was offered and what it held at that moment.
    auto sentence = lidShortcutsSentence(*defaults, library, [&](InlinePickerMenu& menu, QWidget*) { shown.push_back(itemsOf(menu)); });
    auto closed = sentence->slotList()[0].asPicker();
    EXPECT_EQ(closed->text(), "Lid Closed");
    EXPECT_EQ(closed->accessibilityLabel(), "Lid close shortcut");
    EXPECT_EQ(sentence->slotList()[1].asPicker()->accessibilityLabel(), "Lid open shortcut");

    std::vector<std::string> done;
    const auto report = [&](std::optional<std::string> title) { done.push_back(title.value_or("-")); };
    // Nothing is cached yet, so this call only starts a read; both the menu and the report wait
    // for its answer.
    closed->choose(nullptr, report);
    EXPECT_TRUE(shown.empty()) << "no menu before the list";
    ASSERT_EQ(runner->reads.size(), 1u);
    // The fake calls the waiting completion directly, so the presenter and the report have both
    // run when this returns.
    runner->answer(ShortcutList{"Away"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<Item>{{"Lid Closed", true}, {"Away"}}));
    EXPECT_EQ(done, std::vector<std::string>{"Lid Closed"});

    // The list {"Away"} is cached now, so the second menu appears without waiting. The one open
    // read is a new one, since answering removed the first from the fake's queue.
    closed->choose(nullptr, report);
    EXPECT_EQ(shown.size(), 2u) << "the cached list shows at once";
    EXPECT_EQ(runner->reads.size(), 1u) << "then a read for next time";

    // Changed elsewhere: a reload shows it.
    defaults->set(LidShortcutEdges::openedNameKey.name, "Away");
    sentence->reload();
    EXPECT_EQ(sentence->slotList()[1].asPicker()->text(), "Away");
    // The escapes are curly double quotes in UTF-8. Only the opened key was set, so the close
    // picker still has its label in the sentence.
    EXPECT_NE(sentence->plainText().find("named \xE2\x80\x9CLid Closed\xE2\x80\x9D"), std::string::npos) << sentence->plainText();
}

TEST_F(LidShortcutsFace, LeavingThePageDuringTheFirstListReadShowsNothingWhenTheListArrives) {
    int shown = 0;
    auto sentence = lidShortcutsSentence(*defaults, library, [&](InlinePickerMenu&, QWidget*) { ++shown; });
    auto closed = sentence->slotList()[0].asPicker();
    int done = 0;
    auto* token = new QWidget;  // the page's token view the menu would hang from
    // Passes a live widget as anchor, unlike the test above, where a null anchor still gets its
    // menu. An anchor that has died must be told apart from one that was never given.
    closed->choose(token, [&](std::optional<std::string>) { ++done; });
    ASSERT_EQ(runner->reads.size(), 1u);
    // Must come before the answer: the pending completion then finds its anchor gone and has to
    // drop both the menu and the report.
    delete token;  // the user left the page while the list was read
    runner->answer(ShortcutList{"Away"});
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(done, 0);
}

TEST_F(LidShortcutsFace, TheCatalogEntryHasItsIconSentenceAndPicture) {
    const auto entry = ModuleCatalog::module("lidShortcuts");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->icon, lidShortcutsIcon());
    EXPECT_TRUE(entry->walkthroughOnEnable);
    ASSERT_TRUE(entry->sentence);
    EXPECT_EQ(entry->sentence(*defaults)->slotList().size(), 2u);
    ASSERT_EQ(entry->walkthrough.size(), 1u);
    // At 3.4 the closed tile is half lit, so this frame differs in phase from the still picture
    // and shows that the time is passed on.
    EXPECT_EQ(entry->walkthrough[0].paint(3.4), paintLidShortcutsScene(3.4));
}

TEST(LidShortcutsArt, TheTilesLightAsTheirEdgeComes) {
    using LidShortcutsArt::Phase;
    // A phase is the lid being closed, then the light of the closed tile and of the opened tile,
    // from 0 to 2. Without a time the still picture has the lid closed and its tile fully lit. At
    // 11.4 the phase of 3.4 is expected again, eight seconds later.
    const struct {
        std::optional<double> time;
        Phase phase;
    } cases[] = {
        {std::nullopt, {true, 2, 0}}, {1.0, {false, 0, 0}}, {2.5, {true, 2, 0}}, {3.4, {true, 1, 0}},
        {4.0, {true, 0, 0}},          {6.5, {false, 0, 2}}, {7.3, {false, 0, 1}}, {11.4, {true, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time ? std::to_string(*c.time) : "still");
        EXPECT_EQ(LidShortcutsArt::phase(c.time), c.phase);
    }
    // The opened tile's laptop glyph at light 2 is at level 7, its inside at 5.
    const auto open = LidShortcutsArt::canvas(6.5);
    EXPECT_EQ(open.at(81, 42), 7);
    EXPECT_EQ(open.at(85, 45), 5);
    EXPECT_EQ(open.at(72, 38), -1) << "the corner is cut";
    EXPECT_EQ(open.at(73, 39), 4);
    // Closed lid: the seam glows under it; open: the screen stands.
    EXPECT_EQ(LidShortcutsArt::canvas(3.0).at(35, 54), 2);
    // The same cell reads 2 with the lid closed and -1 with it open, so the seam must not stay
    // behind in the open picture.
    EXPECT_EQ(open.at(35, 54), -1);
}

TEST_F(LidShortcutsFace, Renders) {
    // The fonts have to be registered before any text is laid out, or Qt would substitute another
    // family in the pictures.
    Quill::Font::registerDirectory(std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts");
    const auto dir = ScreenshotSupport::outputDirectory();
    for (const auto& [name, time] : std::vector<std::pair<std::string, std::optional<double>>>{{"lid-shortcuts-closed", std::nullopt},
                                                                                               {"lid-shortcuts-opened", 6.5}}) {
        const auto frame = paintLidShortcutsScene(time);
        EXPECT_TRUE(ScreenshotSupport::saveSceneFrame(frame, name + ".png"));
    }

    defaults->set(LidShortcutEdges::openedNameKey.name, "Dim the Lights");
    QWidget window;
    window.resize(600, 220);
    // The null presenter is never reached, because this test only draws the pickers and chooses
    // nothing.
    auto* view = moduleSentenceView(lidShortcutsSentence(*defaults, library, nullptr), nullptr, &window);
    // The width of 552 is the window's 600 less a margin of 24 on both sides; the height follows
    // from how the sentence wraps at that width.
    view->setGeometry(24, 24, 552, view->heightForWidth(552));
    window.show();
    ScreenshotSupport::pump();
    view->layoutSubtreeIfNeeded();
    // 1200 by 440 pixels with a ratio of 2, so painting still uses the window's 600 by 220
    // coordinates. The ratio has to be set before the painter opens.
    QImage image(QSize(600, 220) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // The window is rendered with its children only, which leaves out its own background; this
    // fill supplies it.
    image.fill(Quill::Color::s1.toQColor());
    {
        // The scope ends the painter before the image is saved and its pixels are counted.
        QPainter p(&image);
        window.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "sentence-lid-shortcuts.png").string())));
    EXPECT_EQ(view->allTokens().size(), 2u);
    EXPECT_GT(ScreenshotSupport::countNear(image, Quill::Color::s2.toQColor()), 200) << "the token plates";
}

}  // namespace
