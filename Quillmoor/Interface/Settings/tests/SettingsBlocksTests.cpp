// The pane building blocks: rows on the 3-point grid, dimmed texts while
// every control is disabled, pane spacing, the flow row and the link text.

#include <QMouseEvent>

#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Interface/Settings/tests/SettingsTestSupport.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControls.h"

namespace SettingsTest {
namespace {

using SettingsBlocks = Fixture;

// A view of a fixed natural size.
class Block : public QuillView {
public:
    explicit Block(QSizeF size) : size_(size) {}
    QSizeF intrinsicContentSize() const override { return size_; }

private:
    QSizeF size_;
};

TEST_F(SettingsBlocks, RowHeightsStayOnTheGridAndNeverBelow42) {
    const struct {
        double content, row;
    } table[] = {{10, 42}, {18, 42}, {19, 45}, {21, 45}, {22, 48}, {40, 66}};
    for (const auto& row : table) EXPECT_EQ(SettingsRow::gridHeight(row.content), row.row) << row.content;

    // A row's own height follows its control.
    SettingsRow withSwitch("Open at login", std::nullopt, nullptr, QuillControls::makeSwitch());
    EXPECT_EQ(withSwitch.heightForWidth(500), 45);  // the 21-point switch
}

TEST_F(SettingsBlocks, DisablingTheOnlySwitchDimsTheTextsAndEnablingRestoresThem) {
    auto* sw = QuillControls::makeSwitch();
    SettingsRow row("Disarm on low battery", std::string("Turns off at 20%."), nullptr, sw);
    ASSERT_EQ(row.controls().size(), 1u);
    EXPECT_FALSE(row.appearsDisabled());
    sw->setEnabled(false);
    EXPECT_TRUE(row.appearsDisabled());
    EXPECT_EQ(row.titleLabel()->colorOverride(), Quill::Color::textMute);
    EXPECT_EQ(row.detailLabel()->colorOverride(), Quill::Color::textMute);
    sw->setEnabled(true);
    EXPECT_FALSE(row.appearsDisabled());
    EXPECT_FALSE(row.titleLabel()->colorOverride());

    // A control that holds no control never dims its row.
    auto* plain = new QWidget;
    SettingsRow noControls("Title", std::nullopt, nullptr, plain);
    plain->setEnabled(false);
    EXPECT_FALSE(noControls.appearsDisabled());
}

TEST_F(SettingsBlocks, SectionsAfterAHeaderAndEachOtherAreSpacedByTheirHeadings) {
    SettingsPaneView pane({new QuillPaneHeader("General", std::nullopt), new SettingsSection(std::string("Startup"), new Block({10, 10})),
                           new SettingsSection(std::nullopt, new Block({10, 10}))});
    EXPECT_EQ(pane.spacingAfter(0), 24);
    EXPECT_EQ(pane.spacingAfter(1), 36);
    SettingsPaneView bare({new QuillPaneHeader("About", std::nullopt), new SettingsSection(std::nullopt, new Block({10, 10}))});
    EXPECT_EQ(bare.spacingAfter(0), 51);
    EXPECT_NE(pane.header(), nullptr);
}

TEST_F(SettingsBlocks, AShortPaneDoesNotScrollAndATallOneDoes) {
    SettingsPaneView pane({new SettingsSection(std::nullopt, new Block({100, 100}))});
    pane.resize(600, 500);
    pane.show();
    settle();
    pane.updateScrolling();
    EXPECT_FALSE(pane.isScrollable());
    pane.setSections({new SettingsSection(std::nullopt, new Block({100, 2000}))});
    settle();
    pane.updateScrolling();
    EXPECT_TRUE(pane.isScrollable());
}

// A control that reaches past the stack's trailing edge into the pane's
// margin still takes the clicks that land there.
// A press and release where the window server finds `at` the widget under the pointer.
void click(QWidget* at, QPoint point) {
    const QPointF global = at->mapToGlobal(QPointF(point));
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(point), global, Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(at, &event);
    }
}

TEST_F(SettingsBlocks, AControlOverflowingTheStackTakesItsClicks) {
    int clicks = 0;
    auto* content = new Block({100, 30});
    auto* button = new QuillButton("Open", QuillButton::Style::quiet, QuillButton::Size::regular, [&] { ++clicks; });
    button->setParent(content);
    SettingsPaneView pane({new SettingsSection(std::nullopt, content)});
    pane.resize(600, 400);
    pane.show();
    settle();
    // 20 points of the button past the stack's edge, inside the 24-point margin.
    button->setGeometry(content->width() - 40, 0, 60, 30);
    const QPoint inDocument = content->mapTo(pane.document(), QPoint(content->width() + 10, 15));
    EXPECT_EQ(pane.hitTest(inDocument), button);
    EXPECT_EQ(pane.hitTest(content->mapTo(pane.document(), QPoint(10, 15))), nullptr);
    click(pane.document(), inDocument);
    EXPECT_EQ(clicks, 1);
    // A hidden control takes none.
    button->hide();
    click(pane.document(), inDocument);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SettingsBlocks, AFlowRowWrapsAndCentresEachLine) {
    SettingsFlowRow flow({new Block({100, 20}), new Block({100, 20}), new Block({100, 20})});
    double height = 0;
    const auto frames = flow.frames(250, &height);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].x(), 13);
    EXPECT_EQ(frames[1].x(), 137);
    EXPECT_EQ(frames[2].x(), 75);
    EXPECT_EQ(frames[2].y(), 20 + 6);
    EXPECT_EQ(height, 46);
    // With no width to centre in, nothing moves.
    EXPECT_EQ(flow.frames(10000)[0].x(), 0);
}

TEST_F(SettingsBlocks, ALinkTextIsWholeLinesHighAndItsLinkRunsOnce) {
    int runs = 0;
    SettingsLinkText text("Shares usage.", "Analytics details", [&] { ++runs; });
    EXPECT_EQ(text.heightForWidth(400), 16);
    EXPECT_EQ(static_cast<int>(text.heightForWidth(60)) % 16, 0);
    emit text.label()->linkActivated("quillmoor-settings:link");
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace SettingsTest
