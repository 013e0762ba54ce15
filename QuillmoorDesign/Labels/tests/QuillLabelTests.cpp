/*
 * Checks how labels truncate, wrap, colour their runs, expose their text to accessibility and
 * localise keys. Most cases set a label up directly and read its rendered block or stored width,
 * so no window has to be shown.
 */
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/Localize.h"

#include <gtest/gtest.h>

class QuillLabelTest : public ::testing::Test {
 protected:
  // Qt widgets can't be created before the application object exists.
  void SetUp() override { ensureQtApp(); }
};

TEST_F(QuillLabelTest, OneLineTruncatesAndAWrappingLabelGrowsAsItNarrows) {
  QuillLabel line("A sentence long enough to be cut short", Quill::TextStyle::body);
  line.resize(60, 18);
  EXPECT_TRUE(line.displayedText().endsWith(QChar(0x2026)));
  line.resize(1000, 18);
  EXPECT_EQ(line.displayedText(), "A sentence long enough to be cut short");

  QuillLabel wrapping("A sentence long enough to wrap onto several lines", Quill::TextStyle::body, std::nullopt,
                      Quill::TextAlignment::natural, true);
  EXPECT_TRUE(wrapping.hasHeightForWidth());
  // One line is 18 points high, so the height above 36 below means at least three lines.
  EXPECT_EQ(wrapping.heightForWidth(2000), 18);
  EXPECT_GT(wrapping.heightForWidth(80), 36);
}

// The style's capitals are for the eye only; assistive tools get the text as it was given.
TEST_F(QuillLabelTest, TheValueIsTheTextBeforeItsCaseTransform) {
  QuillLabel eyebrow("General", Quill::TextStyle::eyebrow);
  EXPECT_EQ(eyebrow.rendered().runs.at(0).text, "GENERAL");
  EXPECT_EQ(std::get<QString>(eyebrow.ax().value), "General");
  EXPECT_TRUE(eyebrow.ax().label.isEmpty());
}

TEST_F(QuillLabelTest, ColourOverrideAndTagKeepTheirOwnColours) {
  QuillLabel label("Sleep", Quill::TextStyle::body, Quill::Color::textDim);
  label.setTag(QString("beta"), Quill::Color::light);
  ASSERT_EQ(label.rendered().runs.size(), 2u);
  EXPECT_EQ(label.rendered().runs[0].color, Quill::Color::textDim);
  EXPECT_EQ(label.rendered().runs[1].text, QString(QChar(0x2002)) + "beta");
  EXPECT_EQ(label.rendered().runs[1].color, Quill::Color::light);

  // Clearing the override returns the text to its style's colour and must leave the tag's colour
  // alone.
  label.setColor(std::nullopt);
  EXPECT_EQ(label.rendered().runs[0].color, Quill::TextStyle::body.color);
  EXPECT_EQ(label.rendered().runs[1].color, Quill::Color::light);
  label.setTag(std::nullopt, Quill::Color::light);
  EXPECT_EQ(label.rendered().runs.size(), 1u);
  EXPECT_EQ(std::get<QString>(label.ax().value), "Sleep");
}

TEST_F(QuillLabelTest, AWrappingLabelFollowsWidthChangesAboveHalfAPoint) {
  QuillLabel label("Text", Quill::TextStyle::body, std::nullopt, Quill::TextAlignment::natural, true);
  label.frameWidthDidChange(120);
  EXPECT_EQ(label.preferredMaxLayoutWidth(), 120);
  label.frameWidthDidChange(120.4);
  EXPECT_EQ(label.preferredMaxLayoutWidth(), 120);
  // The step from 120.4 is just 0.2, but the label still holds 120, and 0.6 from there is over the
  // limit.
  label.frameWidthDidChange(120.6);
  EXPECT_EQ(label.preferredMaxLayoutWidth(), 120.6);
}

TEST_F(QuillLabelTest, TheKeyFactoryLocalisesAndTheVerbatimOneDoesNot) {
  const auto saved = Quill::localize;
  Quill::localize = [](const std::string& key) { return key == "greeting" ? std::string("Hello") : key; };
  // The factories return labels without a parent, so the test has to delete them.
  std::unique_ptr<QuillLabel> keyed(Quill::label("greeting", Quill::TextStyle::body));
  std::unique_ptr<QuillLabel> verbatim(Quill::labelVerbatim("greeting", Quill::TextStyle::body));
  EXPECT_EQ(keyed->string(), "Hello");
  EXPECT_EQ(verbatim->string(), "greeting");
  Quill::localize = saved;
}
