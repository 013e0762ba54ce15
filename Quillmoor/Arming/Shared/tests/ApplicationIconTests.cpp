#include "Quillmoor/Arming/Shared/ApplicationIcon.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include "QuillmoorDesign/tests/QtApp.h"

namespace {

class ApplicationIcon : public ::testing::Test {
protected:
    void SetUp() override { ensureBareQtApp(); }
};

// Each new window sends every size it carries to the display server.
TEST_F(ApplicationIcon, WindowsCarryNoSizeLargerThanAWindowShowsIt) {
    const QIcon icon = applicationIcon();
    ASSERT_FALSE(icon.availableSizes().isEmpty());
    for (const QSize& size : icon.availableSizes()) EXPECT_LE(size.width(), 128) << size.width();
}

// The About pane's plate looks as it did when it was taken from an icon of
// every drawn size.
TEST_F(ApplicationIcon, APixmapIsTheOneAnIconOfEveryDrawnSizeGives) {
    QIcon full;
    for (int side : {16, 32, 64, 128, 256, 512}) full.addPixmap(QPixmap::fromImage(applicationIconImage(side)));
    const struct {
        int side;
        qreal ratio;
    } cases[] = {{192, 1}, {192, 2}, {96, 1}, {128, 1}, {20, 1}, {256, 2}};
    for (const auto& c : cases) {
        const QPixmap expected = full.pixmap(QSize(c.side, c.side), c.ratio);
        const QPixmap drawn = applicationIconPixmap(c.side, c.ratio);
        EXPECT_EQ(drawn.size(), expected.size()) << c.side << "@" << c.ratio;
        EXPECT_EQ(drawn.devicePixelRatio(), expected.devicePixelRatio()) << c.side << "@" << c.ratio;
        EXPECT_TRUE(drawn.toImage().convertToFormat(QImage::Format_ARGB32) == expected.toImage().convertToFormat(QImage::Format_ARGB32))
            << c.side << "@" << c.ratio;
    }
}

}  // namespace
