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

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QuillControls {

// Styles in place; the first matching kind wins, anything else is left alone.
void tint(QWidget* control);

QuillSwitch* makeSwitch(std::function<void()> action = nullptr);
QCheckBox* checkbox(const std::string& key, std::function<void(bool)> action = nullptr);
QRadioButton* radio(const std::string& key, std::function<void(bool)> action = nullptr);
QComboBox* popUp(const std::vector<std::string>& keys, std::function<void(int)> action = nullptr);
QTabBar* segmented(const std::vector<std::string>& keys, std::function<void(int)> action = nullptr);
QSlider* slider(double min, double max, double value, std::function<void(int)> action = nullptr);
QLineEdit* textField(std::optional<std::string> placeholderKey);
QSpinBox* stepper(int min, int max, int value, std::function<void(int)> action = nullptr);

}  // namespace QuillControls
