/*
 * Tests the manifest model: how a description text splits into plain and value pieces, which keys
 * are valid, how values are looked up, and what equality means. The split cases run as one
 * parameterized test that compares piece by piece. The equality tests obtain their manifests from
 * the parser and a shared fixture, then change them.
 */
#include <gtest/gtest.h>

#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace {

using Piece = CustomModuleDescription::Piece;
Piece text(const std::string& s) { return {Piece::Type::text, s}; }
Piece value(const std::string& s) { return {Piece::Type::value, s}; }

struct SplitCase {
    const char* name;
    std::string input;
    std::vector<Piece> expected;
};

class DescriptionSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(DescriptionSplit, Pieces) {
    auto pieces = CustomModuleDescription::split(GetParam().input);
    // Stops here on a mismatch, because the loop below indexes both lists by the same position.
    ASSERT_EQ(pieces.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].type, GetParam().expected[i].type) << i;
        EXPECT_EQ(pieces[i].content, GetParam().expected[i].content) << i;
    }
}

// Braces count as a value only around a valid key; otherwise they stay literal text and join their
// neighbours into one piece. In "{a{key}" the first brace never closes around a key, so "{a" is
// text and the scan picks up again at the second brace. Doubled braces give single literal ones.
INSTANTIATE_TEST_SUITE_P(Split, DescriptionSplit, testing::Values(
    SplitCase{"empty", "", {}},
    SplitCase{"plain", "No braces here.", {text("No braces here.")}},
    SplitCase{"template", "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed.",
              {text("While "), value("apps"), text(" runs, Quillmoor keeps your Mac awake with the lid closed.")}},
    SplitCase{"adjacent", "{a}{b}", {value("a"), value("b")}},
    SplitCase{"doubled", "{{limit}}", {text("{limit}")}},
    SplitCase{"space", "a {two words} b", {text("a {two words} b")}},
    SplitCase{"digitFirst", "{1x}", {text("{1x}")}},
    SplitCase{"underscoreFirst", "{_x}", {text("{_x}")}},
    SplitCase{"emptyBraces", "{}", {text("{}")}},
    SplitCase{"reopened", "{a{key}", {text("{a"), value("key")}},
    SplitCase{"trailingBrace", "ends {", {text("ends {")}},
    SplitCase{"loneClose", "a } b", {text("a } b")}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(ManifestModel, KeyValidity) {
    // The last good key has 24 letters, the longest allowed; the last bad one has 25. The accented
    // letter shows that only ASCII letters count.
    for (const char* good : {"a", "a_1", "abcdefghijklmnopqrstuvwx"}) EXPECT_TRUE(CustomModuleValue::isValidKey(good)) << good;
    for (const char* bad : {"", "1a", "_a", "a-b", "caf\u00e9", "abcdefghijklmnopqrstuvwxy"}) EXPECT_FALSE(CustomModuleValue::isValidKey(bad)) << bad;
}

TEST(ManifestModel, ValueLookupAndPlaceholders) {
    // Both values share the key "a" on purpose: lookup has to return the first, while
    // placeholderKeys keeps repeats.
    CustomModuleDescription d{"{a} and {a}", {{"a", CustomModuleValue::Apps{}}, {"a", CustomModuleValue::Minutes{5, 1, 10}}}};
    EXPECT_EQ(d.placeholderKeys(), (std::vector<std::string>{"a", "a"}));
    CustomModuleManifest m;
    m.description = d;
    ASSERT_NE(m.value("a"), nullptr);
    EXPECT_TRUE(std::holds_alternative<CustomModuleValue::Apps>(m.value("a")->kind));
    EXPECT_EQ(m.value("b"), nullptr);
    CustomModuleEvent wake{CustomModuleEvent::Kind::wake, {}};
    // An event that carries no number reports none, so callers can ask without checking the kind
    // first.
    EXPECT_EQ(wake.number(), std::nullopt);
    CustomModuleEvent closed{CustomModuleEvent::Kind::closedFor, CustomModuleNumber::ofLiteral(5)};
    EXPECT_EQ(closed.number(), CustomModuleNumber::ofLiteral(5));
}

TEST(ManifestModel, EqualityIsByValueAndRuleOrder) {
    auto a = ManifestParser::parse(validManifest("render-watch")).manifest;
    auto b = ManifestParser::parse(validManifest("render-watch")).manifest;
    ASSERT_TRUE(a && b);
    // Conditions are held through shared pointers, so this fails if equality compares addresses
    // instead of the trees behind them.
    EXPECT_EQ(*a, *b);  // separately built condition trees
    CustomModuleRule extra;
    extra.kind = CustomModuleRule::Kind::keepAwakeWhile;
    extra.condition = std::make_shared<const CustomModuleCondition>(CustomModuleCondition::plain(CustomModuleCondition::Kind::onCharger));
    a->rules.push_back(extra);
    // Both manifests now hold the same rules, but the extra one is last in a and first in b, and
    // that alone must make them differ.
    b->rules.insert(b->rules.begin(), extra);
    EXPECT_NE(*a, *b);
    auto c = ManifestParser::parse(validManifest("render-watch", "Caf\u00e9 Watch")).manifest;
    // The first name has one precomposed letter, the second an e followed by a combining accent;
    // the bytes differ but the text is equivalent.
    auto d = ManifestParser::parse(validManifest("render-watch", "Cafe\u0301 Watch")).manifest;
    ASSERT_TRUE(c && d);
    EXPECT_EQ(*c, *d);  // canonically equivalent names
}

}  // namespace
