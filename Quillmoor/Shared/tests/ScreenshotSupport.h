#pragma once

// What the offscreen render tests share: where their pictures go, letting
// queued work and deferred deletes run, and counting a colour in a picture.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuillmoorTokens/Color.h"

namespace ScreenshotSupport {

inline std::filesystem::path outputDirectory() {
    const auto dir = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

inline void pump() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Pixels within `tolerance` of `color` in each channel.
inline int countNear(const QImage& image, const QColor& color, int tolerance = 8) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) < tolerance && std::abs(c.green() - color.green()) < tolerance &&
                 std::abs(c.blue() - color.blue()) < tolerance;
        }
    return n;
}

// A walkthrough frame (108 by 72 cells) at four times its size, saved as
// `file` among the screenshots.
inline bool saveSceneFrame(const std::vector<std::uint32_t>& frame, const std::string& file) {
    QImage image(108, 72, QImage::Format_ARGB32);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 108; ++x) image.setPixel(x, y, frame.at(static_cast<size_t>(y) * 108 + x));
    return image.scaled(432, 288).save(QString::fromStdString((outputDirectory() / file).string()));
}

// A walkthrough page: its still picture (at no time) or its frame at a time,
// 108 by 72 cells.
struct WalkthroughPage {
    std::vector<std::uint32_t> (*paint)(std::optional<double>);
    std::vector<double> times;
};

// Walkthrough pages on one sheet, a module a row: each page's still picture,
// then its frames at its times, at three times their size and at most
// `columns` to a row, saved as `file` among the screenshots. Every frame is
// whole and shows something.
inline void saveWalkthroughSheet(const std::vector<std::vector<WalkthroughPage>>& rows, const std::string& file, int columns = 6) {
    constexpr int cell = 3, gap = 12;
    const int w = 108 * cell, h = 72 * cell;
    QImage sheet(gap + columns * (w + gap), gap + static_cast<int>(rows.size()) * (h + gap), QImage::Format_ARGB32);
    sheet.fill(Quill::Color::s1.toQColor());
    QPainter p(&sheet);
    for (size_t r = 0; r < rows.size(); ++r) {
        int column = 0;
        for (const WalkthroughPage& page : rows[r]) {
            std::vector<std::optional<double>> times = {std::nullopt};
            times.insert(times.end(), page.times.begin(), page.times.end());
            for (const auto& t : times) {
                const auto pixels = page.paint(t);
                ASSERT_EQ(pixels.size(), 108u * 72u);
                EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t px) { return px >> 24 != 0; }), 500)
                    << r << " " << column;
                QImage frame(reinterpret_cast<const uchar*>(pixels.data()), 108, 72, 108 * 4, QImage::Format_ARGB32);
                if (column < columns) p.drawImage(QRect(gap + column * (w + gap), gap + static_cast<int>(r) * (h + gap), w, h), frame);
                ++column;
            }
        }
    }
    p.end();
    sheet.save(QString::fromStdString((outputDirectory() / file).string()));
}

}  // namespace ScreenshotSupport
