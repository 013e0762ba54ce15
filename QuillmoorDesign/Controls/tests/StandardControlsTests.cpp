/*
 * Checks the tint that QuillControls gives to stock Qt widgets, and the range handling of its
 * slider. Each test calls ensureQtApp before it builds a widget, because a QWidget needs a live
 * application object. Widgets from the factories are held in unique_ptr, as they get no parent
 * here that would delete them.
 */
#include "QuillmoorDesign/Controls/QuillControls.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include "QuillmoorDesign/Type/QuillTextStyle.h"

#include <gtest/gtest.h>

TEST(StandardControls, TintColoursTitlesByStateAndLeavesOtherKindsAlone) {
  ensureQtApp();
  std::unique_ptr<QCheckBox> disabled(QuillControls::checkbox("Start at login"));
  disabled->setEnabled(false);
  QuillControls::tint(disabled.get());
  EXPECT_EQ(disabled->palette().color(QPalette::ButtonText), Quill::Color::textMute.toQColor());
  // 13 * -0.011 is -0.143, about -9.15 steps of 1/64, so a stored -9/64 = -0.1406 still lies
  // within the tolerance.
  EXPECT_NEAR(disabled->font().letterSpacing(), 13 * -0.011, 0.01);  // Qt keeps spacing in 1/64 pt

  QCheckBox untitled;
  const QColor before = untitled.palette().color(QPalette::ButtonText);
  QuillControls::tint(&untitled);
  EXPECT_EQ(untitled.font(), Quill::TextStyle::body.font());
  EXPECT_EQ(untitled.palette().color(QPalette::ButtonText), before) << "an empty title only gets the font";

  QLineEdit readOnly;
  readOnly.setReadOnly(true);
  const QFont font = readOnly.font();
  QuillControls::tint(&readOnly);
  EXPECT_EQ(readOnly.font(), font);

  std::unique_ptr<QComboBox> empty(QuillControls::popUp({}));
  EXPECT_EQ(empty->count(), 0);
  std::unique_ptr<QLineEdit> field(QuillControls::textField("Name"));
  EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), Quill::Color::textDim.toQColor());
  std::unique_ptr<QSlider> s(QuillControls::slider(0, 10, 4));
  EXPECT_EQ(s->palette().color(QPalette::Highlight), Quill::Color::accent.toQColor());
}

// A slider keeps the fractions of its range, its value and what it reports.
TEST(StandardControls, ASliderKeepsFractions) {
  ensureQtApp();
  std::vector<double> told;
  std::unique_ptr<QuillSlider> s(QuillControls::slider(0.5, 2.75, 1.25, [&](double v) { told.push_back(v); }));
  EXPECT_DOUBLE_EQ(s->doubleValue(), 1.25);
  s->setDoubleValue(2.4);
  // ASSERT stops the test here, since told[0] on an empty vector would be undefined. Together the
  // two checks show that building the slider at 1.25 reported nothing.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_DOUBLE_EQ(told[0], 2.4);
  s->setDoubleValue(9);  // past the end
  EXPECT_DOUBLE_EQ(s->doubleValue(), 2.75);
  s->setDoubleValue(0);
  EXPECT_DOUBLE_EQ(s->doubleValue(), 0.5);
}
