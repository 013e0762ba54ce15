// The product's pages: on a configured host, or the copies in the bundle,
// whose privacy statement names exactly what leaves the Mac.

#include "Quillmoor/Arming/Shared/ProductSite.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Quillmoor/Arming/Analytics/AnalyticsRecords.h"
#include "Quillmoor/Interface/Survey/SurveySender.h"

namespace {

// Both constants start from the one directory the build passes in, so the addresses ProductSite
// derives from the bundle and the files the tests open belong to the same tree.
const Quill::Bundle bundle = Quill::Bundle::at(QUILLMOOR_BUNDLE_DIR);
const std::filesystem::path site = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Site";

// Builds the expected address through QUrl, so the scheme and the slashes of a local path come out
// as Qt writes them.
std::string fileURL(const std::string& name) {
    return QUrl::fromLocalFile(QString::fromStdString((site / name).string())).toString().toStdString();
}

// A file that cannot be opened gives an empty string, so a missing page shows up as a failed
// search in the caller.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the top-level member names. Text that is no JSON object gives an empty set, which then
// fails the comparison with the expected names.
std::set<std::string> keys(const std::string& json) {
    std::set<std::string> out;
    for (const auto& key : QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().keys()) out.insert(key.toStdString());
    return out;
}

}  // namespace

TEST(ProductSite, PagesOnTheHostOrInTheBundle) {
    struct Case {
        const char* path;
        const char* host;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"", "quillmoor.example", "https://quillmoor.example"},
        {"/terms", "https://quillmoor.example/", "https://quillmoor.example/terms"},
        {"/privacy#app-analytics", "quillmoor.example", "https://quillmoor.example/privacy#app-analytics"},
        {"/terms", "bad host name", std::nullopt},
        {"", "", fileURL("index.html")},
        {"/terms", "", fileURL("terms.html")},
        {"/privacy", "", fileURL("privacy.html")},
        {"/privacy#app-analytics", "", fileURL("privacy.html") + "#app-analytics"},
        {"/pricing", "", std::nullopt},       // no such page in the bundle
        {"/../Info", "", std::nullopt},       // nothing outside the site
        {"terms", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " on " + c.host);
        EXPECT_EQ(ProductSite::page(c.path, c.host, bundle), c.expected);
    }
    // A program outside a bundle and without a host has no site.
    EXPECT_EQ(ProductSite::page("/terms", "", Quill::Bundle{}), std::nullopt);
    EXPECT_EQ(ProductSite::title("quillmoor.example/"), "quillmoor.example");
    EXPECT_EQ(ProductSite::title(""), "Quillmoor website");
}

TEST(ProductSite, ThePrivacyStatementNamesExactlyWhatIsSent) {
    const std::string privacy = read(site / "privacy.html");
    const auto begin = privacy.find("<section id=\"app-analytics\">");
    // Fatal, because substr() below throws when its start is npos.
    ASSERT_NE(begin, std::string::npos);
    const auto end = privacy.find("</section>", begin);
    ASSERT_NE(end, std::string::npos);
    const QString section = QString::fromStdString(privacy.substr(begin, end - begin));

    // The members the statement lists in its table, and those it names in
    // the survey's paragraph.
    std::set<std::string> listed;
    // Matches a table row whose first cell is a name of letters only; a name written in another
    // form is not listed, and the comparison below fails.
    const QRegularExpression member("<tr><td><code>([A-Za-z]+)</code></td>");
    for (auto it = member.globalMatch(section); it.hasNext();) listed.insert(it.next().captured(1).toStdString());

    AnalyticsWireEvent event;
    event.problemKind = "failure";
    event.problemCategory = "low_battery_disarm";
    // Equality of the two sets works both ways: a member sent but not listed fails, and so does
    // one listed but not sent.
    EXPECT_EQ(listed, keys(encodeJSON(event)));

    const auto survey = keys(surveyRequestBody(SurveySubmission("other", std::string("a podcast"))));
    EXPECT_EQ(survey, (std::set<std::string>{"answer", "detail"}));
    for (const auto& key : survey) EXPECT_TRUE(section.contains(QString::fromStdString("<code>" + key + "</code>"))) << key;
    EXPECT_TRUE(section.contains("<code>analyticsId</code>"));  // the withdrawal's one member
    EXPECT_EQ(keys(encodeJSON(AnalyticsWithdrawal{})), (std::set<std::string>{"analyticsId"}));

    // The pages link to one another by relative file names, which also resolve when they are
    // opened from the bundle.
    for (const char* page : {"index.html", "terms.html", "privacy.html"}) {
        const std::string html = read(site / page);
        EXPECT_NE(html.find("href=\"privacy.html\""), std::string::npos) << page;
        EXPECT_NE(html.find("href=\"terms.html\""), std::string::npos) << page;
    }
}
