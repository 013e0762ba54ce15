// The survey's answers, the submission made from a pick and typed text, its
// stored form and the order the answers are offered in.

#include <gtest/gtest.h>

#include <set>

#include "Quillmoor/Interface/Survey/SurveyAnswer.h"

namespace {

using C = SurveyAnswerCase;

// Checks the lookup from wire text both ways: each case must come back from its own raw value,
// while the C++ spelling and an empty text give nothing. The loop also holds every icon to 14 by
// 14 and allows a tooltip on developerTool alone.
TEST(SurveyAnswer, OnlyTheWireValuesMakeAnswers) {
    EXPECT_EQ(SurveyAnswer::fromRawValue("word-of-mouth"), SurveyAnswer(C::wordOfMouth));
    EXPECT_FALSE(SurveyAnswer::fromRawValue("wordOfMouth"));
    EXPECT_FALSE(SurveyAnswer::fromRawValue(""));
    for (const auto& answer : SurveyAnswer::allCases()) {
        EXPECT_EQ(SurveyAnswer::fromRawValue(answer.rawValue()), answer) << answer.rawValue();
        EXPECT_EQ(answer.icon().width(), 14) << answer.rawValue();
        EXPECT_EQ(answer.icon().height(), 14) << answer.rawValue();
        EXPECT_EQ(answer.toolTip().has_value(), answer == C::developerTool) << answer.rawValue();
    }
    EXPECT_EQ(SurveyAnswer(C::search).title(), "Google");
    EXPECT_EQ(SurveyAnswer(C::other).title(), "Somewhere else");
    EXPECT_EQ(SurveyAnswer(C::developerTool).toolTip(), "Homebrew, Raycast, a coding agent");
}

// Each row gives the typed text and the detail that must remain. The last row is 90 characters in
// 91 bytes; the 80 kept take 81 bytes, so a cut by bytes would lose one x too many.
TEST(SurveySubmission, DetailIsKeptForOtherOnlyAndNormalized) {
    const std::string hundred(100, 'a');
    // The space is the 80th character: the cut leaves 79 letters and a trailing space, and a
    // second trim has to remove it.
    const std::string spaceAt80 = std::string(79, 'b') + " " + std::string(20, 'c');
    const struct {
        const char* name;
        C answer;
        std::optional<std::string> typed;
        std::optional<std::string> detail;
    } table[] = {
        {"another answer drops typed text", C::developerTool, "from a newsletter", std::nullopt},
        {"nothing typed", C::other, std::nullopt, std::nullopt},
        {"only spaces and newlines", C::other, "  \n \r\n  ", std::nullopt},
        {"two lines joined by a space", C::other, "abc\ndef", "abc def"},
        {"trimmed at both ends", C::other, "  a podcast \n", "a podcast"},
        {"the first 80 characters", C::other, hundred, std::string(80, 'a')},
        {"trimmed again after the cut", C::other, spaceAt80, std::string(79, 'b')},
        {"characters, not bytes", C::other, std::string(90, 'x').replace(0, 1, "\xC3\xA9"),
         "\xC3\xA9" + std::string(79, 'x')},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const SurveySubmission s(SurveyAnswer(row.answer), row.typed);
        EXPECT_EQ(s.answer, SurveyAnswer(row.answer).rawValue());
        EXPECT_EQ(s.detail, row.detail);
    }
}

// The stored text must match exactly, with no detail key when there is none. Loading needs an
// object with a text answer, and a detail, if present, must be text too. The answer itself is not
// compared with the known cases: "x" loads.
TEST(SurveySubmission, StoredFormRoundTripsAndRejectsOtherData) {
    const SurveySubmission withDetail("other", "a podcast");
    EXPECT_EQ(withDetail.storedJSON(), R"({"answer":"other","detail":"a podcast"})");
    EXPECT_EQ(SurveySubmission::fromStoredJSON(withDetail.storedJSON()), withDetail);
    const SurveySubmission plain("reddit", std::nullopt);
    EXPECT_EQ(plain.storedJSON(), R"({"answer":"reddit"})");
    EXPECT_EQ(SurveySubmission::fromStoredJSON(plain.storedJSON()), plain);

    for (const char* bad : {"", "not json", "[]", R"({"detail":"x"})", R"({"answer":3})",
                            R"({"answer":"x","detail":4})"}) {
        EXPECT_FALSE(SurveySubmission::fromStoredJSON(bad)) << bad;
    }
    // Members of other keys are ignored.
    EXPECT_EQ(SurveySubmission::fromStoredJSON(R"({"answer":"x","extra":1})"), SurveySubmission("x", std::nullopt));
}

TEST(SurveyAnswerOrder, EndsWithTheTwoFixedAnswersAndHoldsEveryOtherOnce) {
    std::set<std::string> firsts;
    for (int i = 0; i < 50; ++i) {
        const auto order = surveyAnswerOrder();
        // An assertion that stops the test, because the next lines index up to 13.
        ASSERT_EQ(order.size(), 14u);
        EXPECT_EQ(order[12], C::dontRemember);
        EXPECT_EQ(order[13], C::other);
        std::set<std::string> seen;
        for (const auto& a : order) seen.insert(a.rawValue());
        // A set drops duplicates, so 14 entries in it mean that no answer occurs twice.
        EXPECT_EQ(seen.size(), 14u);
        // Collects the first answer of each round. With twelve movable answers equally likely to
        // lead, fifty equal starts would have a chance of (1/12)^49, so the check does not fail by
        // bad luck in practice.
        firsts.insert(order[0].rawValue());
    }
    // Shuffled: fifty orders do not all start alike.
    EXPECT_GT(firsts.size(), 1u);
}

}  // namespace
