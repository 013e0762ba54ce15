/*
 * Checks that a glyph written as rows of characters becomes an image in which each character fills
 * a square block of one flat colour. The central helper, expectMatchesRows, works out the colour
 * of every pixel again from the glyph's rows and a colour lookup, then compares it with the
 * rendered image. The other tests pin the width and height rules, the split between size in points
 * and size in pixels, the order in which colour sources win, and the inputs that give a null
 * image.
 */
#include "QuillmoorTokens/Graphemes.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace C = Quill::Color;

namespace {

// Reads a pixel's four bytes as one native integer, so it compares directly with quillPixels().
// QImage aligns scan lines to 32 bits, which suits the cast; x and y must lie inside the image, as
// nothing here checks them.
std::uint32_t pixel(const QImage& image, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
}

// Every pixel of the image equals the colour of the cell it lies in.
void expectMatchesRows(const PixelGlyph& glyph, const PixelGlyphImage& out, int cellPixels,
                       const std::function<std::uint32_t(const std::string&)>& colourOf) {
  // The size checks are fatal because the loops below take their bounds from the image and use
  // them to index rows().
  ASSERT_EQ(out.image.width(), glyph.width() * cellPixels);
  ASSERT_EQ(out.image.height(), glyph.height() * cellPixels);
  ASSERT_EQ(out.image.format(), QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < out.image.height(); ++y) {
    const std::vector<std::string> cells = Quill::graphemes(glyph.rows()[y / cellPixels]);
    for (int x = 0; x < out.image.width(); ++x) {
      const std::size_t c = static_cast<std::size_t>(x / cellPixels);
      // A row shorter than the glyph has no cell at c, so the rest of its width must be
      // transparent. With 2-pixel cells, x = 5 falls in cell 2, which a one-character row lacks.
      const std::uint32_t expected = c < cells.size() ? colourOf(cells[c]) : 0u;
      ASSERT_EQ(pixel(out.image, x, y), expected) << "at " << x << "," << y;
    }
  }
}

std::uint32_t plainColour(const std::string& ch) {
  auto c = PixelGlyph::defaultColor(ch);
  return c ? c->quillPixels() : 0u;
}

}  // namespace

TEST(PixelGlyph, BuiltInsRenderTheirRowsExactly) {
  struct Case { const char* name; const PixelGlyph& glyph; int w, h; };
  const Case cases[] = {
      {"plus", PixelGlyph::plus(), 5, 5},         {"minus", PixelGlyph::minus(), 5, 5},
      {"arrow", PixelGlyph::arrow(), 6, 5},       {"check", PixelGlyph::check(), 7, 5},
      {"attention", PixelGlyph::attention(), 7, 7}, {"info", PixelGlyph::info(), 7, 7},
      {"done", PixelGlyph::done(), 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.glyph.width(), c.w);
    EXPECT_EQ(c.glyph.height(), c.h);
    // At size 1 a pixel index equals its cell index, so size 2 is what tests the spreading of a
    // cell over a block: the 5 by 5 plus becomes 10 by 10 pixels.
    for (int cell : {1, 2}) {
      SCOPED_TRACE(cell);
      const PixelGlyphImage out = c.glyph.image(cell);
      EXPECT_FALSE(out.isTemplate);
      EXPECT_EQ(out.size, QSizeF(c.w * cell, c.h * cell));
      expectMatchesRows(c.glyph, out, cell, plainColour);
    }
  }
}

TEST(PixelGlyph, BuiltInRows) {
  EXPECT_EQ(PixelGlyph::check().rows(),
            (std::vector<std::string>{"......l", ".....lb", "b...lb.", ".blll..", "..lb..."}));
  EXPECT_EQ(PixelGlyph::done().rows()[3], "blbblbb");
  // Comparing addresses requires info() to hand out one shared object, not a fresh copy per call.
  EXPECT_EQ(&PixelGlyph::info(), &PixelGlyph::info());
}

TEST(PixelGlyph, BackingScaleDoublesThePixelsNotThePoints) {
  const PixelGlyphImage out = PixelGlyph::plus().image(1, false, std::nullopt, {}, 2.0);
  EXPECT_EQ(out.size, QSizeF(5, 5));
  EXPECT_DOUBLE_EQ(out.image.devicePixelRatio(), 2.0);
  // One point per cell at scale 2 gives 2 device pixels per cell, hence a 10 by 10 image for a
  // size of 5 by 5 points.
  expectMatchesRows(PixelGlyph::plus(), out, 2, plainColour);
}

TEST(PixelGlyph, SpacesAreEmptyCellsAndWidthIsTheLongestRow) {
  const PixelGlyph g({"b b", "lll"});
  EXPECT_EQ(g.rows()[0], "b.b");
  EXPECT_EQ(g.width(), 3);
  EXPECT_EQ(g.height(), 2);

  const PixelGlyph ragged({"b", "lll", ""});
  EXPECT_EQ(ragged.width(), 3);
  EXPECT_EQ(ragged.height(), 3);
  expectMatchesRows(ragged, ragged.image(2), 2, plainColour);  // missing cells transparent

  // Width counts user-perceived characters, not bytes.
  const PixelGlyph accented({"e\xCC\x81" "b"});  // e + combining acute, then b
  // The literal is split before its last letter because a hex escape swallows every hex digit
  // after it, and b is one. The four bytes form two visible characters.
  EXPECT_EQ(accented.width(), 2);
}

TEST(PixelGlyph, UnusableCellsRenderNothing) {
  for (double cell : {0.0, -2.0, std::nan(""), 1e12}) {
    const PixelGlyphImage out = PixelGlyph::plus().image(cell);
    EXPECT_TRUE(out.image.isNull()) << cell;
  }
}

TEST(PixelGlyph, EmptyGlyphRendersNothing) {
  const PixelGlyph g;
  EXPECT_EQ(g.width(), 0);
  EXPECT_EQ(g.height(), 0);
  const PixelGlyphImage out = g.image(3);
  EXPECT_EQ(out.size, QSizeF(0, 0));
  EXPECT_TRUE(out.image.isNull());
}

TEST(PixelGlyph, DefaultColourMap) {
  struct Case { const char* ch; std::optional<QuillColor> colour; };
  // Keys match as whole strings and by case: neither "B" nor "bb" counts as "b".
  const Case cases[] = {
      {"b", C::blue},  {"l", C::light}, {"d", C::deep},     {"w", C::text},
      {"i", C::ice},   {"s", C::sheen}, {"m", C::textMute}, {"y", C::paused},
      {"B", std::nullopt}, {".", std::nullopt}, {"x", std::nullopt}, {"bb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelGlyph::defaultColor(c.ch), c.colour) << c.ch;
}

TEST(PixelGlyph, ColourPrecedence) {
  // Here b has both a default colour and a palette entry, x only a palette entry and l only a
  // default. The cases below therefore show which source wins: template, then tint, then palette,
  // then default.
  const PixelGlyph g({"bxl"});
  const std::uint32_t red = QuillColor(1, 0, 0).quillPixels();
  const std::uint32_t green = QuillColor(0, 1, 0).quillPixels();
  const std::uint32_t black = C::void_.quillPixels();
  const PixelGlyph::Palette palette{{"b", QuillColor(0, 1, 0)}, {"x", QuillColor(0, 1, 0)}};

  struct Case {
    const char* name;
    bool isTemplate;
    std::optional<QuillColor> tint;
    PixelGlyph::Palette palette;
    std::uint32_t b, x, l;
  };
  const Case cases[] = {
      {"plain", false, std::nullopt, {}, C::blue.quillPixels(), 0u, C::light.quillPixels()},
      {"template", true, QuillColor(1, 0, 0), palette, black, black, black},
      {"tint", false, QuillColor(1, 0, 0), palette, red, red, red},
      {"palette", false, std::nullopt, palette, green, green, C::light.quillPixels()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelGlyphImage out = g.image(1, c.isTemplate, c.tint, c.palette);
    EXPECT_EQ(out.isTemplate, c.isTemplate);
    EXPECT_EQ(pixel(out.image, 0, 0), c.b);
    EXPECT_EQ(pixel(out.image, 1, 0), c.x);
    EXPECT_EQ(pixel(out.image, 2, 0), c.l);
  }
}

TEST(PixelGlyph, SizeInPointsFollowsTheCell) {
  const PixelGlyphImage out = PixelGlyph::check().image(3);
  EXPECT_EQ(out.size, QSizeF(21, 15));
  EXPECT_EQ(out.image.size(), QSize(21, 15));
  // No anti-aliasing: every pixel is either empty or a full palette colour.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 21; ++x) {
      const std::uint32_t p = pixel(out.image, x, y);
      EXPECT_TRUE(p == 0 || p == C::blue.quillPixels() || p == C::light.quillPixels());
    }
}

TEST(PixelGlyph, EqualityAndHash) {
  const PixelGlyph a({"b.b", "lll"});
  const PixelGlyph b({"b b", "lll"});
  const PixelGlyph c({"b.b"});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The first two glyphs differ only in how the empty cell was typed, so they must hash alike as
  // well as compare equal; three insertions leave two elements.
  std::unordered_set<PixelGlyph> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}
