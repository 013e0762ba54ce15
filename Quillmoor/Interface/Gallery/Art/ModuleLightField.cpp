/*
 * Turns a picture and its light design into pixels. A field is built once per id and holds each
 * cell's dark level, lit level and distance to the nearest source. For a requested light,
 * lightParams turns kind and step into numbers, render blends each cell between its two levels by
 * how far the light front has passed it, and pixels picks the colours. lightParams and render need
 * the same id, because the fronts are measured on that id's own distances. Finished sprite images
 * are cached, so a repeated request skips all of this.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"

#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorTokens/MotionDither.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

float levelOf(char letter) {
    // Asked for every cell of every field: the tones' levels by letter, looked up once.
    static const auto levels = [] {
        std::array<float, 256> table{};
        for (int c = 0; c < 256; ++c) {
            const auto* t = ModuleArt::tone(std::string(1, static_cast<char>(c)));
            // -1 sets a letter without a tone apart from a tone of level 0: build and render skip
            // the former but keep the latter as part of the body.
            table[static_cast<size_t>(c)] = t ? static_cast<float>(t->level) : -1.0f;
        }
        return table;
    }();
    // The cast matters where char is signed: a letter above 127 would otherwise index before the
    // table.
    return levels[static_cast<unsigned char>(letter)];
}

double smoothstep(double s) { return s * s * (3 - 2 * s); }

}  // namespace

ModuleLightField::Prepared ModuleLightField::prepare(const std::vector<std::string>& rows, std::optional<int> shadowY) {
    Prepared out;
    for (const auto& row : rows) out.grid.emplace_back(row.begin(), row.end());
    auto& grid = out.grid;
    const int height = static_cast<int>(grid.size());
    // A shadow row outside the picture counts as no shadow, and the letters stay untouched.
    if (shadowY && *shadowY >= 0 && *shadowY < height) {
        std::map<int, int> record;  // column → row
        for (int y = *shadowY; y < height; ++y) {
            for (int x = 0; x < static_cast<int>(grid[y].size()); ++x) {
                if (grid[y][x] == 'u' || grid[y][x] == 'n') {
                    // Rows are walked downward, so a column with several shadow cells keeps the
                    // lowest one. All of them are cleared, including any 'u' or 'n' that belongs
                    // to the object in these rows.
                    record[x] = y;
                    grid[y][x] = '.';
                }
            }
        }
        if (!record.empty()) {
            const int left = record.begin()->first, right = record.rbegin()->first;
            for (int x = left; x <= right; ++x) {
                // A gap takes the row of its left neighbour, which is already filled because x
                // rises. With columns 4, 5 and 7 recorded at rows 27, 28 and 28, column 6 gets 28;
                // columns 4 and 7 become 'n' and the two between become 'u'.
                if (!record.count(x) && record.count(x - 1)) record[x] = record[x - 1];
                if (auto it = record.find(x); it != record.end()) {
                    auto& row = grid[it->second];
                    // Rows may differ in length, so a short one is extended before the write.
                    if (static_cast<int>(row.size()) <= x) row.resize(x + 1, '.');
                    row[x] = (x == left || x == right) ? 'n' : 'u';
                }
            }
        }
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (char c : grid[y]) {
            if (levelOf(c) > 0) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    }
    // Moves the lowest visible row to 29 without pushing content out of the picture. With height
    // 32, top 4 and bottom 27 the shift is 2; with top 1 and bottom 31 the wanted -2 is held at
    // -1. A picture with nothing visible keeps 0.
    if (top >= 0) out.dy = std::max(-top, std::min(height - 1 - bottom, 29 - bottom));
    return out;
}

double ModuleLightField::sample(const std::vector<float>& values, double fraction) {
    if (values.empty()) return 0;
    long last = static_cast<long>(values.size()) - 1;
    long index = std::clamp(static_cast<long>(std::round(fraction * static_cast<double>(last))), 0L, last);
    return values[static_cast<size_t>(index)];
}

ModuleLightField ModuleLightField::build(const std::vector<std::string>& rows, const ModuleLightDesign& design) {
    ModuleLightField f;
    auto prepared = prepare(rows, design.shadowY);
    const auto& grid = prepared.grid;
    int W = 0;
    for (const auto& r : grid) W = std::max(W, static_cast<int>(r.size()));
    const int H = static_cast<int>(grid.size());
    // Leaves four empty cells on each side as room for the spill, so a 32 × 32 picture gives a 40
    // × 40 field.
    f.w = W + 8;
    f.h = H + 8;
    f.dy = prepared.dy;
    const size_t n = static_cast<size_t>(f.w) * f.h;
    f.unlit.assign(n, -1);
    f.lit.assign(n, -1);
    f.dist.assign(n, 1e9f);
    f.src.assign(n, false);
    f.body.assign(n, false);
    f.rim.assign(n, false);
    f.amask.assign(n, false);

    // Used in both passes below, so the off, src and lit callbacks see the same replaced letter.
    auto letterAt = [&](int x, int y) {
        char g = grid[y][x];
        if (design.art) {
            if (auto r = design.art(x, y, g)) return *r;
        }
        return g;
    };
    // From picture to field coordinates. With a shift of 2 and a width of 40, picture cell (0, 0)
    // lands in row 6, column 4, which is index 244.
    auto indexOf = [&](int x, int y) { return static_cast<size_t>(y + f.dy + 4) * f.w + (x + 4); };

    std::vector<std::pair<int, int>> sources;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < static_cast<int>(grid[y].size()); ++x) {
            char letter = letterAt(x, y);
            float level = levelOf(letter);
            if (level < 0) continue;
            // Decoration never joins the body, so its own letter is not drawn in any light; spill
            // can still colour the cell if it touches the body.
            if (design.deco && design.deco(x, y, letter)) continue;
            size_t i = indexOf(x, y);
            f.body[i] = true;
            f.lit[i] = level;
            std::optional<ModuleOffTone> offTone = design.off ? design.off(x, y, letter) : std::nullopt;
            if (!offTone) f.unlit[i] = level;
            else if (offTone->kind == ModuleOffTone::Kind::remove) f.unlit[i] = -1;
            else {
                float t = levelOf(offTone->letter);
                // A dark tone that is unknown or has level 0 falls back to the cell's own level.
                // Only the remove kind makes a cell empty in the dark.
                f.unlit[i] = t > 0 ? t : level;
            }
            if (design.src && design.src(x, y, letter)) {
                f.src[i] = true;
                sources.emplace_back(x + 4, y + f.dy + 4);
            }
        }
    }
    // The nearest source by the exact integer square of the distance, in two
    // passes: down each column the square of the nearest source's row gap,
    // then along each row the least of gap² + column gap² over all columns.
    // The distance is the square root of that least square: over the
    // field's sizes hypot of two integers rounds to the same float as it
    // (checked against every source by the tests).
    const long far = std::numeric_limits<long>::max() / 4;
    std::vector<long> columnGap(n, far);  // row gap² to the nearest source in the same column
    // Zero doubles as the source mark in the passes below; it stays unambiguous because any other
    // cell's gap is at least 1.
    for (const auto& [sx, sy] : sources) columnGap[static_cast<size_t>(sy) * f.w + sx] = 0;
    for (int c = 0; c < f.w; ++c) {
        long last = -1;  // row of the last source above, walking down
        for (int r = 0; r < f.h; ++r) {
            const size_t i = static_cast<size_t>(r) * f.w + c;
            if (columnGap[i] == 0) last = r;
            else if (last >= 0) columnGap[i] = (r - last) * (r - last);
        }
        last = -1;
        for (int r = f.h - 1; r >= 0; --r) {
            const size_t i = static_cast<size_t>(r) * f.w + c;
            if (columnGap[i] == 0) last = r;
            else if (last >= 0) columnGap[i] = std::min(columnGap[i], (last - r) * (last - r));
        }
    }
    std::vector<int> sourceColumns;  // the columns that hold a source, in order
    for (const auto& [sx, sy] : sources) sourceColumns.push_back(sx);
    std::sort(sourceColumns.begin(), sourceColumns.end());
    sourceColumns.erase(std::unique(sourceColumns.begin(), sourceColumns.end()), sourceColumns.end());
    for (int r = 0; r < f.h; ++r) {
        const long* row = columnGap.data() + static_cast<size_t>(r) * f.w;
        for (int c = 0; c < f.w; ++c) {
            long nearest = far;
            for (const int sc : sourceColumns) {
                const long dx = c - sc;
                // A source 3 rows and 4 columns away gives 9 + 16 = 25, so the distance is 5.
                // Columns without a source are left out because they hold only the far value.
                nearest = std::min(nearest, row[sc] + dx * dx);
            }
            f.dist[static_cast<size_t>(r) * f.w + c] = nearest >= far ? 1e9f : static_cast<float>(std::sqrt(double(nearest)));
        }
    }
    // Needs its own pass after the distances, which the lit callback takes as an argument.
    if (design.lit) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < static_cast<int>(grid[y].size()); ++x) {
                size_t i = indexOf(x, y);
                if (!f.body[i]) continue;
                char letter = letterAt(x, y);
                float level = std::max(levelOf(letter), 0.0f);
                if (auto v = design.lit(x, y, letter, level, f.dist[i])) f.lit[i] = static_cast<float>(*v);
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // Collects only cells that change between dark and lit and are not sources. Cells that
        // look the same in both would skew the timing of the fronts.
        if (f.body[i] && !f.src[i] && f.unlit[i] != f.lit[i]) f.travel.push_back(f.dist[i]);
    }
    std::sort(f.travel.begin(), f.travel.end());
    // Keeps the list from being empty, which the index arithmetic here and in lightParams relies
    // on.
    if (f.travel.empty()) f.travel = {1.0f};

    std::vector<bool> leftSource(n, false);
    if (!sources.empty()) {
        int minX = sources.front().first, maxX = minX;
        for (const auto& s : sources) {
            minX = std::min(minX, s.first);
            maxX = std::max(maxX, s.first);
        }
        for (const auto& [sx, sy] : sources) {
            // The middle is rounded up: sources in columns 10 to 13 give 12, so columns 10 and 11
            // form the left half.
            if (sx < (minX + maxX + 1) / 2) leftSource[static_cast<size_t>(sy) * f.w + sx] = true;
        }
    }

    const long last = static_cast<long>(f.travel.size()) - 1;
    f.fronts = {0.0};
    for (int i = 1; i <= 5; ++i) {
        long index = std::clamp(static_cast<long>(i / 5.0 * static_cast<double>(last)), 0L, last);
        // Each front reaches a further fifth of the sorted distances, but at least 1.2 beyond the
        // one before, so every step advances. A travel of just {1.0} gives 0, 1.2, 2.4, 3.6, 4.8
        // and 6.0.
        f.fronts.push_back(std::max(f.fronts.back() + 1.2, static_cast<double>(f.travel[static_cast<size_t>(index)])));
    }
    // With 11 distances the default 0.42 picks index 4, so a little under half of the changing
    // cells lie within the access light.
    f.accessFront = sample(f.travel, design.accessFront.value_or(0.42));
    f.rowSplit = design.accessRow.has_value();

    for (int r = 0; r < f.h; ++r) {
        for (int c = 0; c < f.w; ++c) {
            size_t i = static_cast<size_t>(r) * f.w + c;
            if (!f.body[i]) continue;
            // Without a row split, access lights the left half of the sources and the body near
            // any source. With one it lights every source and the rows down to accessRow, where r
            // - 4 - f.dy undoes the border and the shift.
            if (!design.accessRow) f.amask[i] = f.src[i] ? leftSource[i] : f.dist[i] <= f.accessFront;
            else f.amask[i] = f.src[i] || (r - 4 - f.dy) <= *design.accessRow;
        }
    }
    for (int r = 0; r < f.h; ++r) {
        for (int c = 0; c < f.w; ++c) {
            size_t i = static_cast<size_t>(r) * f.w + c;
            if (f.body[i]) continue;
            for (int dr = -1; dr <= 1 && !f.rim[i]; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    int rr = r + dr, cc = c + dc;
                    // The rim is every empty cell that touches the body, diagonals included; spill
                    // is drawn nowhere else.
                    if ((dr || dc) && rr >= 0 && rr < f.h && cc >= 0 && cc < f.w && f.body[static_cast<size_t>(rr) * f.w + cc]) {
                        f.rim[i] = true;
                        break;
                    }
                }
            }
        }
    }
    f.spill = design.spill;
    return f;
}

const ModuleLightField* ModuleLightField::field(const std::string& id) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<ModuleLightField>> cache;
    // Held while the field is built, so two threads cannot build the same one. The mutex is not
    // recursive, so build must not call back into field().
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(id); it != cache.end()) return it->second.get();
    const ModuleLightDesign* design = ModuleArt::lightDesign(id);
    const PixelGlyph* art = ModuleArt::glyph(id);
    std::unique_ptr<ModuleLightField> made;
    if (design && art) made = std::make_unique<ModuleLightField>(build(art->rows(), *design));
    // A missing design or picture is stored as null, so the lookup is not repeated. Pointers
    // handed out stay valid because entries are never erased.
    return cache.emplace(id, std::move(made)).first->second.get();
}

ModuleLightRaster ModuleLightRaster::render(const std::string& id, const ModuleLightParams& p) {
    ModuleLightRaster out;
    const ModuleLightField* f = ModuleLightField::field(id);
    // Without a field the picture is drawn at its plain levels, with the same border but no
    // vertical shift, and the light parameters have no effect. With no picture either, the raster
    // is an empty 40 × 40.
    if (!f) {
        const PixelGlyph* art = ModuleArt::glyph(id);
        out.w = art ? art->width() + 8 : 40;
        out.h = art ? art->height() + 8 : 40;
        const size_t n = static_cast<size_t>(out.w) * out.h;
        out.levels.assign(n, -1);
        out.body.assign(n, false);
        out.weight.assign(n, 1.0f);
        if (art) {
            for (int y = 0; y < art->height(); ++y) {
                const auto& row = art->rows()[static_cast<size_t>(y)];
                for (int x = 0; x < static_cast<int>(row.size()); ++x) {
                    float level = levelOf(row[static_cast<size_t>(x)]);
                    if (level < 0) continue;
                    size_t i = static_cast<size_t>(y + 4) * out.w + (x + 4);
                    out.levels[i] = level;
                    out.body[i] = true;
                }
            }
        }
        return out;
    }
    out.w = f->w;
    out.h = f->h;
    const size_t n = static_cast<size_t>(f->w) * f->h;
    out.levels.assign(n, -1);
    out.weight.assign(n, 0);
    out.body = f->body;
    const bool quantized = p.accessState || p.sourcesOnly || p.sourcesHalf;
    const double front = std::min(p.front, p.cap.value_or(1e9));
    for (int row = 0; row < f->h; ++row) {
        for (int col = 0; col < f->w; ++col) {
            const size_t i = static_cast<size_t>(row) * f->w + col;
            double t = 0;
            bool dither = false;
            if (p.accessState) t = f->amask[i] ? 1 : 0;
            else if (p.sourcesOnly) t = f->src[i] ? 1 : 0;
            else if (p.sourcesHalf) t = f->src[i] ? 0.5 : 0;
            else {
                // The light's edge is three cells wide: with a front of 6.5 and on at 1, a cell at
                // distance 3.5 is fully lit, one at 5 is half lit and one at 6.5 is still dark.
                if (p.uniform) t = p.on;
                else if (f->src[i]) t = 1;
                else t = p.on * smoothstep(std::clamp((front - f->dist[i]) / 3.0, 0.0, 1.0));
                if (p.accessOnly && f->body[i] && !f->amask[i]) t = 0;
                dither = p.dither && t >= 0.5 && t < 1;
            }
            if (f->body[i]) {
                double base = f->unlit[i];
                if (base < 0) {
                    // A removed cell stays empty up to and including half light, then rises from
                    // level 0.
                    if (t <= 0.5) continue;
                    base = 0;
                }
                double v = base + t * (f->lit[i] - base);
                // The small addition keeps a value just under a whole level from dropping to the
                // one below. Half light between levels 2 and 5 gives 3.5, hence 3.
                if (quantized) v = std::floor(v + 1e-6);
                else if (dither) {
                    double whole = std::floor(v);
                    // The fraction decides between two neighbouring levels by cell position: 4.3
                    // becomes either 4 or 5.
                    v = whole + (MotionDither::lit(v - whole, col, row) ? 1 : 0);
                }
                // The glint is a diagonal band: cells whose mean of column and row lies within 1
                // of glintAt go up one level, at most to 8. Cells under level 3 are left out.
                if (!p.noGlint && std::fabs(((col - 4) + (row - 4)) / 2.0 - p.glintAt) < 1 && v >= 3) {
                    v = std::min(std::floor(v) + 1, 8.0);
                }
                out.levels[i] = static_cast<float>(v);
                out.weight[i] = static_cast<float>(t);
            } else if (f->spill && !p.noSpill && !quantized && f->rim[i]) {
                const auto [r, k] = *f->spill;
                double a = t * k * std::exp(-std::max(f->dist[i] - 1.0, 0.0) / r);
                if (a >= 0.5) {
                    // A spillScale of 1.0 draws level 2; 0.35 or 0 draws level 1.
                    out.levels[i] = static_cast<float>(std::floor(std::clamp(2.5 * a, 0.0, 1.0) * p.spillScale) + 1);
                    out.weight[i] = 1.0f;
                }
            }
        }
    }
    return out;
}

std::vector<std::uint32_t> ModuleLightRaster::pixels(bool increaseContrast) const {
    std::vector<std::uint32_t> px(levels.size(), 0);
    const auto& lit = SolidRamp::pixels();
    const auto& dark = SolidRamp::offPixels();
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < 0) continue;
        const bool inBody = i < body.size() && body[i];
        // Drops the spill in increased contrast, leaving only the body.
        if (increaseContrast && !inBody) continue;
        int level = std::clamp(static_cast<int>(std::round(levels[i])), 0, 8);
        if (level == 0) continue;
        // Body cells under half light take the dark ramp. Half-lit sources have a weight of
        // exactly 0.5 and so already use the lit one, as spill does.
        px[i] = (inBody && weight[i] < 0.5f) ? dark[static_cast<size_t>(level)] : lit[static_cast<size_t>(level)];
    }
    return px;
}

namespace ModuleSprite {

ModuleLightParams lightParams(const std::string& id, const ModuleSpriteLight& light, bool increaseContrast) {
    using K = ModuleSpriteLight::Kind;
    ModuleLightParams p;
    p.noGlint = true;
    const ModuleLightField* f = ModuleLightField::field(id);
    const std::vector<float> one{1.0f};
    const auto& travel = f ? f->travel : one;
    const bool dither = !increaseContrast;
    switch (light.kind) {
    case K::off: p.uniform = true; p.on = 0; break;
    case K::on: p.uniform = true; p.on = 1; break;
    case K::access: p.accessState = true; break;
    case K::glint: {
        int k = std::clamp(light.step, 0, 5);
        p.uniform = true;
        p.on = 1;
        p.noGlint = false;
        // Steps 0 to 5 place the band from -2 to 34. On a 32 × 32 picture both ends miss the body,
        // so the glint enters and leaves cleanly.
        p.glintAt = k * 7.2 - 2.0;
        break;
    }
    case K::turnOn: {
        int k = std::clamp(light.step, 0, 7);
        if (k == 0) { p.uniform = true; p.on = 0; }
        else if (k == 1) p.sourcesOnly = true;
        else if (k <= 6) {
            p.on = 1;
            // Steps 2 to 6 use fronts 1 to 5. Adding 1.5, half the width of the light's edge,
            // makes a cell at exactly that front's distance half lit.
            p.front = (f ? f->fronts[static_cast<size_t>(k - 1)] : 0) + 1.5;
            p.accessOnly = light.access;
            p.dither = dither;
            if (light.access) {
                // With a row split the access mask alone limits the light, so no cap is set.
                if (f && !f->rowSplit) p.cap = f->accessFront;
            } else {
                p.spillScale = k == 5 ? 1.0 : k == 6 ? 0.35 : 0;
            }
        } else if (light.access) p.accessState = true;
        else { p.uniform = true; p.on = 1; }
        break;
    }
    case K::turnOff: {
        int k = std::clamp(light.step, 0, 4);
        const size_t last = travel.size() - 1;
        if (k <= 2) {
            p.on = 1;
            p.dither = dither;
            // The front falls back through the sorted distances: with 11 of them, steps 0 to 2 use
            // indices 6, 2 and 0. Step 3 leaves the sources at half light and step 4 is dark.
            if (k == 0) p.front = travel[static_cast<size_t>(last * 0.6)] + 1.5;
            else if (k == 1) p.front = travel[static_cast<size_t>(last * 0.28)] + 1.5;
            else p.front = travel[static_cast<size_t>(last * 0.04)];
        } else if (k == 3) p.sourcesHalf = true;
        else { p.uniform = true; p.on = 0; }
        break;
    }
    }
    return p;
}

ModuleSpriteFrame artFrame(const std::string& id, const ModuleSpriteLight& light, bool increaseContrast, double cell) {
    auto raster = ModuleLightRaster::render(id, lightParams(id, light, increaseContrast));
    ModuleSpriteFrame frame;
    frame.pixels = raster.pixels(increaseContrast);
    frame.image = frameImage(frame.pixels, raster.w, raster.h, cell);
    // Testing for 0 or less matches lightParams, which treats a negative step as step 0.
    frame.dropCells = (light.kind == ModuleSpriteLight::Kind::turnOn && light.step <= 0) ? 1 : 0;
    return frame;
}

std::vector<ModuleSpriteFrame> turnOffFrames(const std::string& id, bool increaseContrast, double cell) {
    std::vector<ModuleSpriteFrame> frames;
    for (int k = 0; k < 5; ++k) frames.push_back(artFrame(id, ModuleSpriteLight::turnOff(k), increaseContrast, cell));
    return frames;
}

QImage artImage(const std::string& id, const ModuleSpriteLight& light) {
    const bool ic = QuillAccessibility::shared().increaseContrast();
    // Contrast is part of the key because it changes both the dithering and the spill.
    std::string key = "art|" + id + "|" + light.text() + "|" + (ic ? "true" : "false");
    auto& cache = imageCache();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    auto raster = ModuleLightRaster::render(id, lightParams(id, light, ic));
    QImage image = CellCanvasLayer::image(raster.pixels(ic), raster.w, raster.h);
    if (image.isNull()) image = transparentImage();
    cache.emplace(std::move(key), image);
    return image;
}

QImage spriteImage(const std::string& id, const PixelGlyph& icon, const ModuleSpriteLight& light) {
    if (ModuleArt::glyph(id)) return artImage(id, light);
    // Passes the matched module's id on, so the icon is lit by that module's design and shares its
    // cached images.
    if (auto known = ModuleArt::moduleID(icon)) return artImage(*known, light);
    return image(icon, light);
}

}  // namespace ModuleSprite
