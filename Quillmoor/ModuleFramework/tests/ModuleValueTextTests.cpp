/*
 * Pins how typed text becomes minutes, seconds, percents and plain numbers, and how values become
 * text again. The parser tests run tables through expectTable, where an empty optional means the
 * input is refused. The rest covers the wording of values, the separator taken from a list
 * pattern, the reuse of pick items by key and the steps of the minutes scale.
 */
#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>
#include <vector>

namespace {

template <class T>
struct ParseCase {
    std::string typed;
    std::optional<T> expected;
};

// T cannot be deduced from a braced table, so callers name it, while the parser's type is deduced.
// The failure message repeats the typed text, which identifies the row.
template <class T, class F>
void expectTable(const char* parser, F parse, const std::vector<ParseCase<T>>& cases) {
    for (const auto& tc : cases) {
        EXPECT_EQ(parse(tc.typed), tc.expected) << parser << "(\"" << tc.typed << "\")";
    }
}

// Converts to an empty optional of either result type, so the long long and double tables can
// share it.
constexpr auto none = std::nullopt;

// A bare number up to 12 counts as hours and a larger one as minutes: "12" gives 720 but "13"
// gives 13. With an unknown word after it, "5 x" stays 5 minutes. A number after a unit needs its
// own unit, so "1h 30" is refused while "1h 30m" gives 90.
TEST(ModuleValueParsers, ParseMinutes) {
    // The last row sits just past the limit: 153722867280912931 times 60 is 9223372036854775860,
    // more than a long long can hold, so the product must be checked before it is used.
    expectTable<long long>("parseMinutes", parseMinutes, {
        {"12", 720}, {"13", 13}, {"-5", none}, {"0.25", 15}, {"1,5 h", 90}, {"1:60", none}, {"1:-5", none},
        {"5 x", 5}, {"abc", none}, {"1h 30m", 90}, {"1 hour 30 min", 90}, {"2 Std. 15 Min.", 135}, {"90 min", 90},
        {"1:30", 90}, {" 2:05\n", 125}, {":30", 30}, {"1:", none}, {"1:2:3", none}, {"1h 30", none},
        {"1.5.2 h", none}, {"", none}, {" \t", none}, {"1,5", 90},
        // Nothing a person types may crash or wrap: non-finite, hex and overflowing input.
        {"inf", none}, {"nan", none}, {"0x10", none}, {"1e400", none}, {"1e20", none},
        {"99999999999999999999 h", none}, {"99999999999999999999:00", none}, {"153722867280912931:0", none},
    });
}

TEST(ModuleValueParsers, MinutesValueFromText) {
    // Here a bare "2" means 2 minutes, not hours, and fractions round to whole minutes: "2,4"
    // gives 2 and "2.5" gives 3.
    expectTable<double>("minutesValueFromText", minutesValueFromText, {
        {"2", 2}, {"1:15", 75}, {"2h", 120}, {"12", 12}, {"2,4", 2}, {"2.5", 3}, {"-1", none}, {"abc", none},
        {"inf", none}, {"nan", none}, {"1e400", none}, {"1e19", none},
    });
    // This one reads small bare numbers as hours again, so "2" gives 120.
    expectTable<double>("minutesFromText", minutesFromText, {{"2", 120}, {"45", 45}, {"x", none}});
}

TEST(ModuleValueParsers, ParseSecondsText) {
    // The colon separates minutes from seconds: "2:05" is 2 * 60 + 5 = 125. Unlike parseMinutes it
    // refuses an empty left side, as in ":30", and it takes no hours.
    expectTable<double>("parseSecondsText", parseSecondsText, {
        {"2:05", 125}, {"2:75", none}, {"1.5m", 90}, {"10 s", 10}, {"-3", none}, {"90", 90}, {"90s", 90},
        {"90 sec", 90}, {"1,5 min", 90}, {"1 h", none}, {"0:59", 59}, {":30", none}, {"", none},
        {"inf", none}, {"1e400", none}, {"99999999999999999999", none}, {"153722867280912931:00", none},
    });
}

TEST(ModuleValueParsers, ParsePercentText) {
    // Spaces, no-break spaces and percent signs are dropped at both ends. A decimal comma is
    // refused, unlike in the time parsers, and "-5" passes, so limiting the range is left to the
    // caller.
    expectTable<double>("parsePercentText", parsePercentText, {
        {" 25 % ", 25}, {"25,5", none}, {"%25%", 25}, {"\u00a025\u00a0%", 25}, {"12.5", 12.5}, {"-5", -5},
        {"", none}, {"inf", none}, {"nan", none}, {"0x1A", none}, {"1e400", none},
    });
}

TEST(ModuleValueParsers, ParseDouble) {
    // The whole string has to be a number, without spaces around it. The last two rows give an
    // explicit length, because a plain literal would end at the zero byte and "1" would then
    // parse.
    expectTable<double>("parseDouble", parseDouble, {
        {"1.5", 1.5}, {"+2", 2}, {"-0.5", -0.5}, {"5.", 5}, {".5", 0.5}, {"1e3", 1000}, {" 1", none},
        {"1 ", none}, {"", none}, {".", none}, {"1e", none}, {"-", none}, {"inf", none}, {"INF", none},
        {"nan", none}, {"0x1p3", none}, {"1e400", none}, {std::string("1\0", 2), none}, {std::string("\0", 1), none},
    });
}

TEST(ModuleValueParsers, ParseInteger) {
    // Both ends of the long long range are accepted and one step beyond is refused. The smallest
    // value is written as a subtraction because 9223372036854775808 does not fit before the minus
    // applies.
    expectTable<long long>("parseInteger", parseInteger, {
        {"42", 42}, {"+7", 7}, {"-7", -7}, {"007", 7}, {"+", none}, {"-", none}, {"", none}, {"1.0", none},
        {" 1", none}, {"1 ", none}, {"\u0661\u0662", none},
        {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", none},
        {"-9223372036854775808", -9223372036854775807LL - 1}, {"-9223372036854775809", none},
    });
}

TEST(ModuleValueParsers, ParseLimitMinutes) {
    // A unit is required, and results are held between 15 and 720: "10m" gives 15 and "13h" gives
    // 720. Zero is refused, not raised to 15. The largest long long in hours still gives 720, so
    // the limit must take effect before a multiplication by 60 can overflow.
    expectTable<long long>("parseLimitMinutes", parseLimitMinutes, {
        {"2h", 120}, {"12h", 720}, {"13h", 720}, {"10m", 15}, {"45m", 45}, {"900m", 720},
        {"0m", none}, {"h", none}, {"", none}, {"5s", none}, {"5", none}, {"-2h", none},
        {"99999999999999999999h", none}, {"9223372036854775807h", 720},
    });
}

// Sets ICU's process-wide default locale, so the English wording does not depend on the machine's
// settings.
struct EnglishLocale : ::testing::Test {
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

TEST_F(EnglishLocale, ValueTexts) {
    struct Case { std::string actual, expected; };
    // The table is built inside the test body, after SetUp has set the locale; a table at file
    // level would format its texts too early. Halves round away from zero, so 2.5 gives "3" and
    // -2.5 gives "-3". titleMinutesText follows the locale it is given, hence the German row.
    const std::vector<Case> cases = {
        {minutesText(90), "1 hour, 30 minutes"},
        {minutesText(60), "1 hour"},
        {minutesText(45), "45 minutes"},
        {minutesText(0), "0 minutes"},
        {minutesText(89.5), "1 hour, 30 minutes"},
        {titleMinutesText(90, "en_US"), "1 Hour, 30 Minutes"},
        {titleMinutesText(30, "de_DE"), "30 Minuten"},
        {minutesEditText(5), "0:05"},
        {minutesEditText(90), "1:30"},
        {secondsText(90), "1 minute, 30 seconds"},
        {secondsText(7200), "120 minutes"},
        {shortSecondsText(90), "90 seconds"},
        {percentText(25), "25%"},
        {percentText(14.5), "15%"},
        {integerText(2.5), "3"},
        {integerText(-2.5), "-3"},
    };
    for (const auto& tc : cases) EXPECT_EQ(tc.actual, tc.expected);
}

// The separator is the text between slot one and slot two, with %% read as a single percent sign.
// The fallback is used if the slots are swapped, one is missing, text precedes the first, or
// nothing stands between them.
TEST(ModuleValueText, TemplateSeparator) {
    struct Case { std::string pattern, expected; };
    const std::vector<Case> cases = {
        {"%1$@, %2$@", ", "},
        {"%1$@ and %2$@", " and "},
        {"%@ und %@", " und "},
        {"%1$@%%%2$@", "%"},
        {"%2$@ / %1$@", "fallback"},  // the second slot first
        {"%1$@", "fallback"},
        {"x %1$@, %2$@", "fallback"},
        {"%1$@%2$@", "fallback"},
    };
    for (const auto& tc : cases) EXPECT_EQ(templateSeparator(tc.pattern, "fallback"), tc.expected) << tc.pattern;
    EXPECT_EQ(listJoinersAnd(), (InlinePickList::Join{", ", " and ", " or "}));
    EXPECT_EQ(listJoinersOr(), (InlinePickList::Join{", ", " or ", std::nullopt}));
}

// Items are made once per key and kept while the key stays in the list. The counter shows this:
// three keys with one repeat make 2 items, and the reordered list makes none.
TEST(ModuleValueText, PickItemsStayTheSameObjectsForTheSameKeys) {
    struct Item { std::string key; };
    ModulePickItems<std::string, Item> items;
    int made = 0;
    auto make = [&](const std::string& key) { ++made; return std::make_shared<Item>(Item{key}); };
    auto first = items.items({"Xcode", "Final Cut", "Xcode"}, make);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(first[0], first[2]);  // a repeated key shares its item
    auto again = items.items({"Final Cut", "Xcode"}, make);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(again[0], first[1]);
    EXPECT_EQ(again[1], first[0]);
    // A call forgets the keys that are not in its list. Xcode is dropped here, so asking for it
    // again makes a third item, different from the first.
    items.items({"Final Cut"}, make);
    auto back = items.items({"Xcode"}, make);
    EXPECT_EQ(made, 3);
    EXPECT_NE(back[0], first[0]);
    items.items({}, make);
    EXPECT_TRUE(items.cache.empty());
}

TEST(ModuleValueText, MinuteScaleStepsByBand) {
    const auto& scale = moduleMinutesScale();
    // Comparing addresses checks that repeated calls return the same scale object.
    EXPECT_EQ(&scale, &moduleMinutesScale());
    EXPECT_EQ(scale.range(), (InlineScale::Range{15, 720}));
    // The step grows with the value: 15 from 45, 30 from 60 and 60 from 240. Stepping down at the
    // lower end stays at 15.
    EXPECT_EQ(scale.next(45, true), 60);
    EXPECT_EQ(scale.next(60, true), 90);
    EXPECT_EQ(scale.next(240, true), 300);
    EXPECT_EQ(scale.next(15, false), 15);
}

}  // namespace
