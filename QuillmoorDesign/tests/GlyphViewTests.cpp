/*
 * Checks QuillGlyphView by its reported sizes, its render counter, pixels read from an off-screen
 * image and its accessibility data. The tests call ensureQtApp before building a view, since Qt
 * widgets need an application object.
 */
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>

namespace C = Quill::Color;

TEST(QuillGlyphView, RendersAndSizesFromItsProperties) {
  ensureQtApp();
  QuillGlyphView view(PixelGlyph::check(), 3);
  // The check glyph is 7 x 5 cells, so a cell size of 3 gives 21 x 15 and 2 gives 14 x 10.
  EXPECT_EQ(view.intrinsicContentSize(), QSizeF(21, 15));
  EXPECT_EQ(view.sizeHint(), QSize(21, 15));
  EXPECT_FALSE(view.image().isTemplate);
  const int before = view.renderCount();

  view.setCellSize(2);
  EXPECT_EQ(view.intrinsicContentSize(), QSizeF(14, 10));
  view.setTint(C::text);
  view.setTint(C::text);  // the same tint still renders again
  EXPECT_EQ(view.renderCount(), before + 3);
  view.setGlyph(PixelGlyph::plus());
  EXPECT_EQ(view.sizeHint(), QSize(10, 10));
  view.setPalette({{"b", C::paused}});
  // One render each for cell size, two tints, glyph and palette.
  EXPECT_EQ(view.renderCount(), before + 5);
}

TEST(QuillGlyphView, DrawsTheGlyphUnscaledAndCentred) {
  ensureQtApp();
  QuillGlyphView view(PixelGlyph::plus(), 2, std::nullopt, {{"b", C::paused}});
  view.resize(14, 14);  // 10 x 10 image, 2 px margin all round
  QImage shot(14, 14, QImage::Format_RGBA8888_Premultiplied);
  shot.fill(Qt::transparent);
  view.render(&shot);
  // The format stores four bytes per pixel, so a scan line can be read as 32-bit values.
  auto px = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(shot.constScanLine(y))[x]; };
  // Past the margin, 4 px is two cells: column 2 of 5, the middle.
  EXPECT_EQ(px(2 + 4, 2), C::paused.quillPixels());  // top "b" recoloured by the palette
  EXPECT_EQ(px(2 + 4, 2 + 2), C::light.quillPixels());
  EXPECT_EQ(px(0, 0), 0u);
  EXPECT_EQ(px(2, 2), 0u);
}

TEST(QuillGlyphView, AccessibilityElementOnlyWithAText) {
  ensureQtApp();
  QuillGlyphView silent(PixelGlyph::info(), 3);
  EXPECT_FALSE(silent.isAccessibilityElement());
  QuillGlyphView named(PixelGlyph::attention(), 3, std::nullopt, {}, QString("Needs attention"));
  EXPECT_TRUE(named.isAccessibilityElement());
  EXPECT_EQ(named.accessibleName(), QString("Needs attention"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&named);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Graphic);
  EXPECT_EQ(iface->text(QAccessible::Name), QString("Needs attention"));
}
