#pragma once
// A contact sheet of walkthrough pages, a module a row: each page's still
// picture first, then frames of its animation at the given times, up to six
// a row. Every frame must be a full scene with something drawn on it.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Quillmoor/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorTokens/Color.h"

namespace WalkthroughSheet {

using Paint = std::vector<std::uint32_t> (*)(std::optional<double>);

struct Page {
    Paint paint;
    std::vector<double> times;
};

// Draws the rows into `file` in the screenshots folder.
inline void render(const std::vector<std::vector<Page>>& rows, const std::string& file) {
    constexpr int cell = 3, gap = 12, columns = 6;
    const int w = 108 * cell, h = 72 * cell;
    QImage sheet(gap + columns * (w + gap), gap + static_cast<int>(rows.size()) * (h + gap), QImage::Format_ARGB32);
    sheet.fill(Quill::Color::s1.toQColor());
    QPainter p(&sheet);
    for (size_t r = 0; r < rows.size(); ++r) {
        int column = 0;
        for (const Page& page : rows[r]) {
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
    sheet.save(QString::fromStdString((ScreenshotSupport::outputDirectory() / file).string()));
}

}  // namespace WalkthroughSheet
