#pragma once

#include <string>

#include "Platform/Time/Clock.h"
#include <vector>

// Look-ups in the application's "Localizable" table; a key without a
// translation is its own text.
std::string localized(const std::string& key);

// The main bundle's "Localizable" table itself (a JSON object of key to
// text in the preferred ".lproj" folder); the key when it has no entry.
// This is what the application installs as the design system's hook.
std::string mainBundleLocalizedString(const std::string& key);

// A localized format filled with printf-style arguments (%d, %@, %%).
struct FormatArgument {
    FormatArgument(int v) : isNumber(true), number(v) {}
    FormatArgument(long v) : isNumber(true), number(v) {}
    FormatArgument(std::string v) : text(std::move(v)) {}
    FormatArgument(const char* v) : text(v) {}
    bool isNumber = false;
    long number = 0;
    std::string text;
};
std::string localizedFormat(const std::string& key, const std::vector<FormatArgument>& args);

// The short time-of-day text of `date` in the locale ("en_US", "de_DE") and
// the IANA time zone given; the locale's own hour cycle decides 12 or 24 h.
std::string formatTimeOfDay(Time::Date date, const std::string& locale, const std::string& timeZone);

// The low-battery safety's notice body.
std::string lowBatteryDisarmBody(int percent, bool chargerNotKeepingUp);

// Items joined with the user's locale's list formatting ("a, b, and c").
std::string localizedList(const std::vector<std::string>& items);
