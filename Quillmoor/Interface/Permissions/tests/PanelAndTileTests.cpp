// The guide and ask panels, their step rows and badges, and the application
// tile that is dragged into System Settings.

#include "Quillmoor/Interface/Permissions/AppDragTile.h"
#include "Quillmoor/Interface/Permissions/PermissionGuidePanel.h"
#include "Quillmoor/Interface/Permissions/tests/PermissionTestSupport.h"

#include "QuillmoorDesign/Controls/QuillButton.h"

#include <QDrag>
#include <QPointer>
#include <QMimeData>
#include <QUrl>

namespace {

using PermissionTest::Fixture;

// guide() passes only the close callback, which gives the guide form with step rows. Tests that
// need the ask form pass a second callback and count it in `allows`.
class Panel : public Fixture {
protected:
    std::unique_ptr<PermissionGuidePanel> guide(PermissionGuidePane pane) {
        return std::make_unique<PermissionGuidePanel>(pane, "So it works.", [this] { ++closes; });
    }
    int closes = 0;
    int allows = 0;
};

// The second callback replaces the step rows with the two buttons. `closes` is 1 after both
// clicks, so Allow doesn't run the close callback, and after the close the panel is ordered out
// with alpha 0.
TEST_F(Panel, AnAskPanelHasButtonsAndItsReasonAsLabel) {
    PermissionGuidePanel ask(PermissionGuidePane::locationServices, "So Quillmoor knows your network.", [this] { ++closes; },
                             [this] { ++allows; });
    EXPECT_TRUE(ask.isAskPanel());
    EXPECT_TRUE(ask.stepRows().empty());
    EXPECT_EQ(ask.accessibilityLabel(), "So Quillmoor knows your network.");
    ASSERT_TRUE(ask.allowButton() && ask.notNowButton());
    EXPECT_EQ(ask.allowButton()->title(), "Allow");
    EXPECT_EQ(ask.notNowButton()->title(), "Not Now");
    EXPECT_EQ(ask.eyebrow()->string(), "LOCATION SERVICES");
    ask.allowClicked();
    ask.closeClicked();
    EXPECT_EQ(allows, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(ask.isOrderedIn());
    EXPECT_EQ(ask.alphaValue(), 0);
}

// Accessibility is the one pane whose first step is a drag, so it alone has the tile and an arrow
// on the first row. The others show a badge with their symbol instead, and no pane has an arrow on
// the second row.
TEST_F(Panel, GuidePanelsShowTheirStepsAndTheVisualOfTheirPane) {
    struct Case {
        PermissionGuidePane pane;
        std::string badge;  // empty: the application tile
    };
    const std::vector<Case> cases = {
        {PermissionGuidePane::accessibility, ""},
        {PermissionGuidePane::loginItems, "switch.2"},
        {PermissionGuidePane::helperApproval, "switch.2"},
        {PermissionGuidePane::locationServices, "location.fill"},
        {PermissionGuidePane::bluetooth, "antenna.radiowaves.left.and.right"},
    };
    for (const auto& c : cases) {
        auto panel = guide(c.pane);
        const auto steps = PermissionPane::steps(c.pane);
        EXPECT_FALSE(panel->isAskPanel());
        ASSERT_EQ(panel->stepRows().size(), 2u);
        EXPECT_EQ(panel->accessibilityLabel().toStdString(), steps[0] + ". " + steps[1]);
        EXPECT_EQ(panel->stepRows()[0]->label()->string().toStdString(), steps[0]);
        EXPECT_EQ(panel->stepRows()[1]->arrow(), nullptr);
        if (c.badge.empty()) {
            ASSERT_NE(panel->tile(), nullptr);
            EXPECT_NE(panel->stepRows()[0]->arrow(), nullptr);
        } else {
            EXPECT_EQ(panel->tile(), nullptr);
            EXPECT_EQ(panel->stepRows()[0]->arrow(), nullptr);
            // visual() returns a general type, so the cast also proves that this pane shows a
            // badge and nothing else.
            auto* badge = dynamic_cast<SwitchBadge*>(panel->visual());
            ASSERT_NE(badge, nullptr);
            EXPECT_EQ(badge->symbol(), c.badge);
        }
        EXPECT_TRUE(panel->doneRow()->isHidden());
    }
}

// The repeated setShown(true) must not start a second fade. Hiding brings alpha to 0 but leaves
// the panel ordered in, unlike closeClicked(), which takes it out.
TEST_F(Panel, ShowingFadesOnceAndHidingKeepsItOrderedIn) {
    auto panel = guide(PermissionGuidePane::bluetooth);
    panel->setShown(true);
    panel->setShown(true);
    EXPECT_EQ(panel->fadeCount(), 1);
    EXPECT_TRUE(panel->isOrderedIn());
    // At 0.09 seconds the fade must be somewhere in the middle, and by 0.19 it must be complete.
    advance(0.09);
    EXPECT_GT(panel->alphaValue(), 0.2);
    EXPECT_LT(panel->alphaValue(), 0.8);
    advance(0.1);
    EXPECT_DOUBLE_EQ(panel->alphaValue(), 1);
    panel->setShown(false);
    advance(0.2);
    EXPECT_DOUBLE_EQ(panel->alphaValue(), 0);
    EXPECT_TRUE(panel->isOrderedIn());
}

// showGranted() marks both rows as done, not just the first, and swaps the reason for the done
// row.
TEST_F(Panel, TheDoneStateTicksEveryRowAndStopsTheOutline) {
    auto panel = guide(PermissionGuidePane::accessibility);
    panel->show();
    QApplication::processEvents();
    // Both animations are checked while they run, so the later checks that the outline has stopped
    // and the arrow is hidden can't pass merely because nothing had started.
    ASSERT_TRUE(panel->tile()->well()->animation("ants"));
    ASSERT_TRUE(panel->stepRows()[0]->arrow()->layer()->animation("bob"));
    panel->showGranted();
    for (auto* row : panel->stepRows()) {
        EXPECT_TRUE(row->isDone());
        EXPECT_FALSE(row->check()->isHidden());
        EXPECT_TRUE(row->number()->isHidden());
        EXPECT_DOUBLE_EQ(row->labelAlpha(), 0.55);
    }
    EXPECT_TRUE(panel->stepRows()[0]->arrow()->isHidden());
    EXPECT_TRUE(panel->reasonLabel()->isHidden());
    EXPECT_FALSE(panel->doneRow()->isHidden());
    EXPECT_FALSE(panel->tile()->well()->animation("ants"));
    // The panel stays up after the grant; showing the done state doesn't dismiss it.
    EXPECT_TRUE(panel->shown());
}

TEST_F(Panel, WithReducedMotionTheArrowAndOutlineStandStill) {
    // Set before the panel is built, so the setting is already in force when the animations would
    // start.
    setReduceMotion(true);
    auto panel = guide(PermissionGuidePane::accessibility);
    panel->show();
    QApplication::processEvents();
    EXPECT_FALSE(panel->stepRows()[0]->arrow()->layer()->animation("bob"));
    EXPECT_FALSE(panel->tile()->well()->animation("ants"));
}

// Half a cycle takes 0.55 seconds: the offset is 0 at the start, 4 after 0.55 and 0 again after
// 1.1. The presentation value is read because it holds the animated offset at that moment.
TEST_F(Panel, TheArrowBobsFourPointsAndBack) {
    auto panel = guide(PermissionGuidePane::accessibility);
    panel->show();
    QApplication::processEvents();
    auto layer = panel->stepRows()[0]->arrow()->layer();
    EXPECT_NEAR(layer->presentationValue("transform.translation.y").value(), 0, 1e-9);
    timers->advance(0.55);
    EXPECT_NEAR(layer->presentationValue("transform.translation.y").value(), 4, 1e-6);
    timers->advance(0.55);
    EXPECT_NEAR(layer->presentationValue("transform.translation.y").value(), 0, 1e-6);
}

// Replaces the static runDrag hook with a recorder, since a real drag would run its own event loop
// and wait for a mouse release. A test chooses the outcome through `result`.
class Tile : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        saved = AppDragTile::runDrag;
        AppDragTile::runDrag = [this](QDrag& drag) {
            ++drags;
            dragged = drag.mimeData();
            // The formats and URLs are copied during the call because the mime data belongs to the
            // drag; `dragged` points to something only while that drag lives.
            formats = drag.mimeData()->formats();
            urls = drag.mimeData()->urls();
            return result;
        };
    }
    void TearDown() override {
        // The hook is static and shared by every tile, so without this later tests would call a
        // lambda that holds a destroyed fixture.
        AppDragTile::runDrag = saved;
        Fixture::TearDown();
    }
    std::function<Qt::DropAction(QDrag&)> saved;
    int drags = 0;
    const QMimeData* dragged = nullptr;
    QStringList formats;
    QList<QUrl> urls;
    Qt::DropAction result = Qt::CopyAction;
};

TEST_F(Tile, SmallMovementsStartNoDragAndOnePressStartsOne) {
    AppDragTile tile("/Applications/Quillmoor.app");
    std::vector<std::pair<bool, bool>> calls;
    tile.onDragging = [&](bool dragging, bool succeeded) { calls.push_back({dragging, succeeded}); };
    tile.pressAt({30, 30});
    tile.dragTo({32, 32});  // 2.8 points
    tile.dragTo({33, 30});  // 3 points
    tile.releaseAt({33, 30});
    tile.dragTo({50, 50});  // no press any more
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(calls.empty());

    tile.pressAt({30, 30});
    tile.dragTo({34, 30});
    // The same press has already had its drag, so this further movement must not start another.
    tile.dragTo({60, 60});
    EXPECT_EQ(drags, 1);
    // The first pair reports the start, where success is still false; the second reports the end,
    // with success taken from the copy action.
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toString().toStdString(), "file:///Applications/Quillmoor.app/");
    EXPECT_TRUE(formats.contains(AppBundlePasteboardWriter::filenamesType));
    EXPECT_TRUE(formats.contains("text/plain"));
}

// Over the X server the target asks for the drag's data after the drag has
// ended: the drag (and its data) must outlive its end.
TEST_F(Tile, TheDragOutlivesItsEndForTheTargetToFetchTheData) {
    AppDragTile tile("/Applications/Quillmoor.app");
    QPointer<QDrag> last;
    // Replaces the fixture's recorder for this test only; TearDown() still puts back the hook
    // saved before it.
    AppDragTile::runDrag = [&](QDrag& drag) {
        last = &drag;
        return Qt::CopyAction;
    };
    tile.pressAt({10, 10});
    tile.dragTo({20, 10});
    // Carries out deletions requested with deleteLater(), which processEvents() doesn't do in
    // every case. A drag scheduled for deletion at its end would be gone after this, and `last`
    // would be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->mimeData()->urls().value(0).toString().toStdString(), "file:///Applications/Quillmoor.app/");
}

TEST_F(Tile, ACancelledDragReportsNoSuccess) {
    AppDragTile tile("/Applications/Quillmoor.app");
    std::vector<std::pair<bool, bool>> calls;
    tile.onDragging = [&](bool dragging, bool succeeded) { calls.push_back({dragging, succeeded}); };
    // An ignored drop still reports the end of the drag, so the receiver can undo its dragging
    // state, but with success false.
    result = Qt::IgnoreAction;
    tile.pressAt({10, 10});
    tile.dragTo({20, 10});
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

// The tile is a raw pointer because the hook deletes it in the middle of dragTo(). When the hook
// returns, dragTo() must notice this before it touches a member or calls onDragging, so only the
// start is reported.
TEST_F(Tile, AGuideClosedDuringTheDragFreesTheTileAndNothingIsCalledAfter) {
    auto* tile = new AppDragTile("/Applications/Quillmoor.app");
    std::vector<std::pair<bool, bool>> calls;
    tile->onDragging = [&](bool dragging, bool succeeded) { calls.push_back({dragging, succeeded}); };
    AppDragTile::runDrag = [&](QDrag&) {
        delete tile;  // the panel and its tile go while the drag runs
        return Qt::CopyAction;
    };
    tile->pressAt({10, 10});
    tile->dragTo({20, 10});
    EXPECT_EQ(calls, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

// The space in the path shows how the forms differ: only the URL is percent-encoded and ends in a
// slash, the file names come as an array, and the text is the plain path. A type that isn't
// offered gives an empty result.
TEST(PasteboardWriter, WritesTheBundleInThreeFormsAndNothingElse) {
    AppBundlePasteboardWriter writer("/Applications/Quill Moor.app");
    EXPECT_EQ(writer.writableTypes(), (std::vector<std::string>{"public.file-url", "NSFilenamesPboardType", "public.utf8-plain-text"}));
    EXPECT_EQ(writer.propertyList("public.file-url"), Sim::Json("file:///Applications/Quill%20Moor.app/"));
    EXPECT_EQ(writer.propertyList("NSFilenamesPboardType"), Sim::Json::array({"/Applications/Quill Moor.app"}));
    EXPECT_EQ(writer.propertyList("public.utf8-plain-text"), Sim::Json("/Applications/Quill Moor.app"));
    EXPECT_FALSE(writer.propertyList("public.png"));
}

TEST_F(Panel, TheTilesDragDimsThePanelAndALandedDropTicksTheFirstStep) {
    auto panel = guide(PermissionGuidePane::accessibility);
    panel->setShown(true);
    // Lets the fade finish first, so the alpha values below come from the dragging alone.
    advance(0.2);
    panel->tileDragging(true, false);
    // The dimming applies at once, with no time advanced, and the panel ignores the mouse for as
    // long as the drag lasts.
    EXPECT_DOUBLE_EQ(panel->alphaValue(), 0.55);
    EXPECT_TRUE(panel->ignoresMouseEvents());
    EXPECT_TRUE(panel->isDragging());
    // A drag that ended without success restores the panel and has nothing to wait for.
    panel->tileDragging(false, false);
    EXPECT_DOUBLE_EQ(panel->alphaValue(), 1.0);
    EXPECT_FALSE(panel->ignoresMouseEvents());
    EXPECT_FALSE(panel->stepRows()[0]->isDone());

    EXPECT_FALSE(panel->awaitsDrop());

    // A drag that ended with an operation waits to hear whether it landed.
    panel->tileDragging(true, false);
    panel->tileDragging(false, true);
    EXPECT_FALSE(panel->stepRows()[0]->isDone());
    EXPECT_TRUE(panel->awaitsDrop());
    // The drop didn't land: the wait ends, the step stays open and the user can drag again.
    panel->dropSettled(false);
    EXPECT_FALSE(panel->awaitsDrop());
    EXPECT_FALSE(panel->stepRows()[0]->isDone());

    panel->tileDragging(true, false);
    panel->tileDragging(false, true);
    // Only the first step is ticked, because turning on the switch is still to be done; the panel
    // therefore stays up.
    panel->dropSettled(true);
    EXPECT_TRUE(panel->stepRows()[0]->isDone());
    EXPECT_FALSE(panel->stepRows()[1]->isDone());
    EXPECT_TRUE(panel->shown());
}

}  // namespace
