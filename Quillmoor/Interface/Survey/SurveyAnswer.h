#pragma once

// The acquisition survey's answers (the wire values, titles, tool tips and
// icons), the record that is sent and kept for a resend, and the order in
// which the answers are offered.

#include "QuillmoorTokens/PixelGlyph.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a survey chip shows of an option.
class SurveyChipOption {
public:
    virtual ~SurveyChipOption() = default;
    virtual std::string title() const = 0;
    virtual const PixelGlyph& icon() const = 0;
    virtual std::optional<std::string> toolTip() const = 0;
};

enum class SurveyAnswerCase {
    search, aiAssistant, productHunt, reddit, youtube, tiktok, instagram, x,
    wordOfMouth, articleList, githubForum, developerTool, dontRemember, other,
};

class SurveyAnswer final : public SurveyChipOption {
public:
    using Case = SurveyAnswerCase;
    SurveyAnswer(Case c) : case_(c) {}  // NOLINT: an answer is its case

    // Every answer, in declaration order.
    static const std::array<SurveyAnswer, 14>& allCases();
    // Only the exact wire values make an answer.
    static std::optional<SurveyAnswer> fromRawValue(std::string_view raw);

    Case value() const { return case_; }
    std::string rawValue() const;
    std::string title() const override;
    const PixelGlyph& icon() const override;
    std::optional<std::string> toolTip() const override;

    bool operator==(const SurveyAnswer& other) const { return case_ == other.case_; }
    bool operator==(Case c) const { return case_ == c; }

private:
    Case case_;
};

struct SurveySubmission {
    std::string answer;                 // the answer's wire value
    std::optional<std::string> detail;  // the typed text, for `other` only

    // From a picked answer and what the "other" field holds.
    SurveySubmission(const SurveyAnswer& answer, const std::optional<std::string>& otherText);
    SurveySubmission(std::string answer, std::optional<std::string> detail)
        : answer(std::move(answer)), detail(std::move(detail)) {}
    bool operator==(const SurveySubmission&) const = default;

    // The stored form: {"answer": ..., "detail": ...}, detail only when present.
    std::string storedJSON() const;
    // Nothing for data that is not that form.
    static std::optional<SurveySubmission> fromStoredJSON(std::string_view json);
};

// Newlines become spaces, white space is trimmed; empty gives nothing; else
// the first 80 user-perceived characters, trimmed again.
std::optional<std::string> normalizedSurveyDetail(std::string_view text);
inline constexpr std::size_t surveyDetailLimit = 80;

// Every answer but the last two shuffled, then "I don't remember" and
// "Somewhere else". A new order on every call.
std::vector<SurveyAnswer> surveyAnswerOrder();
