/*
 * Makes the status item's pictures: a mark read from an image file, or a drawn symbol in its
 * place, is padded and, for the active states, tinted and given a halo. loadMark supplies the mark
 * and statusItemImage turns it into the final image for a state. Sizes are in points throughout,
 * and blank turns them into pixels by backingScale. markSource and symbolAvailable are
 * process-wide functions that can be replaced, and both may be empty.
 */
#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace StatusIcon {

namespace {

// A transparent canvas of at least one pixel each way. The tiny subtraction keeps a rounding error
// such as 42.0000000001 from becoming 43 pixels.
QImage blank(QSizeF points) {
    QImage image(std::max(1, int(std::ceil(points.width() * backingScale - 1e-9))),
                 std::max(1, int(std::ceil(points.height() * backingScale - 1e-9))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this image work in points.
    image.setDevicePixelRatio(backingScale);
    image.fill(Qt::transparent);
    return image;
}

// The strings of an XPM file, in order, once checked to hold a whole image:
// the header, every colour line and every row as long as the header says.
// Nothing when the file is not such an image.
std::optional<std::vector<std::string>> xpmStrings(const std::string& path) {
    // The mark is a few kilobytes; anything far larger is not one.
    constexpr long largest = 4 << 20;
    // With an error code, a missing file leads to an empty result instead of an exception.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec || bytes > std::uintmax_t(largest)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::size_t(bytes), '\0');
    if (!in.read(text.data(), std::streamsize(bytes))) return std::nullopt;
    if (text.rfind("/* XPM */", 0) != 0) return std::nullopt;

    std::vector<std::string> strings;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Comments are skipped whole, so a quote inside one does not start a string.
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) return std::nullopt;
            // This is the comment's closing slash; the loop's own step then moves past it.
            i = end + 1;
        } else if (text[i] == '"') {
            // A string has to close on its own line; meeting the line's end first rejects the
            // file.
            const std::size_t end = text.find_first_of("\"\n", i + 1);
            if (end == std::string::npos || text[end] != '"') return std::nullopt;
            strings.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    if (strings.empty()) return std::nullopt;
    std::istringstream header(strings.front());
    long width = 0, height = 0, colours = 0, perPixel = 0;
    // Only the first four numbers count; anything after them in the header is ignored.
    if (!(header >> width >> height >> colours >> perPixel)) return std::nullopt;
    // Every row is in the file, so the file's size bounds the image's.
    if (width <= 0 || height <= 0 || colours <= 0 || perPixel <= 0 || width > largest / perPixel) return std::nullopt;
    // Subtracting step by step avoids a sum that could overflow. An image of 2 colours and 16 rows
    // needs 19 strings, header included.
    if (strings.size() - 1 < std::size_t(colours) || strings.size() - 1 - std::size_t(colours) < std::size_t(height))
        return std::nullopt;
    // A colour line must at least hold the key that stands for the colour in the rows.
    for (long c = 1; c <= colours; ++c)
        if (strings[std::size_t(c)].size() < std::size_t(perPixel)) return std::nullopt;
    // The product cannot overflow, as width was limited to largest / perPixel above.
    for (long row = 0; row < height; ++row)
        if (strings[std::size_t(1 + colours + row)].size() < std::size_t(width * perPixel)) return std::nullopt;
    // Strings beyond the last row are dropped.
    strings.resize(std::size_t(1 + colours + height));
    return strings;
}

// An image file as the toolkit decodes it. An XPM goes straight to the
// toolkit's own decoder: through an image reader, even with the format
// given, every image plugin (and the libraries they bring) would be loaded
// before the status item's first paint.
QImage readImage(const std::string& path) {
    if (QFileInfo(QString::fromStdString(path)).suffix().toLower() == "xpm") {
        const auto strings = xpmStrings(path);
        if (!strings) return {};
        // These pointers lead into strings, which has to stay alive and unchanged until the image
        // is built.
        std::vector<const char*> lines;
        lines.reserve(strings->size());
        for (const auto& line : *strings) lines.push_back(line.c_str());
        // This constructor gets no length and trusts the header, which is why xpmStrings counts
        // everything first.
        return QImage(lines.data());
    }
    // By the file's suffix alone: sniffing the content tries every plugin.
    QImageReader reader(QString::fromStdString(path));
    reader.setFormat(QFileInfo(QString::fromStdString(path)).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QuillColor haloColor(const StatusIconTint& tint) {
    return QuillColor(tint.white, tint.white, tint.white, tint.alpha);
}

std::optional<StatusImage> loadTemplateImage(const std::string& name, const Quill::Bundle& bundle, double pointSize) {
    if (!bundle.resourceURL) return std::nullopt;
    const auto path = *bundle.resourceURL / (name + ".xpm");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return templateImage(path.string(), pointSize);
}

// Replace this to take the mark from elsewhere; an empty function means there is no mark.
std::function<std::optional<StatusImage>(double)> markSource = [](double pointSize) {
    return loadTemplateImage("quill-mark", Quill::Bundle::main(), pointSize);
};

std::optional<StatusImage> loadMark(double pointSize) {
    return markSource ? markSource(pointSize) : std::nullopt;
}

// Saying yes here is not enough: symbol still returns nothing for a name it cannot draw.
std::function<bool(const std::string&)> symbolAvailable = [](const std::string&) { return true; };

// Draws in black on a square of the given side. All measures are fractions of the side, so the
// shape scales with it.
std::optional<StatusImage> symbol(const std::string& name, double side, const QString& description) {
    if (symbolAvailable && !symbolAvailable(name)) return std::nullopt;
    const QSizeF size(side, side);
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(0, 0, 0);
    const double inset = side * 0.12;
    const QRectF disc(inset, inset, side - 2 * inset, side - 2 * inset);
    if (name == "circle") {
        p.setPen(QPen(ink, side * 0.09));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so shrinking by half its width, 0.045 of 0.09, puts the ring's
        // outer edge exactly where the filled disc ends.
        p.drawEllipse(disc.adjusted(side * 0.045, side * 0.045, -side * 0.045, -side * 0.045));
    } else if (name == "circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(disc);
    } else if (name == "exclamationmark.triangle.fill") {
        QPainterPath tri;
        tri.moveTo(side / 2, side * 0.08);
        tri.lineTo(side * 0.96, side * 0.9);
        tri.lineTo(side * 0.04, side * 0.9);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(tri);
        // The exclamation mark is cut out of the triangle.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear erases whatever the colour. The bar runs from 34 to 64 percent of the height and
        // the dot from 70 to 80.
        p.fillRect(QRectF(side * 0.45, side * 0.34, side * 0.1, side * 0.3), Qt::transparent);
        p.fillRect(QRectF(side * 0.45, side * 0.7, side * 0.1, side * 0.1), Qt::transparent);
    } else {
        return std::nullopt;
    }
    p.end();
    return StatusImage{image, size, true, description};
}

std::optional<StatusImage> tintedImage(const std::optional<StatusImage>& input, const QuillColor& color) {
    if (!input) return std::nullopt;
    QImage image = input->pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(input->pixels.devicePixelRatio());
    QPainter p(&image);
    // SourceAtop paints only where the image already has ink and keeps its alpha, so the shape
    // survives. A translucent colour mixes with the ink below it.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const double dpr = image.devicePixelRatio();
    // The painter works in points, so the pixel size is divided by the ratio to cover the image
    // exactly.
    p.fillRect(QRectF(0, 0, image.width() / dpr, image.height() / dpr), color.toQColor());
    p.end();
    return StatusImage{image, input->size, false, input->accessibilityDescription};
}

std::optional<StatusImage> tintedMarkWithHalo(const StatusImage& base, const QuillColor& color, const QuillColor& halo) {
    const auto tinted = tintedImage(base, color);
    const auto haloCopy = tintedImage(base, halo);
    if (!tinted || !haloCopy) return std::nullopt;
    // The padding on every side leaves room for the shifted halo copies.
    const QSizeF canvas(base.size.width() + 2 * padding, base.size.height() + 2 * padding);
    QImage image = blank(canvas);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Sixteen copies, 22.5 degrees apart, form a full circle half a point around the mark. Copy 4,
    // for example, is at 90 degrees and moves by 0.5 in y alone.
    for (int i = 0; i < 16; ++i) {
        const double theta = i * 22.5 * std::numbers::pi / 180.0;
        p.drawImage(QRectF(QPointF(padding + 0.5 * std::cos(theta), padding + 0.5 * std::sin(theta)), base.size),
                    haloCopy->pixels);
    }
    // The mark comes last so that it covers the halo, which then shows only around its edges.
    p.drawImage(QRectF(QPointF(padding, padding), base.size), tinted->pixels);
    p.end();
    return StatusImage{image, canvas, false, base.accessibilityDescription};
}

QSizeF templateImageSize(QSizeF natural, double pointSize) {
    // Keeps the proportions with the width in whole points: 36 by 20 at 18 points gives 32.4, so
    // 32 by 18. A height of 0 counts as 1 to avoid dividing by zero.
    const double h = natural.height() <= 1 ? 1 : natural.height();
    return QSizeF(std::round(pointSize * natural.width() / h), pointSize);
}

std::optional<StatusImage> templateImage(const std::string& path, double pointSize) {
    const QImage natural = readImage(path);
    if (natural.isNull()) return std::nullopt;
    const QSizeF size = templateImageSize(natural.size(), pointSize);
    QImage image = blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(QPointF(0, 0), size), natural);
    p.end();
    return StatusImage{image, size, true, {}};
}

std::string accessibilityText(StatusIconState state, bool keepingAwake) {
    std::string text;
    switch (state) {
    // Returns at once, so this warning is never followed by the keeping-awake part.
    case StatusIconState::restorePending: return localized("Quillmoor could not restore lid sleep");
    case StatusIconState::armedByCapsLock:
    case StatusIconState::armed: text = localized("Quillmoor armed"); break;
    // Keeping awake is not being armed, so this state reads the same as disarmed; the flag alone
    // adds the awake part.
    case StatusIconState::keepingAwake:
    case StatusIconState::disarmed: text = localized("Quillmoor not armed"); break;
    }
    if (keepingAwake) text += ", " + localized("keeping your Mac awake");
    return text;
}

bool keepingAwake(StatusIconState state, bool anyOpenLidHold) {
    return state != StatusIconState::restorePending && anyOpenLidHold;
}

std::optional<StatusImage> statusItemImage(StatusIconState state, const std::optional<StatusImage>& mark,
                                           const QuillColor& halo, const QString& description) {
    std::optional<StatusImage> result;
    switch (state) {
    case StatusIconState::restorePending: {
        auto warning = symbol("exclamationmark.triangle.fill", itemPointSize, description);
        if (!warning) return std::nullopt;
        // The warning is centred on a canvas as large as the padded mark's, so the item keeps its
        // width when the state changes.
        const QSizeF canvas = mark ? QSizeF(mark->size.width() + 2 * padding, mark->size.height() + 2 * padding)
                                   : QSizeF(21, 21);
        QImage image = blank(canvas);
        QPainter p(&image);
        p.drawImage(QRectF(QPointF((canvas.width() - warning->size.width()) / 2,
                                   (canvas.height() - warning->size.height()) / 2),
                           warning->size),
                    warning->pixels);
        p.end();
        result = StatusImage{image, canvas, true, {}};
        break;
    }
    case StatusIconState::disarmed: {
        auto base = mark ? mark : symbol("circle", itemPointSize);
        if (!base) return std::nullopt;
        // The same padding as the halo version, although no halo is drawn, keeps the mark in place
        // between disarmed and armed.
        const QSizeF canvas(base->size.width() + 2 * padding, base->size.height() + 2 * padding);
        QImage image = blank(canvas);
        QPainter p(&image);
        p.drawImage(QRectF(QPointF(padding, padding), base->size), base->pixels);
        p.end();
        result = StatusImage{image, canvas, true, {}};
        break;
    }
    case StatusIconState::armedByCapsLock:
    case StatusIconState::armed:
    case StatusIconState::keepingAwake: {
        auto base = mark ? mark : symbol("circle.fill", itemPointSize);
        if (!base) return std::nullopt;
        // These states differ in colour alone; the shape and the halo are the same.
        const QuillColor color = state == StatusIconState::armedByCapsLock ? capsLockColor
                                 : state == StatusIconState::armed         ? armedColor
                                                                           : keepingAwakeColor;
        result = tintedMarkWithHalo(*base, color, halo);
        if (!result) return std::nullopt;
        break;
    }
    }
    // Set once for all states, replacing the empty text given above or the mark's own description.
    result->accessibilityDescription = description;
    return result;
}

// The numbers are written out rather than taken from the enum's order, so reordering the enum does
// not change them; 3 is not used.
int statusIconStateNumber(StatusIconState state) {
    switch (state) {
    case StatusIconState::restorePending: return 0;
    case StatusIconState::armedByCapsLock: return 1;
    case StatusIconState::armed: return 2;
    case StatusIconState::keepingAwake: return 4;
    case StatusIconState::disarmed: return 5;
    }
    return 5;
}

}  // namespace StatusIcon
