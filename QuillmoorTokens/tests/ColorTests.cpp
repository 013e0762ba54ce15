/*
 * Pins the colour tokens to exact values and checks the arithmetic on them: contrast, packing,
 * blending and conversion to QColor. Pattern colours appear throughout as the special case. The
 * last test covers the replaceable localisation hook.
 */
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Localize.h"

#include <gtest/gtest.h>

#include <QColor>

namespace C = Quill::Color;

TEST(ColorTokens, HexReadsRgbAndIgnoresTheTopByte) {
  EXPECT_EQ(C::hex(0x345CD6, 1), C::blue);
  EXPECT_EQ(C::hex(0xFF345CD6, 1), C::blue);
  const QuillColor c = C::hex(0x102030, 0.25);
  EXPECT_DOUBLE_EQ(c.red(), 0x10 / 255.0);
  EXPECT_DOUBLE_EQ(c.green(), 0x20 / 255.0);
  EXPECT_DOUBLE_EQ(c.blue(), 0x30 / 255.0);
  EXPECT_DOUBLE_EQ(c.alpha(), 0.25);
}

TEST(ColorTokens, PaletteValues) {
  struct Case { const QuillColor& token; std::uint32_t rgb; };
  const Case cases[] = {
      {C::void_, 0x000000}, {C::s1, 0x0C0D0F},        {C::s2, 0x131417},       {C::s3, 0x191B1F},
      {C::deep, 0x1F3480},  {C::blue, 0x345CD6},      {C::blueHover, 0x3C66E3}, {C::light, 0x7D9AFF},
      {C::sheen, 0x5476E8}, {C::ice, 0xD6E0FF},       {C::night, 0x0D1534},    {C::dusk, 0x142152},
      {C::paused, 0xFFD60A}, {C::text, 0xF4F5F6},     {C::textDim, 0x9AA0A8},  {C::textFine, 0x868C95},
      {C::textMute, 0x62666D}, {C::textOnAccent, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.token, C::hex(c.rgb)) << std::hex << c.rgb;
    EXPECT_EQ(c.token.alpha(), 1.0);
  }
}

// Compares addresses, so an alias that is a separate copy with equal components would fail.
TEST(ColorTokens, AliasesAreTheTokenObjects) {
  EXPECT_EQ(&C::strokeHC, &C::textMute);
  EXPECT_EQ(&C::ground, &C::void_);
  EXPECT_EQ(&C::plate, &C::s1);
  EXPECT_EQ(&C::plateRaised, &C::s2);
  EXPECT_EQ(&C::plateHover, &C::s3);
  EXPECT_EQ(&C::hairline, &C::deep);
  EXPECT_EQ(&C::accent, &C::blue);
  EXPECT_EQ(&C::accentText, &C::light);
  EXPECT_EQ(&C::focus, &C::light);
  EXPECT_EQ(&C::selection, &C::blue);
}

TEST(ColorTokens, ForbiddenTextColors) {
  const std::array<QuillColor, 8> expected{C::blue, C::deep, C::textMute, C::night,
                                           C::dusk, C::s1,   C::s2,       C::s3};
  EXPECT_EQ(C::forbiddenTextColors, expected);

  EXPECT_FALSE(C::isForbiddenForText(C::textDim));
  EXPECT_FALSE(C::isForbiddenForText(C::text));
  EXPECT_TRUE(C::isForbiddenForText(C::blue.withAlpha(0.5)));  // alpha is not compared
  // Shifts of 0.001 in all three channels still match, while 0.0025 in red alone does not. Both
  // are smaller than one 8-bit step, about 0.0039, so the comparison is finer than whole bytes.
  const QuillColor nearNight(C::night.red() + 0.001, C::night.green() - 0.001, C::night.blue() + 0.001);
  EXPECT_TRUE(C::isForbiddenForText(nearNight));
  const QuillColor offNight(C::night.red() + 0.0025, C::night.green(), C::night.blue());
  EXPECT_FALSE(C::isForbiddenForText(offNight));
  // A pattern colour does not match even with the components of a forbidden token.
  EXPECT_FALSE(C::isForbiddenForText(QuillColor::pattern(C::s1.red(), C::s1.green(), C::s1.blue())));
}

TEST(ColorTokens, Contrast) {
  EXPECT_DOUBLE_EQ(C::contrast(C::text, C::void_), C::contrast(C::void_, C::text));
  EXPECT_DOUBLE_EQ(C::contrast(C::blue, C::blue), 1.0);
  // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest
  // possible for colours in range.
  EXPECT_NEAR(C::contrast(C::void_, C::textOnAccent), 21.0, 1e-9);
  // Linear segment below 0.04045: #0A0A0A is 10/255/12.92.
  const double l = (10 / 255.0) / 12.92;
  EXPECT_NEAR(C::relativeLuminance(C::hex(0x0A0A0A)), l, 1e-12);
  // A colour without sRGB form has luminance 0, like black.
  EXPECT_DOUBLE_EQ(C::contrast(QuillColor::pattern(1, 1, 1), C::textOnAccent), 21.0);
}

// Pixels hold red in the lowest byte and are premultiplied by alpha. Blue at 0.5 shows both: 52,
// 92, 214 halve to 0x1A, 0x2E, 0x6B, and alpha 127.5 rounds to 0x80, giving 0x806B2E1A. With alpha
// 0 the whole pixel is 0, whatever the colour.
TEST(ColorTokens, PixelPacking) {
  struct Case { QuillColor color; std::uint32_t pixel; };
  const Case cases[] = {
      {QuillColor(1, 1, 1, 1), 0xFFFFFFFFu},
      {C::blue, 0xFFD65C34u},
      {C::blue.withAlpha(0.5), 0x806B2E1Au},
      {QuillColor(0.3, 0.6, 0.9, 0), 0u},
      {C::void_, 0xFF000000u},
      // extended range is limited to 0...1
      {QuillColor(1.5, -0.2, 0.5, 2.0), 0xFF8000FFu},
      // a pattern colour packs its own components
      {QuillColor::pattern(1, 0, 0, 1), 0xFF0000FFu},
  };
  for (const Case& c : cases) EXPECT_EQ(c.color.quillPixels(), c.pixel) << std::hex << c.pixel;
}

TEST(ColorTokens, Blend) {
  const QuillColor a(0, 0.2, 0.4, 1);
  const QuillColor b(1, 0.6, 0.0, 0.5);
  EXPECT_EQ(a.blend(b, 0), a);
  EXPECT_EQ(a.blend(b, 2), b);
  EXPECT_EQ(a.blend(b, -1), a);
  // Components mix without premultiplying: red is halfway between 0 and 1 although b is half
  // transparent. Fractions outside 0 to 1 give the nearer end colour.
  const QuillColor mid = a.blend(b, 0.5);
  EXPECT_DOUBLE_EQ(mid.red(), 0.5);
  EXPECT_DOUBLE_EQ(mid.green(), 0.4);
  EXPECT_DOUBLE_EQ(mid.blue(), 0.2);
  EXPECT_DOUBLE_EQ(mid.alpha(), 0.75);

  // A pattern cannot be mixed, so blend switches from one colour to the other at 0.5, whichever
  // side the pattern is on.
  const QuillColor pattern = QuillColor::pattern(0.1, 0.1, 0.1);
  EXPECT_EQ(pattern.blend(b, 0.4), pattern);
  EXPECT_EQ(pattern.blend(b, 0.5), b);
  EXPECT_EQ(a.blend(pattern, 0.6), pattern);
}

TEST(ColorTokens, QColorConversionKeepsTheBytes) {
  const QColor q = C::blue.toQColor();
  EXPECT_EQ(q.red(), 0x34);
  EXPECT_EQ(q.green(), 0x5C);
  EXPECT_EQ(q.blue(), 0xD6);
  EXPECT_EQ(q.alpha(), 255);
}

TEST(Localize, ReturnsKeysUnchangedUntilAHookIsInstalled) {
  EXPECT_EQ(Quill::localize("Arm for Next Close"), "Arm for Next Close");
  // The hook is global, so it is put back at the end. The checks between are EXPECT, which does
  // not leave the test on failure, so the restore still runs.
  auto saved = Quill::localize;
  Quill::localize = [](const std::string& key) { return "<" + key + ">"; };
  EXPECT_EQ(Quill::localize("Done"), "<Done>");
  Quill::localize = saved;
  EXPECT_EQ(Quill::localize("Done"), "Done");
}
