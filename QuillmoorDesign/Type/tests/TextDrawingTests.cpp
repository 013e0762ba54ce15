#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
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

// Lines break where a person would, at every width the words fit: never
// inside a hyphenated word, and a centred title keeps its last word company.
TEST(TextMeasure, LinesBreakBetweenWholeWordsAndATitleLeavesNoWordAlone) {
  ensureQtApp();
  namespace F = Quill::Font;
  struct Case {
    QString text;
    Quill::TextAlignment alignment;
    std::function<bool(const std::vector<QString>&)> wrong;
  };
  const std::vector<Case> cases = {
      {"Arm on a Wi-Fi Network", Quill::TextAlignment::natural,
       [](const auto& lines) { return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith('-'); }); }},
      {"Arm on a Wi-Fi Network", Quill::TextAlignment::center,
       [](const auto& lines) { return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith('-'); }); }},
      {"Lid closed, Low Power Mode on", Quill::TextAlignment::center,
       [](const auto& lines) { return lines.size() > 1 && !lines.back().contains(' '); }},
  };
  for (const auto& c : cases) {
    Quill::Text::Block b = paragraph(c.text, F::sans(19, F::Weight::semibold), 0, 24);
    b.alignment = c.alignment;
    // From the width of the widest two neighbouring words (a hyphenated word is one).
    double widest = 0;
    const QStringList words = c.text.split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
      Quill::Text::Block pair = b;
      pair.runs[0].text = words[i] + ' ' + words[i + 1];
      widest = std::max(widest, Quill::Text::measure(pair).width());
    }
    const int from = static_cast<int>(std::ceil(widest)) + 1;
    const int to = static_cast<int>(std::ceil(Quill::Text::measure(b).width()));
    for (int width = from; width < to; ++width) {
      const auto lines = Quill::Text::lineTexts(b, width);
      EXPECT_FALSE(c.wrong(lines)) << c.text.toStdString() << " at " << width << ": " << lines.back().toStdString();
      // Measured as drawn: the lines fit the width.
      EXPECT_LE(Quill::Text::measure(b, width).width(), width + 0.5) << c.text.toStdString() << " at " << width;
    }
  }
}

// A text is shaped once and its lines broken again for each width: at every
// width it lays out and draws as a text no layout has seen before.
TEST(TextMeasure, ATextKeptFromBeforeLaysOutAndDrawsAsAFreshOne) {
  ensureQtApp();
  namespace F = Quill::Font;
  int unseen = 0;
  // The same text with empty runs added: a block no layout has seen, laid out as the original is.
  const auto fresh = [&unseen](Quill::Text::Block b) {
    for (int i = 0, n = ++unseen; i < n; ++i) b.runs.push_back(Quill::Text::Run{"", b.runs[0].font, b.runs[0].color, 0});
    return b;
  };
  const auto drawn = [](const Quill::Text::Block& b, double width) {
    QImage image(static_cast<int>(width) + 2, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Quill::Text::draw(painter, b, QRectF(0, 0, width, 120));
    return image;
  };
  struct Case {
    QString text;
    Quill::TextAlignment alignment;
  };
  const std::vector<Case> cases = {
      {"Keeps your Mac awake with the lid closed while agents work, then lets it sleep", Quill::TextAlignment::natural},
      {"Arm on a Wi-Fi Network when the lid closes", Quill::TextAlignment::center},
  };
  for (const auto& c : cases) {
    Quill::Text::Block b = paragraph(c.text, F::sans(12, F::Weight::regular), -0.1, 16);
    b.alignment = c.alignment;
    b.runs.push_back(Quill::Text::Run{" (two runs)", F::sans(12, F::Weight::semibold), Quill::Color::textDim, 0});
    // Widest first, then narrower, then wide again: each width breaks the kept lines anew.
    for (const double width : {400.0, 310.0, 170.5, 96.0, 250.0, 400.0}) {
      const auto where = c.text.toStdString() + " at " + std::to_string(width);
      const Quill::Text::Block unseenBlock = fresh(b);
      EXPECT_EQ(Quill::Text::lineTexts(b, width), Quill::Text::lineTexts(unseenBlock, width)) << where;
      EXPECT_EQ(Quill::Text::measure(b, width), Quill::Text::measure(unseenBlock, width)) << where;
      EXPECT_EQ(drawn(b, width), drawn(fresh(b), width)) << where;
    }
  }
}
