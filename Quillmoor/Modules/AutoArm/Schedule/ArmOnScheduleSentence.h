#pragma once

// Arm on a Schedule's settings sentence: a days picker and an editable list
// of hours (a start and an end time per row). Every edit is stored at once.

#include "Platform/Foundation/Calendar.h"
#include "Platform/Preferences/Preferences.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class InlineSentence;
class InlinePickerMenu;
class QWidget;

// Shows the days menu at the token view and returns once it has closed.
using ScheduleMenuPresenter = std::function<void(InlinePickerMenu& menu, QWidget* token)>;

std::shared_ptr<InlineSentence> scheduleSentence(Preferences::Defaults& defaults, const std::string& locale,
                                                 const Foundation::Calendar& calendar, ScheduleMenuPresenter presentMenu);
// The catalog's sentence: the user's locale and calendar, the menu just below the token.
std::shared_ptr<InlineSentence> armOnScheduleSentence(Preferences::Defaults& defaults);

// The days menu: Every Day, Weekdays, Weekends, then each day from the
// calendar's first weekday; the last chosen day cannot be taken away.
std::shared_ptr<InlinePickerMenu> scheduleDaysMenu(Preferences::Defaults& defaults, const std::string& locale,
                                                   const Foundation::Calendar& calendar);

// Typed time text to a minute of the day: "7:30", "730", "7.30", "7:30 p.m.",
// "7pm", "12am"; nothing for anything else, including numbers too long to read.
std::optional<std::int64_t> parseTypedTime(const std::string& text);
// "07:30" for the minute value 450.
std::string typedTimeText(double minute);
