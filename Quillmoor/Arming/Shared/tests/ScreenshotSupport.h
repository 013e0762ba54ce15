#pragma once

// What the offscreen render tests share: where their pictures go (only
// while the bundle's fonts are registered), letting queued work and
// deferred deletes run, and counting a colour in a picture.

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

#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "QuillmoorDesign/tests/BundleFonts.h"
#include "QuillmoorTokens/Color.h"

namespace ScreenshotSupport {

inline std::filesystem::path outputDirectory() { return BundleFonts::screenshotDirectory(); }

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

// Cell pixels as the painters pack them (premultiplied, red in the lowest
// byte: QuillColor::quillPixels) as an image of their own.
inline QImage cellImage(const std::vector<std::uint32_t>& pixels, int width, int height) {
    EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * height);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            row[x] = i < pixels.size() ? pixels[i] : 0u;
        }
    }
    return image;
}

// A walkthrough frame (108 by 72 cells) at four times its size, saved as
// `file` among the screenshots.
inline bool saveSceneFrame(const std::vector<std::uint32_t>& frame, const std::string& file) {
    ensureQtApplication();
    return cellImage(frame, 108, 72).scaled(432, 288).save(QString::fromStdString((outputDirectory() / file).string()));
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
    ensureQtApplication();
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
                const QImage frame = cellImage(pixels, 108, 72);
                if (column < columns) p.drawImage(QRect(gap + column * (w + gap), gap + static_cast<int>(r) * (h + gap), w, h), frame);
                ++column;
            }
        }
    }
    p.end();
    sheet.save(QString::fromStdString((outputDirectory() / file).string()));
}

}  // namespace ScreenshotSupport
