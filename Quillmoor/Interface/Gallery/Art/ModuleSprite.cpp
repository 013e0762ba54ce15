/*
 * Lights a glyph that has no light design of its own. parse turns the letters into cells with a
 * lit colour, a dark colour and a distance from the source centre; look reduces a light to a mode
 * and a fraction; render then picks a colour for each cell. image puts a shared cache in front of
 * render, keyed by the glyph's rows and the light's text, so two lights that should look different
 * must never have the same text. frameImage and transparentImage stand outside that path and only
 * make images.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleSprite.h"

#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorTokens/Graphemes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// Goes into the cache key in image. The step is written as given, not clamped: turnOn(7) and
// turnOn(12) fill two entries although look treats them alike.
std::string ModuleSpriteLight::text() const {
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    switch (kind) {
    case Kind::off: return "off";
    case Kind::on: return "on";
    case Kind::access: return "access";
    case Kind::turnOn: return "turnOn(" + std::to_string(step) + ", access: " + flag(access) + ")";
    case Kind::turnOff: return "turnOff(" + std::to_string(step) + ")";
    case Kind::glint: return "glint(" + std::to_string(step) + ")";
    }
    // Reached only by a kind outside the enum, which then counts as off.
    return "off";
}

namespace ModuleSprite {
namespace {

// Hue kept, saturation × 0.38, brightness × 0.82: the dimmed look of a dark cell.
QuillColor dimmed(const QuillColor& start) {
    // A colour without an sRGB form cannot be taken apart here and comes back undimmed.
    auto rgb = start.sRGB();
    if (!rgb) return start;
    double r = rgb->red(), g = rgb->green(), b = rgb->blue();
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double v = mx, delta = mx - mn;
    // Black has no brightness to divide by, so its saturation is set to 0.
    double s = mx > 0 ? delta / mx : 0;
    double h = 0;
    if (delta > 0) {
        // fmod keeps the sign, so reds leaning to blue come out negative and are wrapped below:
        // (1, 0, 0.5) gives -0.5, then -0.083 of a turn, then 0.917.
        if (mx == r) h = std::fmod((g - b) / delta, 6.0);
        else if (mx == g) h = (b - r) / delta + 2;
        else h = (r - g) / delta + 4;
        h /= 6;
        if (h < 0) h += 1;
    }
    s *= 0.38;
    v *= 0.82;
    // Back from hue, saturation and brightness to RGB. Pure red ends with v = 0.82, c = 0.3116 and
    // m = 0.5084, which makes (0.82, 0.5084, 0.5084).
    double c = v * s, hp = h * 6, x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1)), m = v - c;
    double rr = 0, gg = 0, bb = 0;
    if (hp < 1) { rr = c; gg = x; }
    else if (hp < 2) { rr = x; gg = c; }
    else if (hp < 3) { gg = c; bb = x; }
    else if (hp < 4) { gg = x; bb = c; }
    else if (hp < 5) { rr = x; bb = c; }
    else { rr = c; bb = x; }
    return QuillColor(rr + m, gg + m, bb + m, rgb->alpha());
}

// The modes decide by cell: sourcesOnly lights just the sources, threshold adds the cells near
// them, and darkBlueSources paints the sources plain blue with the rest dark.
enum class Mode { allDark, allLit, sourcesOnly, threshold, darkBlueSources };

struct Look {
    // The fraction counts only in threshold mode; the other modes leave it at 0.
    Mode mode = Mode::allDark;
    double fraction = 0;
};

Look look(const ModuleSpriteLight& light) {
    using K = ModuleSpriteLight::Kind;
    switch (light.kind) {
    case K::off: return {Mode::allDark};
    case K::on: return {Mode::allLit};
    case K::access: return {Mode::threshold, 0.42};
    // The generic sprite has no moving glint: every step looks like on.
    case K::glint: return {Mode::allLit};
    case K::turnOn: {
        int n = light.step;
        if (n < 1) return {Mode::allDark};
        if (n == 1) return {Mode::sourcesOnly};
        // Steps 2 to 6 reach 0.2, 0.4, 0.6, 0.8 and 1.0 of the other cells. With access the sweep
        // stops at 0.42, the resting access look, so steps 4 onwards no longer change.
        if (n <= 6) return {Mode::threshold, std::min((n - 1) / 5.0, light.access ? 0.42 : 1.0)};
        return light.access ? Look{Mode::threshold, 0.42} : Look{Mode::allLit};
    }
    case K::turnOff: {
        int n = light.step;
        // Turning off shrinks the lit area towards the sources in fixed steps; anything past step
        // 3 is dark.
        if (n <= 0) return {Mode::threshold, 0.66};
        if (n == 1) return {Mode::threshold, 0.33};
        if (n == 2) return {Mode::sourcesOnly};
        if (n == 3) return {Mode::darkBlueSources};
        return {Mode::allDark};
    }
    }
    return {Mode::allDark};
}

std::string glyphKey(const PixelGlyph& glyph) {
    // The rows themselves, length-prefixed: two glyphs share an entry only when equal.
    std::string key;
    // Rows "ab", "c" give "2:ab1:c" while "a", "bc" give "1:a2:bc"; without the lengths both would
    // read "abc".
    for (const auto& row : glyph.rows()) key += std::to_string(row.size()) + ":" + row;
    return key;
}

}  // namespace

// Reads the whole grid before making cells, because which letters are sources depends on whether a
// w or i occurs anywhere in the glyph.
std::vector<Cell> parse(const PixelGlyph& glyph) {
    std::vector<std::vector<std::string>> grid;
    bool hasBright = false;
    for (const auto& row : glyph.rows()) {
        // Printable ASCII is one character a byte; only other rows need the grapheme breaker.
        if (std::all_of(row.begin(), row.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
            auto& letters = grid.emplace_back();
            letters.reserve(row.size());
            for (char c : row) letters.emplace_back(1, c);
        } else {
            grid.push_back(Quill::graphemes(row));
        }
        for (const auto& letter : grid.back()) hasBright = hasBright || letter == "w" || letter == "i";
    }
    // Without a w or i, the l cells act as the light sources. With one, an l is an ordinary cell.
    auto isSourceLetter = [&](const std::string& l) { return hasBright ? (l == "w" || l == "i") : l == "l"; };

    std::vector<Cell> cells;
    double sx = 0, sy = 0;
    int sources = 0;
    for (int y = 0; y < static_cast<int>(grid.size()); ++y) {
        for (int x = 0; x < static_cast<int>(grid[y].size()); ++x) {
            const auto& letter = grid[y][x];
            auto on = ModuleArt::spriteColor(letter);
            // A letter without a sprite colour is empty space, but it still takes up its column.
            if (!on) continue;
            Cell cell;
            cell.x = x;
            cell.y = y;
            cell.on = *on;
            cell.isSource = isSourceLetter(letter);
            QuillColor start = *on;
            if (cell.isSource) {
                start = Quill::Color::dusk;
            } else if (const auto* t = ModuleArt::tone(letter)) {
                // Other cells darken from the colour of their tone's darker letter, and from their
                // own colour when there is none; an l that is not a source starts from b.
                start = ModuleArt::spriteColor(std::string(1, t->darker)).value_or(*on);
            }
            cell.off = dimmed(start);
            if (cell.isSource) {
                sx += x;
                sy += y;
                ++sources;
            }
            cells.push_back(cell);
        }
    }
    // With no sources the light spreads from the middle of the glyph, which also avoids dividing
    // by 0.
    double cx = sources ? sx / sources : glyph.width() * 0.5;
    double cy = sources ? sy / sources : glyph.height() * 0.5;
    // A second pass, since the centre is known only after every source has been summed.
    for (auto& cell : cells) cell.distance = std::hypot(cell.x + 0.5 - cx, cell.y + 0.5 - cy);
    return cells;
}

double threshold(const std::vector<Cell>& cells, double fraction) {
    std::vector<double> d;
    for (const auto& c : cells) {
        if (!c.isSource) d.push_back(c.distance);
    }
    if (d.empty()) return 0.0;
    // Distances are never negative, so -1 lights none of the non-source cells.
    if (fraction <= 0) return -1.0;
    std::sort(d.begin(), d.end());
    long count = static_cast<long>(d.size());
    // Rounds up to a rank in the sorted distances: for distances 1 to 5 and 0.42, ceil(0.42 × 4) =
    // 2 picks the third, 3. Cells tied with it are lit as well.
    long index = static_cast<long>(std::ceil(fraction * static_cast<double>(count - 1)));
    // Keeps a fraction above 1 on the farthest cell instead of reading past the end.
    index = std::clamp(index, 0L, count - 1);
    return d[static_cast<size_t>(index)];
}

QImage render(const PixelGlyph& glyph, const ModuleSpriteLight& light) {
    const int w = glyph.width() + 8, h = glyph.height() + 8;
    // Zero is a transparent pixel, so the margin and the empty cells need no drawing.
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h, 0);
    auto cells = parse(glyph);
    Look l = look(light);
    double d = l.mode == Mode::threshold ? threshold(cells, l.fraction) : 0;
    for (const auto& c : cells) {
        QuillColor color = c.off;
        switch (l.mode) {
        case Mode::allDark: color = c.off; break;
        case Mode::allLit: color = c.on; break;
        case Mode::sourcesOnly: color = c.isSource ? c.on : c.off; break;
        case Mode::darkBlueSources: color = c.isSource ? Quill::Color::blue : c.off; break;
        // Sources stay lit whatever the threshold, since their distances are not among those it
        // was taken from.
        case Mode::threshold: color = (c.isSource || c.distance <= d) ? c.on : c.off; break;
        }
        // The offset of 4 centres the glyph in its 8 extra pixels each way.
        pixels[static_cast<size_t>(c.y + 4) * w + (c.x + 4)] = color.quillPixels();
    }
    QImage image = CellCanvasLayer::image(pixels, w, h);
    return image.isNull() ? transparentImage() : image;
}

// Built on first use. Keys of image start with a row length, or with "|" for a glyph without rows,
// so they cannot meet the designed pictures' keys, which start with "art|".
std::map<std::string, QImage>& imageCache() {
    static std::map<std::string, QImage> cache;
    return cache;
}

QImage image(const PixelGlyph& glyph, const ModuleSpriteLight& light) {
    std::string key = glyphKey(glyph) + "|" + light.text();
    auto& cache = imageCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QImage made = render(glyph, light);
    // The stored image and the returned one share their data, as later hits do, so repeated calls
    // give the same QImage cacheKey.
    cache.emplace(std::move(key), made);
    return made;
}

QImage frameImage(const std::vector<std::uint32_t>& pixels, int width, int height, double cell) {
    // The small allowance stops rounding noise from adding a pixel: 2.0000000001 stays 2, while
    // 1.5 becomes 2. The side is at least 1.
    const int side = std::max(1, static_cast<int>(std::ceil(cell - 1e-9)));
    // A QImage with a zero side is null and cannot be painted on, hence the minimum of 1.
    QImage image(std::max(1, width * side), std::max(1, height * side), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A pixel count that does not fit the size gives a blank image rather than reads outside the
    // vector.
    if (pixels.size() != static_cast<size_t>(width) * height) return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            std::uint32_t px = pixels[static_cast<size_t>(row) * width + col];
            if (px == 0) continue;
            // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red.
            QColor c = QColor::fromRgbF(static_cast<float>((px & 0xFF) / 255.0), static_cast<float>(((px >> 8) & 0xFF) / 255.0),
                                        static_cast<float>(((px >> 16) & 0xFF) / 255.0), static_cast<float>(((px >> 24) & 0xFF) / 255.0));
            p.fillRect(col * side, row * side, side, side, c);
        }
    }
    return image;
}

QImage transparentImage() {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    return image;
}

}  // namespace ModuleSprite
