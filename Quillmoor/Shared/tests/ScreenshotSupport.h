#pragma once

// What the offscreen render tests share: where their pictures go, letting
// queued work and deferred deletes run, and counting a colour in a picture.

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace ScreenshotSupport
