#pragma once

// Styles the standard Qt controls the system still uses so they carry the
// system's font and accent colour, and makes the system's switch.

#include "QuillmoorDesign/Controls/QuillSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A slider over fractional values: Qt's slider moves in whole steps, so a
// step here is a hundredth and the value keeps its fractions.
class QuillSlider : public QSlider {
 public:
  static constexpr double stepsPerUnit = 100;
  QuillSlider(double min, double max, double value, QWidget* parent = nullptr);
  double doubleValue() const { return value() / stepsPerUnit; }
  // Moves the slider as a drag would, telling its listeners.
  void setDoubleValue(double value) { setValue(static_cast<int>(std::lround(value * stepsPerUnit))); }
};

namespace QuillControls {

// Styles in place; the first matching kind wins, anything else is left alone.
void tint(QWidget* control);

QuillSwitch* makeSwitch(std::function<void()> action = nullptr);
QCheckBox* checkbox(const std::string& key, std::function<void(bool)> action = nullptr);
QRadioButton* radio(const std::string& key, std::function<void(bool)> action = nullptr);
QComboBox* popUp(const std::vector<std::string>& keys, std::function<void(int)> action = nullptr);
QTabBar* segmented(const std::vector<std::string>& keys, std::function<void(int)> action = nullptr);
QuillSlider* slider(double min, double max, double value, std::function<void(double)> action = nullptr);
QLineEdit* textField(std::optional<std::string> placeholderKey);
QSpinBox* stepper(int min, int max, int value, std::function<void(int)> action = nullptr);

}  // namespace QuillControls
