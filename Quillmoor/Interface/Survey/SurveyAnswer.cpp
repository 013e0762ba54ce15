/*
 * Supplies the survey's fixed answers with their texts and icons, cleans up typed detail, and
 * converts a submission to and from its stored JSON. Wire values and titles come from one table
 * indexed by the enum value, while allCases is the list that lookup, icon building and ordering
 * walk through. A picked answer becomes a SurveySubmission holding its wire value, and typed text
 * is kept only for the "other" answer.
 */
#include "Quillmoor/Interface/Survey/SurveyAnswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <map>
#include <random>

#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorTokens/Graphemes.h"

namespace {

// One answer's fixed texts. The flag decides whether title() passes the text through localized()
// or returns it as it stands, as it does for product names.
struct Row {
    const char* raw;
    const char* title;
    bool localizedTitle;
};

// In declaration order.
constexpr std::array<Row, 14> rows = {{
    {"search", "Google", false},
    {"ai-assistant", "AI chat", true},
    {"product-hunt", "Product Hunt", false},
    {"reddit", "Reddit", false},
    {"youtube", "YouTube", false},
    {"tiktok", "TikTok", false},
    {"instagram", "Instagram", false},
    {"x", "X", false},
    {"word-of-mouth", "A friend", true},
    {"article-list", "An article or list", true},
    {"github-forum", "GitHub or a forum", true},
    {"developer-tool", "A developer tool", true},
    {"dont-remember", "I don't remember", true},
    {"other", "Somewhere else", true},
}};

// Uses the enum value as the index, so the table must keep the enum's order: reddit has value 3
// and reads the fourth row. Swapping two rows would give answers each other's wire value and title
// without a compile error.
const Row& rowOf(SurveyAnswerCase c) { return rows[static_cast<std::size_t>(c)]; }

// Returns the answer's drawing as fourteen strings of fourteen characters, top row first, made up
// of '.', 'b' and 'l'. The strings go unchanged into PixelGlyph.
std::vector<std::string> iconRows(SurveyAnswerCase c) {
    switch (c) {
    case SurveyAnswerCase::search:
        return {
        "....bbbbbb....",
        "..bbbbbbbbbb..",
        ".bbb......bbb.",
        ".bb...........",
        "bb............",
        "bb............",
        "bb.....lllllll",
        "bb.....lllllll",
        "bb..........ll",
        "bb..........ll",
        ".bb........bb.",
        ".bbb......bbb.",
        "..bbbbbbbbbb..",
        "....bbbbbb...."};
    case SurveyAnswerCase::aiAssistant:
        return {
        "....l.........",
        "....l.........",
        "...lll........",
        "lllllllll.....",
        "...lll........",
        "....l.....b...",
        "....l.....b...",
        "..........b...",
        "........bbbbb.",
        "..........b...",
        "..b.......b...",
        ".bbb..........",
        "..b...........",
        ".............."};
    case SurveyAnswerCase::productHunt:
        return {
        "....bbbbbb....",
        "..bbbbbbbbbb..",
        ".bbbbbbbbbbbb.",
        ".bbb.....bbbb.",
        "bbbb......bbbb",
        "bbbb..bb..bbbb",
        "bbbb......bbbb",
        "bbbb.....bbbbb",
        "bbbb..bbbbbbbb",
        "bbbb..bbbbbbbb",
        ".bbb..bbbbbbb.",
        ".bbbbbbbbbbbb.",
        "..bbbbbbbbbb..",
        "....bbbbbb...."};
    case SurveyAnswerCase::reddit:
        return {
        "..........ll..",
        ".......lllll..",
        ".......l......",
        "..bb...l...bb.",
        ".bbbbbbbbbbbbb",
        ".bbbbbbbbbbbbb",
        ".bbbbbbbbbbbb.",
        "..bb..bbb..bb.",
        "..bb..bbb..bb.",
        "..bbbbbbbbbbb.",
        "..bbb.....bbb.",
        "...bbbbbbbbb..",
        ".....bbbbb....",
        ".............."};
    case SurveyAnswerCase::youtube:
        return {
        "..............",
        "..............",
        ".bbbbbbbbbbbb.",
        "bbbbbbbbbbbbbb",
        "bbbbb.bbbbbbbb",
        "bbbbb..bbbbbbb",
        "bbbbb...bbbbbb",
        "bbbbb...bbbbbb",
        "bbbbb..bbbbbbb",
        "bbbbb.bbbbbbbb",
        "bbbbbbbbbbbbbb",
        ".bbbbbbbbbbbb.",
        "..............",
        ".............."};
    case SurveyAnswerCase::tiktok:
        return {
        "..............",
        ".......ll.....",
        ".......lll....",
        ".......llll...",
        ".......ll.lll.",
        ".......ll..ll.",
        ".......ll.....",
        ".......ll.....",
        "..bbbb.ll.....",
        ".bbbbbbll.....",
        "bbb..bbll.....",
        "bb....bbb.....",
        ".bb..bbb......",
        "..bbbbb......."};
    case SurveyAnswerCase::instagram:
        return {
        "..............",
        "..bbbbbbbbbb..",
        ".bbbbbbbbbbbb.",
        ".bb.......lbb.",
        ".bb..llll..bb.",
        ".bb.ll..ll.bb.",
        ".bb.l....l.bb.",
        ".bb.l....l.bb.",
        ".bb.ll..ll.bb.",
        ".bb..llll..bb.",
        ".bb........bb.",
        ".bbbbbbbbbbbb.",
        "..bbbbbbbbbb..",
        ".............."};
    case SurveyAnswerCase::x:
        return {
        ".l............",
        "lll........bb.",
        ".lll......bbb.",
        "..lll....bbb..",
        "...lll..bbb...",
        "....lllbbb....",
        ".....lllb.....",
        ".....blll.....",
        "....bbblll....",
        "...bbb..lll...",
        "..bbb....lll..",
        ".bbb......lll.",
        ".bb........lll",
        "............l."};
    case SurveyAnswerCase::wordOfMouth:
        return {
        "..............",
        "...lll........",
        "..lllll..bbb..",
        "..lllll.bbbbb.",
        "..lllll.bbbbb.",
        "...lll...bbb..",
        "..............",
        ".lllllll......",
        "lllllllll.bbbb",
        "lllllllll.bbbb",
        "lllllllll.bbbb",
        "lllllllll.bbbb",
        "..............",
        ".............."};
    case SurveyAnswerCase::articleList:
        return {
        "..bbbbbbbbbb..",
        "..b........b..",
        "..b.llllll.b..",
        "..b........b..",
        "..b.bbbbbb.b..",
        "..b........b..",
        "..b.bbbbbb.b..",
        "..b........b..",
        "..b.bbbbbb.b..",
        "..b........b..",
        "..b.bbbb...b..",
        "..b........b..",
        "..bbbbbbbbbb..",
        ".............."};
    case SurveyAnswerCase::githubForum:
        return {
        "..............",
        ".bbbbbbbbbbbb.",
        "bbbbbbbbbbbbbb",
        "bbbbbbbbbbbbbb",
        "bbbbbbbbbbbbbb",
        "bbb..b..b..bbb",
        "bbb..b..b..bbb",
        "bbbbbbbbbbbbbb",
        "bbbbbbbbbbbbbb",
        ".bbbbbbbbbbbb.",
        "..bbb.........",
        "..bb..........",
        "..b...........",
        ".............."};
    case SurveyAnswerCase::developerTool:
        return {
        "..............",
        "..lllllll.....",
        ".lllllllll....",
        "lllllllll.....",
        "..lllllll.....",
        "....bb........",
        "....bb........",
        "....bb........",
        "....bb........",
        "....bb........",
        "....bb........",
        "....bb........",
        "....bb........",
        ".............."};
    case SurveyAnswerCase::dontRemember:
        return {
        "....bbbbbb....",
        "...bbbbbbbb...",
        "..bb......bb..",
        ".bb...lll..bb.",
        "bb...l...l..bb",
        "bb.......l..bb",
        "bb......l...bb",
        "bb.....l....bb",
        "bb.....l....bb",
        "bb..........bb",
        ".bb....l...bb.",
        "..bb......bb..",
        "...bbbbbbbb...",
        "....bbbbbb...."};
    case SurveyAnswerCase::other:
        return {
        "....bbbbbb....",
        "...bbbbbbbb...",
        "..bb......bb..",
        ".bb........bb.",
        "bb..........bb",
        "bb..........bb",
        "bb.ll.ll.ll.bb",
        "bb.ll.ll.ll.bb",
        "bb..........bb",
        "bb..........bb",
        ".bb........bb.",
        "..bb......bb..",
        "...bbbbbbbb...",
        "....bbbbbb...."};
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new answer has no drawing.
    return {};
}

// Tests one UTF-16 unit, which is enough because each of these line breaks fits in a single unit.
// Besides line feed and carriage return it covers vertical tab, form feed, next line, and the line
// and paragraph separators.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

const std::array<SurveyAnswer, 14>& SurveyAnswer::allCases() {
    using C = SurveyAnswerCase;
    // Built on first use through the implicit conversion from the enum, and kept until the program
    // ends, so callers may hold the reference. A new answer must be added here as well as to the
    // enum, the table and the drawings, and the array sizes must grow with it.
    static const std::array<SurveyAnswer, 14> all = {
        C::search, C::aiAssistant, C::productHunt, C::reddit, C::youtube, C::tiktok, C::instagram,
        C::x, C::wordOfMouth, C::articleList, C::githubForum, C::developerTool, C::dontRemember, C::other,
    };
    return all;
}

std::optional<SurveyAnswer> SurveyAnswer::fromRawValue(std::string_view raw) {
    for (const auto& answer : allCases()) {
        // Compares whole strings with case: "reddit" matches, while "Reddit" and "reddit " fall
        // through to an empty result.
        if (raw == rowOf(answer.case_).raw) return answer;
    }
    return std::nullopt;
}

std::string SurveyAnswer::rawValue() const { return rowOf(case_).raw; }

std::string SurveyAnswer::title() const {
    const Row& row = rowOf(case_);
    // Looks the text up again on each call instead of caching it.
    return row.localizedTitle ? localized(row.title) : std::string(row.title);
}

const PixelGlyph& SurveyAnswer::icon() const {
    // Built once, shared by every chip.
    static const std::map<SurveyAnswerCase, PixelGlyph> icons = [] {
        std::map<SurveyAnswerCase, PixelGlyph> made;
        // Every listed case gets an entry, so the at() below finds it; a case missing from
        // allCases would make at() throw. The map does not change after this, so the returned
        // references stay valid.
        for (const auto& answer : allCases()) made.emplace(answer.case_, PixelGlyph(iconRows(answer.case_)));
        return made;
    }();
    return icons.at(case_);
}

std::optional<std::string> SurveyAnswer::toolTip() const {
    if (case_ == SurveyAnswerCase::developerTool) return localized("Homebrew, Raycast, a coding agent");
    return std::nullopt;
}

// Cleans typed text in steps whose order matters: line breaks to spaces, trim, cut to the limit,
// trim again. Line breaks inside the text are replaced one for one, so a carriage return and line
// feed pair leaves two spaces.
std::optional<std::string> normalizedSurveyDetail(std::string_view text) {
    QString joined = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (auto& c : joined) {
        if (isNewline(c)) c = ' ';
    }
    const QString trimmed = joined.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Counts user-perceived characters rather than bytes or code points, so the cut cannot split
    // an emoji or an accented letter built from several code points.
    const auto characters = Quill::graphemes(trimmed.toStdString());
    std::string kept;
    for (std::size_t i = 0; i < std::min(characters.size(), surveyDetailLimit); ++i) kept += characters[i];
    // The cut can leave a space at the end. With 79 letters, a space and more text, the first 80
    // characters end in that space, and the result is the 79 letters.
    return QString::fromStdString(kept).trimmed().toStdString();
}

SurveySubmission::SurveySubmission(const SurveyAnswer& picked, const std::optional<std::string>& otherText)
    : answer(picked.rawValue()) {
    // Text typed under "other" is dropped if a different answer is picked in the end: reddit with
    // "a podcast" stores no detail. Blank text for "other" leaves the detail empty too.
    if (picked == SurveyAnswerCase::other && otherText) detail = normalizedSurveyDetail(*otherText);
}

// Writes compact JSON on one line, such as {"answer":"other","detail":"a podcast"}. The key is
// left out when there is no detail, and fromStoredJSON reads that back as no detail.
std::string SurveySubmission::storedJSON() const {
    QJsonObject o;
    o.insert("answer", QString::fromStdString(answer));
    if (detail) o.insert("detail", QString::fromStdString(*detail));
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<SurveySubmission> SurveySubmission::fromStoredJSON(std::string_view json) {
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Rejects malformed JSON as well as valid JSON whose root is not an object, such as an array.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    // A missing key yields an undefined value, which is not a string, so this one check covers
    // both an absent answer and one of the wrong type.
    if (!o.value("answer").isString()) return std::nullopt;
    std::optional<std::string> detail;
    // An absent or null detail counts as none, but a detail of another type, such as a number,
    // rejects the whole record.
    if (o.contains("detail") && !o.value("detail").isNull()) {
        if (!o.value("detail").isString()) return std::nullopt;
        detail = o.value("detail").toString().toStdString();
    }
    // Uses the constructor that takes plain strings, so the stored values are kept as read: the
    // answer is not looked up among the known cases and the detail is not normalized again.
    return SurveySubmission(o.value("answer").toString().toStdString(), std::move(detail));
}

std::vector<SurveyAnswer> surveyAnswerOrder() {
    std::vector<SurveyAnswer> order;
    for (const auto& answer : SurveyAnswer::allCases()) {
        // Holds back the two closing answers, which leaves twelve of the fourteen to shuffle.
        if (answer != SurveyAnswerCase::dontRemember && answer != SurveyAnswerCase::other) order.push_back(answer);
    }
    // Seeded once per process; later calls continue the same random sequence. The generator is
    // shared state that each shuffle advances, so calls must not run at the same time on different
    // threads.
    static std::mt19937_64 generator{std::random_device{}()};
    std::shuffle(order.begin(), order.end(), generator);
    // Added after the shuffle, so these two keep the last places in this order.
    order.emplace_back(SurveyAnswerCase::dontRemember);
    order.emplace_back(SurveyAnswerCase::other);
    return order;
}
