#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

#include <functional>
#include <string>
#include <vector>

namespace {

Quill::Text::Block paragraph(const QString& text, const QFont& font, double kern = 0, double lineHeight = 18) {
  Quill::Text::Block b;
  b.wraps = true;
  b.lineHeight = lineHeight;
  b.runs.push_back(Quill::Text::Run{text, font, Quill::Color::text, kern});
  return b;
}

}  // namespace

// Measurements are kept; one that differs from a kept one in anything that
// sizes text must not get the kept size.
TEST(TextMeasure, TextsThatDifferInWhatSizesThemMeasureApart) {
  ensureQtApp();
  namespace F = Quill::Font;
  const QString text = "Keep the display awake while a drive copies";
  const QFont font = F::sans(13, F::Weight::regular);
  struct Case {
    std::string what;
    std::function<void(Quill::Text::Block&, double&)> change;
    double baseWidth = 400;  // one line: every change of the text shows in its width
  };
  const std::vector<Case> cases = {
      {"text", [](auto& b, double&) { b.runs[0].text += " files"; }},
      {"font size", [](auto& b, double&) { b.runs[0].font = F::sans(15, F::Weight::regular); }},
      {"weight", [](auto& b, double&) { b.runs[0].font = F::sans(13, F::Weight::bold); }},
      {"kern", [](auto& b, double&) { b.runs[0].kern = 0.6; }},
      {"line height", [](auto& b, double&) { b.lineHeight = 21; }},
      {"wrapping", [](auto& b, double&) { b.wraps = false; }, 90},
      {"wrap width", [](auto&, double& width) { width = 90; }},
      {"a second run", [](auto& b, double&) { b.runs.push_back(Quill::Text::Run{" now", b.runs[0].font, Quill::Color::text, 0}); }},
  };
  for (const auto& c : cases) {
    const Quill::Text::Block base = paragraph(text, font);
    const double baseWidth = c.baseWidth;
    const QSizeF kept = Quill::Text::measure(base, baseWidth);
    Quill::Text::Block changed = base;
    double width = baseWidth;
    c.change(changed, width);
    EXPECT_NE(Quill::Text::measure(changed, width), kept) << c.what;
    EXPECT_EQ(Quill::Text::measure(base, baseWidth), kept) << c.what;
  }
}

// A block that does not wrap is laid out on one line whatever the width.
TEST(TextMeasure, AOneLineBlockIsTheSameAtEveryWidth) {
  ensureQtApp();
  Quill::Text::Block line = paragraph("Turn off when the lid closes", Quill::Font::sans(13, Quill::Font::Weight::regular));
  line.wraps = false;
  const QSizeF unbounded = Quill::Text::measure(line, 0);
  EXPECT_EQ(Quill::Text::measure(line, 40), unbounded);
  EXPECT_EQ(Quill::Text::measure(line, 400), unbounded);
  EXPECT_EQ(unbounded.height(), 18);
}

// A face registered after a text was measured in its family's fallback
// measures that text anew, in the face.
TEST(TextMeasure, AFaceRegisteredLaterIsMeasuredInItself) {
  ensureBareQtApp();
  if (QFontDatabase::families().contains("Geist")) GTEST_SKIP() << "the bundle's faces are registered in this process already";
  QFont geist("Geist");
  geist.setPixelSize(13);
  const Quill::Text::Block b = paragraph("Quillmoor keeps the display awake", geist);
  const QSizeF before = Quill::Text::measure(b, 0);
  ASSERT_GE(QFontDatabase::addApplicationFont(QString::fromStdString((BundleFonts::folder() / "Geist-Regular.ttf").string())), 0);
  const QSizeF after = Quill::Text::measure(b, 0);
  EXPECT_NE(after.width(), before.width());
  // What a fresh layout in the face gives: the same text and font as a new block with a second, empty run.
  Quill::Text::Block fresh = b;
  fresh.runs.push_back(Quill::Text::Run{"", geist, Quill::Color::text, 0});
  EXPECT_EQ(after, Quill::Text::measure(fresh, 0));
}
