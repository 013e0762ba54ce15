// The survey's chips, art and window, offscreen: rows, keyboard focus,
// picking, the detail field, the thank-you and the close, and the renders
// that go to the screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <filesystem>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Interface/Survey/SurveyArt.h"
#include "Quillmoor/Interface/Survey/SurveyChips.h"
#include "Quillmoor/Interface/Survey/SurveyWindow.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorTokens/Color.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace {

namespace C = Quill::Color;
using A = SurveyAnswerCase;
using TestAccessibility::setReduceMotion;

// Delivers the press straight to the widget, so it needs no keyboard focus or active window. Only
// a press is sent, without modifiers and with no release after it.
void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// The point is in the widget's own coordinates and may lie outside it. A release reports no button
// still held, as Qt does for the last button let go.
void mouse(QWidget* w, QEvent::Type type, QPointF at) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press and release both land at the centre, so the widget needs its real size first.
void click(QWidget* w) {
    const QPointF mid(w->width() / 2.0, w->height() / 2.0);
    mouse(w, QEvent::MouseButtonPress, mid);
    mouse(w, QEvent::MouseButtonRelease, mid);
}

// Copies each answer into its own shared option, in the order of allCases(), which is the order
// the grid gets them.
std::vector<std::shared_ptr<const SurveyChipOption>> allOptions() {
    std::vector<std::shared_ptr<const SurveyChipOption>> out;
    for (const auto& a : SurveyAnswer::allCases()) out.push_back(std::make_shared<SurveyAnswer>(a));
    return out;
}

// Gives each test its own home, dispatch loop and virtual timers, so time moves only when a test
// advances it. Members are destroyed in reverse order: the timers go first, the home last.
class SurveyViews : public ::testing::Test {
protected:
    // The application has to exist before a test body builds its first QWidget. Accessibility
    // settings start switched off, so the result doesn't depend on the machine running the test.
    void SetUp() override {
        ensureQtApplication();
        TestAccessibility::allOff();
    }
    void TearDown() override { TestAccessibility::machinesOwn(); }
    static std::filesystem::path screenshots() { return ScreenshotSupport::outputDirectory(); }

    TempHome home;
    Dispatch::TestLoop loop;
    VirtualTimers timers;
};

// Four chips of 84 take 4 * 84 + 3 * 6 = 354 of 372, and a fifth would need 444, so greedy packing
// gives 4 + 1. Balancing keeps the two rows but splits them 3 + 2.
TEST(SurveyChipRows, BalancedRowsAreEvenAndNeverMoreThanGreedy) {
    const std::vector<double> five(5, 84);
    EXPECT_EQ(packSurveyChipRows(five, 372, 6).size(), 2u);  // four and one
    const auto rows = balancedSurveyChipRows(five, 372, 6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[1].size(), 2u);

    // A chip wider than the row sits alone.
    const auto wide = balancedSurveyChipRows({90, 400, 90}, 372, 6);
    // Rows hold indices into the width list, not widths: the 400 chip is index 1 and gets a row to
    // itself though it exceeds 372.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[1], std::vector<int>{1});
    EXPECT_TRUE(balancedSurveyChipRows({}, 372, 6).empty());

    // These widths add up to 1107. Even with only the 7 gaps that three rows would have, they need
    // 1149, more than 3 * 372 = 1116, so at least four rows are required. Greedy packing gives
    // exactly four, which leaves balancing no spare row.
    const std::vector<double> mixed{96, 120, 84, 150, 108, 90, 132, 99, 141, 87};
    const auto greedy = packSurveyChipRows(mixed, 372, 6);
    const auto even = balancedSurveyChipRows(mixed, 372, 6);
    EXPECT_LE(even.size(), greedy.size());
    for (const auto& row : even) {
        double used = 0;
        for (int i : row) used += mixed[i];
        // Gaps lie between chips only, one fewer than the chips. An empty row would wrap the
        // unsigned count to a huge value and fail the check below.
        used += 6 * (row.size() - 1);
        EXPECT_LE(used, 372);
    }
}

// Exact comparison with zero works here because whole multiples of three have no rounding error in
// a double.
TEST_F(SurveyViews, ChipsAreMultiplesOfThreeAndRowsAreCentredOnTheGrid) {
    SurveyChipGrid grid(allOptions(), "How did you find Quillmoor?");
    grid.resize(372, static_cast<int>(grid.intrinsicContentSize().height()));
    // Frames and rows are read only after this call, since resizing alone need not have placed the
    // chips.
    grid.layoutSubtreeIfNeeded();
    const double rows = static_cast<double>(grid.rows().size());
    // Each row is 30 high with 6 between rows, so three rows make 3 * 30 + 2 * 6 = 102.
    EXPECT_EQ(grid.intrinsicContentSize(), QSizeF(372, rows * 30 + (rows - 1) * 6));
    for (const auto& chip : grid.chips()) {
        const QRectF f = chip->frameInSuperview();
        EXPECT_EQ(std::fmod(f.width(), 3), 0) << chip->option().title();
        EXPECT_EQ(std::fmod(f.x(), 3), 0) << chip->option().title();
        EXPECT_EQ(f.height(), 30);
    }
    EXPECT_EQ(grid.ax().role, QuillAX::Role::group);
    EXPECT_EQ(grid.chips()[0]->ax().role, QuillAX::Role::button);

    // With no rows the formula above would give -6, so an empty grid reports the height of one row
    // instead. Arrow keys must also cope with having no chip to ring.
    SurveyChipGrid empty({}, "none");
    EXPECT_EQ(empty.intrinsicContentSize(), QSizeF(372, 30));
    key(&empty, Qt::Key_Right);
    EXPECT_FALSE(empty.focusIndex());
}

// One grid goes through the whole sequence, so each step starts from the ring the previous one
// left. The order of the key presses matters.
TEST_F(SurveyViews, KeyboardFocusMovesInReadingOrderAndByRow) {
    SurveyChipGrid grid(allOptions(), "q");
    grid.resize(372, static_cast<int>(grid.intrinsicContentSize().height()));
    grid.layoutSubtreeIfNeeded();
    std::vector<std::string> picked;
    grid.onPick = [&](const SurveyChipOption& o) { picked.push_back(o.title()); };
    int dismissed = 0;
    grid.onDismiss = [&] { ++dismissed; };
    const auto& rows = grid.rows();
    ASSERT_GE(rows.size(), 2u);

    // Return first shows the ring on the first chip; a second Return picks it.
    QuillAX::Recording recording;
    key(&grid, Qt::Key_Return);
    // A row entry is an index into chips(), and focusIndex() uses the same numbering.
    EXPECT_EQ(grid.focusIndex(), rows[0][0]);
    ASSERT_FALSE(QuillAX::posted().empty());
    EXPECT_EQ(QuillAX::posted().back().notification, QuillAX::Notification::focusedElementChanged);
    EXPECT_EQ(QuillAX::posted().back().object, grid.chips()[rows[0][0]]);
    EXPECT_TRUE(grid.chips()[rows[0][0]]->showsFocus);
    EXPECT_TRUE(picked.empty());
    key(&grid, Qt::Key_Return);
    ASSERT_EQ(picked.size(), 1u);

    key(&grid, Qt::Key_Left);  // already first: stays
    EXPECT_EQ(grid.focusIndex(), rows[0][0]);
    key(&grid, Qt::Key_Up);  // top row: nothing
    EXPECT_EQ(grid.focusIndex(), rows[0][0]);

    // Down goes to the chip of the next row whose centre is nearest.
    grid.setFocus(rows[0].back());
    key(&grid, Qt::Key_Down);
    // Works out the expected chip from the frames rather than from the grid's own answer. The
    // strict comparison keeps the earlier chip when two centres are equally far away.
    const double from = grid.chips()[rows[0].back()]->frameInSuperview().center().x();
    int nearest = rows[1][0];
    for (int i : rows[1])
        if (std::abs(grid.chips()[i]->frameInSuperview().center().x() - from) <
            std::abs(grid.chips()[nearest]->frameInSuperview().center().x() - from))
            nearest = i;
    EXPECT_EQ(grid.focusIndex(), nearest);

    // Starts from the last chip of the last row, where Right must neither wrap round to the first
    // chip nor clear the ring.
    grid.setFocus(rows.back().back());
    key(&grid, Qt::Key_Right);  // already last: stays
    EXPECT_EQ(grid.focusIndex(), rows.back().back());
    key(&grid, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

// The window gives the grid its focus with no chip ringed: the first Tab
// rings the first chip there (Shift-Tab the last) instead of leaving, and the
// next Tab goes on to the window's next control.
TEST_F(SurveyViews, TheFirstTabRingsAChipOfTheGridThatHeldTheFocusUnseen) {
    // Tab and Shift-Tab each get a fresh window, because the first key press uses up the state
    // being tested: focus held, no chip ringed.
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift-Tab");
        QWidget window;
        auto* grid = new SurveyChipGrid(allOptions(), "q", &window);
        grid->resize(372, static_cast<int>(grid->intrinsicContentSize().height()));
        grid->layoutSubtreeIfNeeded();
        auto* next = new QLineEdit(&window);
        next->move(0, grid->height() + 10);
        window.show();
        // hasFocus() is true only in the active window, so the window is activated before the grid
        // takes focus.
        QApplication::setActiveWindow(&window);
        // The qualified call is QWidget's focus function. The grid's own setFocus takes a chip
        // index and would put the ring on a chip.
        grid->QWidget::setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(grid->hasFocus());
        ASSERT_FALSE(grid->focusIndex());
        // Qt reports Shift-Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QApplication::sendEvent(grid, &tab);
        EXPECT_TRUE(grid->hasFocus());
        EXPECT_EQ(grid->focusIndex(), forward ? grid->rows().front().front() : grid->rows().back().back());
        // The second press is a plain Tab in both passes. After a forward Tab the ring is on the
        // first chip, yet focus still leaves the grid instead of stepping to the second one.
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(grid, &again);
        EXPECT_TRUE(next->hasFocus());
        window.close();
    }
}

TEST_F(SurveyViews, AChipPicksOnReleaseInsideOnlyAndFollowsContrast) {
    SurveyChip chip(std::make_shared<SurveyAnswer>(A::reddit));
    int picks = 0;
    chip.onPick = [&](const SurveyChipOption&) { ++picks; };
    chip.resize(chip.intrinsicContentSize().toSize());
    // Pressing inside and letting go 20 points left of the chip cancels the pick. The pressed
    // state is cleared all the same.
    mouse(&chip, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(chip.pressed());
    mouse(&chip, QEvent::MouseButtonRelease, {-20, 5});
    EXPECT_FALSE(chip.pressed());
    EXPECT_EQ(picks, 0);
    click(&chip);
    EXPECT_EQ(picks, 1);
    // The accessibility press picks without any mouse event and goes through the same onPick
    // callback.
    EXPECT_TRUE(chip.accessibilityPerformPress());
    EXPECT_EQ(picks, 2);

    // Colours: one tone at rest, two brightened tones on hover, white when picked.
    EXPECT_EQ(chip.icon()->tint(), C::light);
    chip.sendMouseEntered();
    // Moves virtual time on by a full second so that the hover colours have settled before they
    // are read.
    timers.advance(1);
    loop.runUntilIdle();
    // On hover the single tint is gone and the icon takes its colours from the palette, which is
    // why the palette entry is checked next.
    EXPECT_FALSE(chip.icon()->tint());
    EXPECT_EQ(chip.icon()->palette().at("l"), C::ice);
    // The flag is set directly, so applyAppearance() is called to bring the colours up to date.
    // The pointer never left the chip, which shows that the picked look wins over hover.
    chip.isPicked = true;
    chip.applyAppearance();
    EXPECT_EQ(chip.icon()->tint(), C::textOnAccent);
    EXPECT_EQ(chip.titleColor(), C::textOnAccent);
}

TEST_F(SurveyViews, TheFloorBandStaysClearAtTheTopAndUsesTwoTones) {
    // The 24-point band: 8 rows of cells, row 0 at the top.
    int lit[8] = {}, blue = 0, total = 0;
    for (int row = 0; row < 8; ++row) {
        for (int x = 0; x < 140; ++x) {
            // The last argument is the height of the cell's centre as a fraction of the band:
            // 0.0625 for row 0, 0.9375 for row 7. A tone of 0 means unlit and 1 means blue.
            const auto t = SurveyFloorBand::tone(x, row, (row + 0.5) / 8);
            if (t) ++lit[row], ++total;
            if (t == 1) ++blue;
        }
    }
    EXPECT_EQ(lit[0], 0);
    // The pattern thickens towards the floor. Comparing rows 3 and 7 checks that trend without
    // fixing the exact cells.
    EXPECT_LT(lit[3], lit[7]);
    EXPECT_GT(lit[7], 30);
    // About a quarter of the lit cells are blue.
    EXPECT_GT(blue, total / 8);
    EXPECT_LT(blue, total / 2);

    SurveyFloorBand band;
    // The band is decoration, so mouse events pass through it to whatever lies beneath.
    EXPECT_TRUE(band.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(SurveyViews, TheThanksArtStampsHeartsOverTheEyes) {
    SurveyThanksArtView art;
    // A cell is 3 points wide, while the image has pixelsPerCell() pixels for it. At 6 pixels a
    // cell, the scale checked below would be 2.
    EXPECT_EQ(art.intrinsicContentSize(), QSizeF(art.cells().width * 3, art.cells().height * 3));
    // Each traced eye position yields 16 heart cells, so the list grows in step with the eyes.
    EXPECT_EQ(art.hearts().size(), QuillArt::traceEyes().size() * 16);
    EXPECT_EQ(art.image().width(), art.cells().width * art.pixelsPerCell());
    EXPECT_DOUBLE_EQ(art.contentsScale(), art.pixelsPerCell() / 3.0);
    // Every heart cell is drawn in the light tone.
    const auto& [c, r, color] = art.hearts().front();
    // Samples the middle of the cell, clear of its edges: at 6 pixels a cell, column 10 is read at
    // x = 10 * 6 + 3 = 63.
    const QColor pixel = art.image().pixelColor(c * art.pixelsPerCell() + art.pixelsPerCell() / 2,
                                                r * art.pixelsPerCell() + art.pixelsPerCell() / 2);
    EXPECT_EQ(pixel.rgb(), C::light.toQColor().rgb());
}

// The window, as the presenter builds it.
class SurveyWindowTest : public SurveyViews {
protected:
    void SetUp() override {
        // The base set-up must come first, because building the window needs the application.
        SurveyViews::SetUp();
        // Passes the answers in their declared order, so the layout is the same in each run.
        std::vector<SurveyAnswer> order(SurveyAnswer::allCases().begin(), SurveyAnswer::allCases().end());
        // The callbacks only record: submissions are collected and closes counted, which lets
        // tests check that each happens once.
        controller = AcquisitionSurveyWindowController::make(
            order, [this](const SurveySubmission& s) { sent.push_back(s); }, [this] { ++closed; });
        controller->showWindow();
        vc = controller->surveyViewController();
        vc->focusGrid();
        loop.runUntilIdle();
    }
    // Finds the chip by its answer, so tests don't depend on where the layout puts it. The result
    // is nullptr if the grid has no such chip.
    SurveyChip* chip(A answer) {
        for (const auto& c : vc->grid()->chips())
            if (*dynamic_cast<const SurveyAnswer*>(&c->option()) == answer) return c;
        return nullptr;
    }
    // Moves the virtual timers and the dispatch loop by the same amount, then lets Qt handle what
    // they queued. Tests that need time to pass call this instead of sleeping.
    void settle(double seconds) {
        timers.advance(seconds);
        loop.advance(seconds);
        QApplication::processEvents();
    }

    std::shared_ptr<AcquisitionSurveyWindowController> controller;
    // Borrowed from the controller, so it is good only while the controller keeps its view
    // controller.
    AcquisitionSurveyViewController* vc = nullptr;
    std::vector<SurveySubmission> sent;
    int closed = 0;
};

TEST_F(SurveyWindowTest, OneClickSendsAtOnceThenThanksThenCloses) {
    EXPECT_EQ(controller->window()->width(), 420);
    EXPECT_EQ(controller->window()->height(), vc->fittedWindowHeight());
    // Each chip is a button read by its title, its tool tip as help.
    for (const auto& c : vc->grid()->chips()) {
        EXPECT_EQ(c->ax().role, QuillAX::Role::button);
        EXPECT_EQ(c->ax().label, QString::fromStdString(c->option().title()));
        // A chip without a tool tip must report no help at all, not an empty string.
        EXPECT_EQ(c->ax().help, c->option().toolTip() ? std::optional(QString::fromStdString(*c->option().toolTip())) : std::nullopt);
        EXPECT_FALSE(c->ax().selected);
    }
    EXPECT_EQ(chip(A::developerTool)->ax().help, QString("Homebrew, Raycast, a coding agent"));
    click(chip(A::reddit));
    // Checked before any time passes: the answer goes out within the click, not after the thanks.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], SurveySubmission("reddit", std::nullopt));
    EXPECT_EQ(vc->stage(), AcquisitionSurveyViewController::Stage::done);
    EXPECT_TRUE(chip(A::reddit)->isPicked);
    for (const auto& c : vc->grid()->chips()) EXPECT_EQ(c->ax().selected, c == chip(A::reddit)) << c->option().title();

    // Later picks, "Send" and Return do nothing more.
    click(chip(A::youtube));
    // Once the stage is done, sending is ignored whichever way it is asked for, so a survey yields
    // at most one submission.
    vc->sendOther();
    EXPECT_EQ(sent.size(), 1u);

    settle(0.29);
    EXPECT_TRUE(vc->thanksCard()->isHidden());
    settle(0.02);
    EXPECT_FALSE(vc->thanksCard()->isHidden());
    settle(0.3);  // the cross-fade is over
    EXPECT_TRUE(vc->questionCard()->isHidden());
    EXPECT_EQ(closed, 0);
    settle(1.7);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SurveyWindowTest, OtherOpensTheFieldAndAnotherChipClosesIt) {
    const int before = controller->window()->height();
    // The top edge is remembered because a change of height must move only the bottom edge.
    const int topEdge = controller->window()->y();
    click(chip(A::other));
    // Choosing "other" merely opens the detail field. The answer waits for Send or Return.
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(vc->otherRow()->isHidden());
    EXPECT_EQ(controller->window()->focusWidget(), vc->otherField());
    // The row fades in over 0.22 s while the window grows downwards.
    EXPECT_NEAR(vc->otherRow()->layer()->presentationOpacity(), 0, 0.01);
    // 0.11 s is half of the 0.22 s fade, hence an opacity near 0.5 and a window height strictly
    // between its start and its end.
    settle(0.11);
    EXPECT_NEAR(vc->otherRow()->layer()->presentationOpacity(), 0.5, 0.05);
    EXPECT_GT(controller->window()->height(), before);
    EXPECT_LT(controller->window()->height(), before + 48);
    settle(0.15);
    EXPECT_EQ(vc->otherRow()->layer()->presentationOpacity(), 1);
    EXPECT_EQ(controller->window()->height(), before + 48);
    EXPECT_EQ(controller->window()->y(), topEdge);

    // Up arrow puts the ring on the last chip.
    key(vc->otherField(), Qt::Key_Up);
    EXPECT_EQ(vc->grid()->focusIndex(), vc->grid()->rows().back().back());

    // Another chip both withdraws "other" and sends its own answer. The row is hidden at once,
    // while the window takes a moment to shrink back.
    click(chip(A::wordOfMouth));
    EXPECT_TRUE(vc->otherRow()->isHidden());
    settle(0.25);
    EXPECT_EQ(controller->window()->height(), before);
    EXPECT_EQ(controller->window()->y(), topEdge);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], SurveySubmission("word-of-mouth", std::nullopt));
}

TEST_F(SurveyWindowTest, TheFieldKeepsEightyCharactersAndReturnSendsIt) {
    click(chip(A::other));
    // 100 characters go in and the first 80 stay, so the limit also holds for text set from code,
    // not just for typing.
    vc->otherField()->setText(QString(100, 'a'));
    EXPECT_EQ(vc->otherField()->text(), QString(80, 'a'));
    vc->otherField()->setText("a podcast\nabout Macs");
    key(vc->otherField(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].answer, "other");
    // The first Return ended the question, so a second one must not send the answer twice.
    key(vc->otherField(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1u);
}

// An untouched field gives a submission with no detail, which is different from a detail that is
// empty text.
TEST_F(SurveyWindowTest, SendWithAnEmptyFieldSendsOtherWithoutDetail) {
    click(chip(A::other));
    click(vc->sendButton());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], SurveySubmission("other", std::nullopt));
}

TEST_F(SurveyWindowTest, EscapeClosesWithoutAnAnswerAndTheCloseIsReportedOnce) {
    key(vc->grid(), Qt::Key_Escape);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(controller->window()->isVisible());
    // Closing a window that Escape has already closed must not call the close callback again.
    controller->window()->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(SurveyWindowTest, UnderReduceMotionNothingFadesOrGrows) {
    // Switched on after the window is up, so the setting has to be read when a change happens and
    // not only when the window is built.
    setReduceMotion(true);
    const int before = controller->window()->height();
    click(chip(A::other));
    // No time has passed since the click: the full 48 points are there at once.
    EXPECT_EQ(controller->window()->height(), before + 48);
    EXPECT_EQ(vc->otherRow()->layer()->presentationOpacity(), 1);
    click(chip(A::search));
    EXPECT_EQ(controller->window()->height(), before);
    // The thanks arrives within 0.1 s here, where the animated path keeps it hidden until about
    // 0.3 s.
    settle(0.1);
    EXPECT_FALSE(vc->thanksCard()->isHidden());
    EXPECT_TRUE(vc->questionCard()->isHidden());
    EXPECT_EQ(vc->thanksCard()->layer()->presentationOpacity(), 1);
}

TEST_F(SurveyWindowTest, TheQuestionCrossFadesIntoTheThanks) {
    controller->window()->setWindowOpacity(1);
    QuillAX::Recording recording;
    click(chip(A::youtube));
    // Stops right where the cross-fade begins, so the step times below count from its start.
    settle(0.3);
    ASSERT_FALSE(vc->thanksCard()->isHidden());
    const auto& posted = QuillAX::posted();
    EXPECT_TRUE(std::any_of(posted.begin(), posted.end(), [&](const QuillAX::Posted& p) {
        return p.notification == QuillAX::Notification::layoutChanged && p.object == vc->thanksCard();
    }));
    // The window keeps its size; the question's title fades as the thanks' comes.
    const QSize size = controller->window()->size();
    // The title's area in points. It can index pixels directly because the frames are rendered at
    // scale 1.
    const QRect questionTitle(25, 51, 370, 33);
    // Adds up the grey levels in the area as a measure of visible text. QRect's bottom() and
    // right() are the last pixels inside, hence the inclusive loops.
    auto lit = [](const QImage& image, const QRect& area) {
        long long n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y));
        return n;
    };
    // Paints the content over black, so a fading title really gets darker and its sum falls. The
    // picture is saved as well as returned for measuring.
    auto frame = [&](const char* name) {
        const QImage content = vc->renderImage(1);
        QImage image(content.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.drawImage(0, 0, content);
        painter.end();
        image.save(QString::fromStdString((screenshots() / name).string()));
        return image;
    };
    // Each time is the wait since the previous step, so the frames lie at 0, 0.14 and 0.26 s. The
    // two opacities of a step add up to 1.
    const struct { double at, question, thanks; const char* file; } steps[] = {
        {0.0, 1.0, 0.0, "survey-crossfade-1.png"},
        {0.14, 0.5, 0.5, "survey-crossfade-2.png"},
        {0.12, 0.07, 0.93, "survey-crossfade-3.png"},
    };
    std::vector<long long> questionInk;
    for (const auto& step : steps) {
        settle(step.at);
        SCOPED_TRACE(step.file);
        EXPECT_FALSE(vc->questionCard()->isHidden());
        EXPECT_NEAR(vc->questionCard()->layer()->presentationOpacity(), step.question, 0.05);
        EXPECT_NEAR(vc->thanksCard()->layer()->presentationOpacity(), step.thanks, 0.05);
        questionInk.push_back(lit(frame(step.file), questionTitle));
    }
    // Opacity alone would not prove what is drawn, so the title's brightness in the frames must
    // drop from step to step too.
    EXPECT_GT(questionInk[0], questionInk[1]);
    EXPECT_GT(questionInk[1], questionInk[2]);
    settle(0.05);
    EXPECT_TRUE(vc->questionCard()->isHidden());
    EXPECT_EQ(vc->thanksCard()->layer()->presentationOpacity(), 1);
    EXPECT_EQ(controller->window()->size(), size);
}

TEST_F(SurveyWindowTest, ClosingDuringTheThanksIsReportedOnceAndEscapeThenDoesNothing) {
    setReduceMotion(true);
    click(chip(A::search));
    settle(0.1);
    EXPECT_FALSE(vc->thanksCard()->isHidden());
    // Escape is ignored once the thanks is up. The window can still be closed directly, and that
    // is what counts as the close.
    key(controller->window(), Qt::Key_Escape);
    EXPECT_EQ(closed, 0);
    controller->window()->close();
    EXPECT_EQ(closed, 1);
    // Runs past the moment when the thanks would close the window by itself, which must not report
    // a second close.
    settle(2.0);
    EXPECT_EQ(closed, 1);
}

TEST_F(SurveyWindowTest, RendersTheQuestionWithChipsChosenAndTheThanks) {
    setReduceMotion(true);
    controller->window()->setWindowOpacity(1);
    // Returns nothing, because ASSERT_FALSE leaves a function with a plain return and would not
    // compile in one that returns a value.
    auto shoot = [&](const char* name) {
        settle(1);
        // On the window's black ground, as a person sees it.
        const QImage content = vc->renderImage(2);
        ASSERT_FALSE(content.isNull());
        QImage image(content.size(), QImage::Format_ARGB32_Premultiplied);
        // Without the same pixel ratio, content rendered at 2 would be painted at half its width
        // and height in one corner of the image.
        image.setDevicePixelRatio(content.devicePixelRatio());
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.drawImage(0, 0, content);
        painter.end();
        // Looks at every fifth pixel in both directions and stops at the first clearly bright one.
        // This catches a blank render without fixing the artwork.
        bool lit = false;
        for (int y = 0; y < image.height() && !lit; y += 5)
            for (int x = 0; x < image.width() && !lit; x += 5) lit = qGray(image.pixel(x, y)) > 60;
        EXPECT_TRUE(lit) << name;
        image.save(QString::fromStdString((screenshots() / name).string()));
    };
    shoot("survey-question.png");
    chip(A::productHunt)->sendMouseEntered();
    // Needs a second row with at least two chips. The hover and the ring are set separately, so
    // one picture can show both.
    vc->grid()->setFocus(vc->grid()->rows()[1][1]);
    shoot("survey-hover-and-focus.png");
    // Ends the hover, so it doesn't carry over into the later pictures.
    chip(A::productHunt)->sendMouseExited();
    click(chip(A::other));
    vc->otherField()->setText("A podcast about menu-bar apps");
    shoot("survey-other-detail.png");
    key(vc->otherField(), Qt::Key_Return);
    settle(0.1);
    shoot("survey-thanks.png");
}

}  // namespace

// The focus ring lies 2 points outside its chip: in the window the grid
// keeps room for it on every side, the first row and the edge chips too.
TEST_F(SurveyWindowTest, EveryChipsFocusRingLiesWithinTheGrid) {
    const QRect grid(QPoint(), vc->grid()->size());
    for (const auto& c : vc->grid()->chips()) {
        // Rounds outwards after adding 3 points on each side, so a partly covered pixel counts as
        // well. A chip at the grid's very edge would give -3 and fail.
        const QRect ring = c->frameInSuperview().adjusted(-3, -3, 3, 3).toAlignedRect();
        EXPECT_TRUE(grid.contains(ring)) << c->option().title() << ": the ring is cut off";
    }
    // The rows stay where the layout puts them: the grid's outer room is extra.
    const QRectF first = vc->grid()->chips()[vc->grid()->rows()[0][0]]->frameInSuperview();
    // Mapping both points into the same view leaves just their distance: the first row starts 3
    // points below the grid's top edge.
    EXPECT_EQ(vc->grid()->mapTo(vc, first.topLeft().toPoint()).y(), vc->grid()->mapTo(vc, QPoint()).y() + 3);
}
