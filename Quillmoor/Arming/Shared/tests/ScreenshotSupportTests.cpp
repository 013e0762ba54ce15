// The render helpers hand a person the colours the painters drew: a cell
// frame's red stays red and its half-transparent blue stays blue.

#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <gtest/gtest.h>

TEST(ScreenshotSupport, CellFramesKeepTheirChannels) {
    const std::vector<std::uint32_t> frame{QuillColor(1, 0, 0).quillPixels(), QuillColor(0, 0, 1, 0.5).quillPixels(),
                                           QuillColor(0, 1, 0).quillPixels(), 0u};
    const QImage image = ScreenshotSupport::cellImage(frame, 2, 2);
    struct Case { int x, y; QColor color; };
    const Case cases[] = {{0, 0, QColor(255, 0, 0)}, {1, 0, QColor(0, 0, 255, 128)}, {0, 1, QColor(0, 255, 0)}, {1, 1, QColor(0, 0, 0, 0)}};
    for (const Case& c : cases) {
        const QColor got = image.pixelColor(c.x, c.y);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_NEAR(got.red(), c.color.red(), 2);
        EXPECT_NEAR(got.green(), c.color.green(), 2);
        EXPECT_NEAR(got.blue(), c.color.blue(), 2);
        EXPECT_NEAR(got.alpha(), c.color.alpha(), 1);
    }
}
