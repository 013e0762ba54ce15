/*
 * Runs ModuleCheck against real module folders written to a temporary directory and compares the
 * findings, the loadable flag and the report text with exact strings. The fixture first writes a
 * good manifest and icon, then a test spoils one or both files and runs the check. Wording is part
 * of what is tested, so a changed message in the checker has to be changed here too. The last two
 * tests need no folder: they cover the JSON form of ModuleStatus and the text, equality and
 * severity parsing of ModuleFinding.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace {

namespace fs = std::filesystem;

// Puts the severity in front of each finding, because description() leaves it out; without the
// prefix an error that became a warning would still compare equal.
std::vector<std::string> texts(const std::vector<ModuleFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(ModuleFinding::rawValue(f.severity) + ": " + f.description());
    return out;
}

class ModuleCheckTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for every test, so tests do not share a directory and
    // can reuse the id "mo".
    TempDir dir;
    fs::path module(const std::string& id) { return dir / id; }
    // An empty manifestId means the manifest carries the folder's own id, which the check
    // requires; pass another to create a mismatch.
    void writeGood(const std::string& id, const std::string& manifestId = "") {
        writeFile(module(id) / "module.json", validManifest(manifestId.empty() ? id : manifestId));
        writeFile(module(id) / "icon.txt", Canvas::good().text());
    }
    // Reads the folder again on each call, so a test can rewrite a file and check a second time.
    // The folder name doubles as the expected module id.
    ModuleCheck check(const std::string& id, const std::vector<ModuleIcon::Reference>& others = {}) {
        return ModuleCheck::run(module(id).string(), others);
    }
};

TEST_F(ModuleCheckTest, CleanModuleReportsOkAndItsIcon) {
    writeGood("render-watch");
    auto c = check("render-watch");
    EXPECT_TRUE(c.isLoadable());
    EXPECT_EQ(c.report(), "render-watch: ok\nicon: fills 33%, 6 tones, bright 0%");
    // ASSERT rather than EXPECT, since the next line dereferences the icon and must not run
    // without one.
    ASSERT_TRUE(c.icon);
    EXPECT_EQ(c.icon->rows[29], std::string(7, '.') + std::string(18, 'u') + std::string(7, '.'));  // on the baseline
}

TEST_F(ModuleCheckTest, MissingFolderGivesTwoErrors) {
    auto c = check("gone");
    EXPECT_EQ(texts(c.findings), (std::vector<std::string>{
        "error: module.json: is missing. Every module folder needs module.json (copy sdk/template/module.json).",
        "error: icon.txt: is missing or not UTF-8 text. Draw the icon as 32 lines of 32 letters (see sdk/icon-style.md)."}));
    // One false result proves all three at once: no manifest, no icon, not loadable.
    EXPECT_FALSE(c.manifest || c.icon || c.isLoadable());
    EXPECT_EQ(c.report().substr(0, c.report().find('\n')), "gone: 2 errors, 0 warnings");
}

// One way to spoil a good module. setUp receives the folder after both good files are in place,
// and expected is the whole finding in the form texts() produces, severity included.
struct FileCase {
    const char* name;
    std::function<void(const fs::path& folder)> setUp;
    std::string expected;
};

class ModuleFileProblem : public ModuleCheckTest, public testing::WithParamInterface<FileCase> {};

TEST_P(ModuleFileProblem, IsReported) {
    writeGood("mo");
    GetParam().setUp(module("mo"));
    auto c = check("mo");
    auto all = texts(c.findings);
    // Looks for the expected finding among all of them instead of comparing the list, so a case
    // may cause further findings; the full list is printed on failure.
    EXPECT_NE(std::find(all.begin(), all.end(), GetParam().expected), all.end()) << testing::PrintToString(all);
    EXPECT_FALSE(c.isLoadable());
}

// The size cases sit one byte over the limit: the icon is 32 rows of 33 bytes with newlines, 1056,
// plus 7137 more newlines makes 8193. The link case points at a valid manifest, so the link itself
// is what gets refused. Opening a pipe that has no writer normally blocks, so a checker that
// opened it before looking at the file type could hang here. Case names become part of the test
// names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, ModuleFileProblem, testing::Values(
    FileCase{"manifestIsFolder", [](const fs::path& f) { fs::remove(f / "module.json"); fs::create_directory(f / "module.json"); },
             "error: module.json: is not a regular file."},
    FileCase{"manifestIsLink", [](const fs::path& f) { fs::rename(f / "module.json", f / "real.json"); fs::create_symlink("real.json", f / "module.json"); },
             "error: module.json: is not a regular file."},
    FileCase{"manifestIsPipe", [](const fs::path& f) { fs::remove(f / "module.json"); mkfifo((f / "module.json").c_str(), 0600); },
             "error: module.json: is not a regular file."},
    FileCase{"manifestTooLarge", [](const fs::path& f) { writeFile(f / "module.json", validManifest("mo") + std::string(65537 - validManifest("mo").size(), ' ')); },
             "error: module.json: is 65537 bytes; the limit is 65536."},
    FileCase{"iconTooLarge", [](const fs::path& f) { writeFile(f / "icon.txt", Canvas::good().text() + std::string(8193 - 33 * 32, '\n')); },
             "error: icon.txt: is 8193 bytes; the limit is 8192."},
    FileCase{"iconNotUtf8", [](const fs::path& f) { writeFile(f / "icon.txt", "\xff\xfe" + Canvas::good().text()); },
             "error: icon.txt: is missing or not UTF-8 text. Draw the icon as 32 lines of 32 letters (see sdk/icon-style.md)."},
    FileCase{"idDiffers", [](const fs::path& f) { writeFile(f / "module.json", validManifest("render-watcher")); },
             "error: module.json id: is \"render-watcher\" but the folder is \"mo\". They must match: rename the folder or the id."},
    FileCase{"iconUnparsable", [](const fs::path& f) { writeFile(f / "icon.txt", "bbbb\n"); },
             "error: icon.txt: has 1 rows; it needs exactly 32. Add 31 rows of 32 dots (empty rows)."}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleCheckTest, CopiedIconMakesACleanManifestUnloadable) {
    writeGood("mo");
    auto c = check("mo", {{"Other", Canvas::good().icon()}});
    EXPECT_EQ(texts(c.findings), std::vector<std::string>{"error: icon.txt: matches Other's icon (100% of cells). Draw your own object."});
    // The manifest had no finding of its own, yet the icon error withholds it too: a module is
    // handed over whole or not at all.
    EXPECT_FALSE(c.manifest || c.icon);
}

// Counterpart of the too-large cases: exactly 65536 and 8192 bytes pass, and the trailing spaces
// and blank lines used as padding do no harm.
TEST_F(ModuleCheckTest, ExactLimitsAreRead) {
    writeGood("mo");
    std::string manifest = validManifest("mo");
    writeFile(module("mo") / "module.json", manifest + std::string(65536 - manifest.size(), ' '));
    writeFile(module("mo") / "icon.txt", Canvas::good().text() + std::string(8192 - 33 * 32, '\n'));
    EXPECT_TRUE(check("mo").isLoadable());
}

// A manifest that cannot be read must not end the check early, so an author sees the icon's
// problems in the same run.
TEST_F(ModuleCheckTest, FolderProblemStillChecksTheIcon) {
    writeGood("mo");
    fs::remove(module("mo") / "module.json");
    fs::create_directory(module("mo") / "module.json");
    writeFile(module("mo") / "icon.txt", Canvas::good().fill(0, 7, 15, 15, 'l').text());
    EXPECT_EQ(texts(check("mo").findings), (std::vector<std::string>{
        "error: module.json: is not a regular file.",
        "warning: icon.txt:1: touches the top edge. Leave the first row empty unless it is a deliberate spark or wave."}));
}

TEST_F(ModuleCheckTest, WarningsOnlyStayLoadableAndReportErrorsFirst) {
    writeGood("mo");
    writeFile(module("mo") / "icon.txt", Canvas::good().fill(0, 7, 15, 15, 'l').text());
    auto c = check("mo");
    EXPECT_TRUE(c.isLoadable());
    EXPECT_EQ(c.report(), "mo: 0 errors, 1 warning\nwarning: icon.txt:1: touches the top edge. Leave the first row empty unless it "
                          "is a deliberate spark or wave.\nicon: fills 33%, 6 tones, bright 0%");

    // Only the manifest changes, so the icon warning remains. The error is now listed before it,
    // and the closing icon summary disappears because the module no longer loads.
    writeFile(module("mo") / "module.json", validManifest("other"));
    auto broken = check("mo");
    EXPECT_EQ(broken.report(),
              "mo: 1 error, 1 warning\nerror: module.json id: is \"other\" but the folder is \"mo\". They must match: rename the "
              "folder or the id.\nwarning: icon.txt:1: touches the top edge. Leave the first row empty unless it is a "
              "deliberate spark or wave.");
}

TEST(ModuleStatus, RoundTripsAndDecodesStrictly) {
    ModuleStatus status{ModuleStatus::State::usingLastWorkingVersion, {"module.json: x"}, {}, {"09:04 armed"}, "2026-12-15T09:04:34Z"};
    std::string text = status.encoded();
    // Offset 4 follows from the layout: a brace, a newline and two spaces of indent come before
    // the first key.
    EXPECT_EQ(text.find("\"checkedAt\""), 4u);  // sorted keys, pretty-printed
    EXPECT_LT(text.find("\"errors\""), text.find("\"recent\""));
    EXPECT_LT(text.find("\"state\""), text.find("\"warnings\""));
    EXPECT_EQ(ModuleStatus::decode(text), status);

    // Rejected in turn: a missing "recent" key, an unknown state name, and a number in a list of
    // strings. An extra key is accepted.
    EXPECT_FALSE(ModuleStatus::decode(R"({"state":"on","errors":[],"warnings":[],"checkedAt":"x"})"));
    EXPECT_FALSE(ModuleStatus::decode(R"({"state":"running","errors":[],"warnings":[],"recent":[],"checkedAt":"x"})"));
    EXPECT_FALSE(ModuleStatus::decode(R"({"state":"on","errors":[1],"warnings":[],"recent":[],"checkedAt":"x"})"));
    EXPECT_TRUE(ModuleStatus::decode(R"({"state":"on","errors":[],"warnings":[],"recent":[],"checkedAt":"x","more":1})"));
}

TEST(ModuleFinding, TextForm) {
    using S = ModuleFinding::Severity;
    EXPECT_EQ((ModuleFinding{S::error, "module.json", 7, "", "is bad."}).description(), "module.json:7: is bad.");
    EXPECT_EQ((ModuleFinding{S::error, "module.json", std::nullopt, std::nullopt, "is bad."}).description(), "module.json: is bad.");
    EXPECT_EQ((ModuleFinding{S::warning, "module.json", std::nullopt, "tagline", "is long."}).description(), "module.json tagline: is long.");
    // An empty path prints the same as no path but is still a different value.
    EXPECT_NE((ModuleFinding{S::error, "f", std::nullopt, "", "m"}), (ModuleFinding{S::error, "f", std::nullopt, std::nullopt, "m"}));
    // Messages compare by Unicode canonical equivalence, not by bytes: a precomposed é equals e
    // followed by a combining accent.
    EXPECT_EQ((ModuleFinding{S::error, "f", std::nullopt, "p", "caf\u00e9"}), (ModuleFinding{S::error, "f", std::nullopt, "p", "cafe\u0301"}));
    // Severity names match exactly, including case, with no prefix matching.
    EXPECT_EQ(ModuleFinding::severityFromRaw("Error"), std::nullopt);
    EXPECT_EQ(ModuleFinding::severityFromRaw("warnings"), std::nullopt);
    EXPECT_EQ(ModuleFinding::severityFromRaw("warning"), S::warning);
}

}  // namespace
