/*
 * Runs the built command-line tool as a separate process and compares its output, exit status and
 * files with what is expected. The fixture gives each test a temporary folder with a kit in it; a
 * test writes modules there through the helpers and calls tool, which puts the kit option in front
 * and goes on to run. Standard output and standard error are kept apart, because reports belong on
 * one and failures on the other. Icons come from Canvas, and tests with several modules give them
 * different drawings where a resemblance would add errors.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

#include "QuillmoorModuleKit/Kit/KitWriter.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"
#include "quillmoor-module/ModuleTool.h"

namespace {

namespace fs = std::filesystem;

// The compiler joins the two parts, so QUILLMOOR_BUNDLE_DIR has to be defined as a string literal.
const std::string kTool = QUILLMOOR_BUNDLE_DIR "/Contents/Helpers/quillmoor-module";
// The tool ends the usage text with a line feed, on either stream.
const std::string kUsage = std::string(moduleToolUsage) + "\n";

// A status of -1 marks a program that crashed, and no test expects it.
struct ToolRun {
    std::string out, err;
    int status = -1;
};

// Runs a program (the built tool unless said otherwise) with a temporary home.
ToolRun run(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& home, const std::string& program = kTool) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    // Starts from the inherited environment and replaces two variables, so the rest of the user's
    // settings still reach the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(cwd.string()));
    p.start(QString::fromStdString(program), list);
    // Waits at most 30 seconds. QProcess collects both streams meanwhile, so a program with much
    // to say does not stall on a full pipe.
    p.waitForFinished(30000);
    return {p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

class ModuleToolTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, and each path here is built from the
    // one before it, so the order must stay.
    TempDir dir;
    fs::path kit = dir / "kit";
    fs::path modules = kit / "modules";

    // Makes the kit folder only. The modules folder appears when a test writes into it, which lets
    // the cases without modules run against a kit that has none.
    void SetUp() override { fs::create_directories(kit); }
    ToolRun tool(std::vector<std::string> args) {
        // The option goes in front of what the test passes: {"check"} runs as --kit, the kit path,
        // check.
        args.insert(args.begin(), {"--kit", kit.string()});
        return run(args, dir.path, dir.path);
    }
    void module(const std::string& id, const std::string& manifest, const std::string& icon) {
        writeFile(modules / id / "module.json", manifest);
        writeFile(modules / id / "icon.txt", icon);
    }
    // A module with neither errors nor warnings as long as no other icon resembles it. Two modules
    // made with the default icon would count as copies of each other.
    void cleanModule(const std::string& id, Canvas icon = Canvas::good()) { module(id, validManifest(id), icon.text()); }
    // The exact message, line feed included, for a name that could be a module folder but is not
    // there.
    std::string missing(const std::string& id) {
        return "No module \"" + id + "\" in " + modules.string() + ". Create it with: quillmoor-module new " + id + "\n";
    }
};

// A different drawing from Canvas::good(), so two modules do not copy each other.
Canvas otherIcon() {
    // The arguments of fill are first row, last row, first column, last column and letter, counted
    // from 0 with both ends included: fill(27, 27, 9, 22, 'u') is one row of 14 cells.
    Canvas c;
    c.fill(6, 26, 10, 21, 'b').fill(6, 6, 10, 21, 'l').fill(7, 26, 10, 10, 's').fill(7, 26, 21, 21, 'd');
    c.fill(12, 14, 12, 19, 'n').fill(20, 20, 12, 14, 'i').fill(27, 27, 9, 22, 'u');
    return c;
}
Canvas warningIcon() { return otherIcon().fill(0, 5, 15, 15, 'l'); }  // touches the top edge
// Repaints 18 x 14 = 252 cells of good(), enough for the two not to count as copies when they
// stand side by side in one check.
Canvas thirdIcon() { return Canvas::good().fill(9, 26, 9, 22, 's').set(12, 12, 'i'); }

// One command line and everything it must produce. The texts are written before any temporary
// folder exists, so @MODULES@ holds the place of the modules path until the test runs.
struct ContractCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Joins the fixture's temporary kit with one row of the table below.
class ModuleToolContract : public ModuleToolTest, public testing::WithParamInterface<ContractCase> {};

TEST_P(ModuleToolContract, StreamsAndStatus) {
    const ContractCase& c = GetParam();
    // The kit option is in front here too. So noArguments runs with that option alone, and
    // trailingKitIsACommand runs with two of them, the second being left over and read as the
    // command.
    ToolRun r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::string err = c.err;
    // Replaces each marker, whose length is 9, with the path of this run's modules folder.
    for (std::size_t at; (at = err.find("@MODULES@")) != std::string::npos;) err.replace(at, 9, modules.string());
    EXPECT_EQ(r.err, err);
}

// Only the opening part: a case adds the word it typed, the closing quote and the usage text.
const std::string kUnknown = "Unknown command \"";

// The function at the end names each case after its first field. The names must be unique and hold
// only letters, digits and underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(CommandLine, ModuleToolContract, testing::Values(
    ContractCase{"noArguments", {}, 0, kUsage, ""},
    ContractCase{"onlyJson", {"--json"}, 0, kUsage, ""},
    ContractCase{"help", {"help"}, 0, kUsage, ""},
    ContractCase{"dashHelp", {"--help"}, 0, kUsage, ""},
    ContractCase{"dashH", {"-h"}, 0, kUsage, ""},
    ContractCase{"unknown", {"bogus"}, 2, "", kUnknown + "bogus\".\n" + kUsage},
    ContractCase{"caseMatters", {"Check"}, 2, "", kUnknown + "Check\".\n" + kUsage},
    ContractCase{"trailingKitIsACommand", {"--kit"}, 2, "", kUnknown + "--kit\".\n" + kUsage},
    ContractCase{"newNeedsId", {"new"}, 2, "", kUsage},
    ContractCase{"previewNeedsId", {"preview", "--json"}, 2, "", kUsage},
    ContractCase{"statusNeedsId", {"status"}, 2, "", kUsage},
    ContractCase{"logNeedsId", {"log"}, 2, "", kUsage},
    ContractCase{"noModules", {"check"}, 0, "No modules yet. Create one with: quillmoor-module new <id>\n", ""},
    ContractCase{"noModulesJson", {"--json", "check"}, 0, "No modules yet. Create one with: quillmoor-module new <id>\n", ""},
    ContractCase{"checkMissing", {"check", "nope"}, 2, "", "No module \"nope\" in @MODULES@. Create it with: quillmoor-module new nope\n"},
    ContractCase{"previewMissing", {"preview", "nope"}, 2, "", "No module \"nope\" in @MODULES@. Create it with: quillmoor-module new nope\n"},
    ContractCase{"statusMissing", {"status", "nope"}, 2, "", "No module \"nope\" in @MODULES@. Create it with: quillmoor-module new nope\n"},
    ContractCase{"logMissing", {"log", "nope"}, 2, "", "No module \"nope\" in @MODULES@. Create it with: quillmoor-module new nope\n"}),
    [](const testing::TestParamInfo<ContractCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleToolTest, EveryCommandRefusesAnIdThatLeavesTheModulesFolder) {
    fs::create_directories(dir / "outside");
    // A module that exists, so the path that starts with inner/ goes through a real folder before
    // it climbs out.
    cleanModule("inner");
    const std::string folderMessage =
        "\" cannot be a module folder. Quillmoor reads the folders in modules/ whose names have no slash and do not "
        "start with a dot; name the folder after the module's id (render-watch).\n";
    // Five commands times five names, 25 runs, each of which must end with 2 and print nothing on
    // standard output.
    for (const std::string command : {"new", "check", "preview", "status", "log"}) {
        for (const std::string id : {"../outside", "..", "/tmp", "inner/../../outside", ".hidden"}) {
            ToolRun r = tool({command, id});
            EXPECT_EQ(r.status, 2) << command << " " << id;
            EXPECT_EQ(r.out, "") << command << " " << id;
            // new asks for a valid id, so it has a message of its own. The other commands take any
            // folder name without a slash or a leading dot.
            const std::string expected =
                command == "new" ? "\"" + id + "\" is not a valid id. Use 2 to 40 lowercase letters, digits and hyphens, starting with a letter (render-watch).\n"
                                 : "\"" + id + folderMessage;
            EXPECT_EQ(r.err, expected) << command << " " << id;
        }
    }
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // preview was among the commands run with the path through inner, and it must not have drawn
    // there.
    EXPECT_FALSE(fs::exists(modules / "inner/.preview"));
}

// The application scans every folder that is not hidden, whatever its name,
// and writes its status there: the tool reads the same folders.
TEST_F(ModuleToolTest, FoldersTheApplicationScansCanBeNamedThoughTheirNamesAreNoIds) {
    // Capitals and an underscore make this folder name no valid id, and the manifest says
    // render-watch. The mismatch is the one error: it makes check and preview end with 1 but does
    // not keep the pictures from being written.
    module("Render_Watch", validManifest("render-watch"), Canvas::good().text());
    writeFile(modules / "Render_Watch/.status.json", "{\"state\": \"invalid\"}");
    ToolRun check = tool({"check", "Render_Watch"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("Render_Watch: 1 error, 0 warnings\nerror: module.json id: is \"render-watch\" but the folder is \"Render_Watch\""),
              std::string::npos)
        << check.out;
    ToolRun status = tool({"status", "Render_Watch"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "{\"state\": \"invalid\"}\n");
    ToolRun preview = tool({"preview", "Render_Watch"});
    EXPECT_EQ(preview.status, 1) << preview.err;
    EXPECT_TRUE(fs::exists(modules / "Render_Watch/.preview/icon-card.png"));
    // Names that may be folders but are missing are reported as missing.
    for (const std::string id : {"Render", "a"}) EXPECT_EQ(tool({"status", id}).err, missing(id));
}

TEST_F(ModuleToolTest, NewWritesTheTemplateUnderTheId) {
    // The digit and the hyphen show how the display name is derived: the hyphen becomes a space
    // and the first letter a capital, giving "Mod 2x".
    ToolRun r = tool({"new", "mod-2x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Created modules/mod-2x/module.json and icon.txt. Edit both, then run: quillmoor-module check mod-2x\n");
    EXPECT_EQ(r.err, "");
    std::string manifest = readFile(modules / "mod-2x/module.json");
    EXPECT_NE(manifest.find("  \"id\": \"mod-2x\",\n  \"name\": \"Mod 2x\",\n"), std::string::npos);
    // The first line is 36 characters long: "01|" is 3, the empty row 32, and the line feed 1.
    EXPECT_EQ(readFile(modules / "mod-2x/icon.txt").substr(0, 36), "01|" + std::string(32, '.') + "\n");

    ToolRun again = tool({"new", "mod-2x"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "modules/mod-2x already exists. Edit its files instead.\n");
    // A plain file blocks the name just as a folder does.
    writeFile(modules / "plain-file", "x");
    EXPECT_EQ(tool({"new", "plain-file"}).err, "modules/plain-file already exists. Edit its files instead.\n");
}

// A run killed while it writes (here by the file-size limit, on its first
// file) leaves no half-made module that would block the next `new`, and the
// next run clears what the killed one left.
TEST_F(ModuleToolTest, NewKilledMidRunLeavesNothingHalfMade) {
    const std::string program = std::string(QUILLMOOR_BUNDLE_DIR) + "/Contents/Helpers/quillmoor-module";
    // The limit set in the shell passes through exec to the tool. A write beyond it raises
    // SIGXFSZ, which by default ends the process on the spot.
    const std::string killed = "ulimit -f 1; exec '" + program + "' --kit '" + kit.string() + "' new render-watch 2>/dev/null";
    const int status = std::system(("sh -c \"" + killed + "\"").c_str());
    // If the first run had succeeded, the rest would prove nothing, so the test stops here.
    ASSERT_NE(status, 0);
    EXPECT_FALSE(fs::exists(modules / "render-watch"));

    ToolRun again = tool({"new", "render-watch"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(fs::exists(modules / "render-watch/module.json"));
    EXPECT_TRUE(fs::exists(modules / "render-watch/icon.txt"));
    std::vector<std::string> left;
    // The listing includes hidden names, so anything the killed run left behind would show up in
    // the comparison.
    for (const auto& entry : fs::recursive_directory_iterator(modules)) left.push_back(entry.path().lexically_relative(modules).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"render-watch", "render-watch/icon.txt", "render-watch/module.json"}));
}

TEST_F(ModuleToolTest, NewReportsWhatItCouldNotCreate) {
    // A file in the folder's place makes creation fail whoever runs the tests, while missing
    // permissions would not stop root.
    writeFile(modules, "a file where the folder belongs");
    ToolRun r = tool({"new", "render-watch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Compares only the beginning, and leaves the reason that follows open.
    EXPECT_EQ(r.err.rfind("Could not create modules/render-watch: ", 0), 0u) << r.err;
}

TEST_F(ModuleToolTest, NewThenCheckIsCleanOnceTheIconIsDrawn) {
    ASSERT_EQ(tool({"new", "my-module"}).status, 0);
    // The template's grid is empty, and that is the single error of a new module: its manifest
    // already passes.
    ToolRun fresh = tool({"check", "my-module"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.out, "my-module: 1 error, 0 warnings\nerror: icon.txt: is empty. Draw one object that stands for what the module does.\n");

    writeFile(modules / "my-module/icon.txt", Canvas::good().text());
    ToolRun clean = tool({"check", "my-module"});
    EXPECT_EQ(clean.status, 0);
    // The figures belong to Canvas::good(). A change to that drawing changes them here and in the
    // last test of all.
    EXPECT_EQ(clean.out, "my-module: ok\nicon: fills 33%, 6 tones, bright 0%\n");
    EXPECT_EQ(clean.err, "");
}

TEST_F(ModuleToolTest, CheckStatusFollowsTheWorstModule) {
    // The names are chosen for their sorted order: the clean module comes first, then the warning,
    // then the error. The three drawings differ, so none adds an error for copying.
    cleanModule("aa-clean");
    ToolRun ok = tool({"check"});
    EXPECT_EQ(ok.status, 0);

    module("bb-warn", validManifest("bb-warn"), warningIcon().text());
    EXPECT_EQ(tool({"check"}).status, 3);

    module("cc-error", validManifest("other-id"), thirdIcon().text());
    ToolRun mixed = tool({"check"});
    EXPECT_EQ(mixed.status, 1);
    // The first line belongs to the first name in order, although a later module decides the
    // status.
    EXPECT_EQ(mixed.out.substr(0, mixed.out.find('\n')), "aa-clean: ok");
    EXPECT_NE(mixed.out.find("\nbb-warn: 0 errors, 1 warning\n"), std::string::npos);
    EXPECT_NE(mixed.out.find("\ncc-error: 1 error, 0 warnings\n"), std::string::npos);

    fs::rename(modules / "cc-error", modules / "00-error");  // errors first, warnings after: still 1
    writeFile(modules / "00-error/module.json", validManifest("other-id"));
    EXPECT_EQ(tool({"check"}).status, 1);
    // Naming a module limits the status to that one: 00-error is still wrong, but only the warning
    // of bb-warn counts.
    EXPECT_EQ(tool({"check", "bb-warn"}).status, 3);
}

TEST_F(ModuleToolTest, CheckListsPlainFilesAndSkipsHiddenNames) {
    writeFile(modules / "loose-file", "x");
    writeFile(modules / ".hidden/module.json", "x");
    ToolRun r = tool({"check"});
    EXPECT_EQ(r.status, 1);
    // .hidden would sort ahead of loose-file, so a match at position 0 already shows that it was
    // skipped. The plain file is reported like a module.
    EXPECT_EQ(r.out.rfind("loose-file: 2 errors, 0 warnings\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(".hidden"), std::string::npos);
}

TEST_F(ModuleToolTest, CheckJsonIsAnObjectForOneModuleAndAnArrayForSeveral) {
    cleanModule("render-watch");
    const std::string record = "{\n  \"errors\": [],\n  \"id\": \"render-watch\",\n  \"loadable\": true,\n  \"warnings\": []\n}\n";
    // The JSON option may stand anywhere. The last line names no module and still gets a plain
    // object, because the number of modules reported decides the form, not the argument.
    for (const auto& args : std::vector<std::vector<std::string>>{{"check", "render-watch", "--json"}, {"--json", "check", "render-watch"},
                                                                   {"check", "--json", "render-watch"}, {"check", "--json"}}) {
        ToolRun r = tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, record);
    }
    module("second", validManifest("wrong"), otherIcon().text());
    // Repeating the JSON option changes nothing. With two modules the same records appear in an
    // array, indented one level further.
    ToolRun both = tool({"check", "--json", "--json"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, "[\n  {\n    \"errors\": [],\n    \"id\": \"render-watch\",\n    \"loadable\": true,\n    \"warnings\": []\n  },\n"
                        "  {\n    \"errors\": [\n      \"module.json id: is \\\"wrong\\\" but the folder is \\\"second\\\". They must match: "
                        "rename the folder or the id.\"\n    ],\n    \"id\": \"second\",\n    \"loadable\": false,\n    \"warnings\": []\n  }\n]\n");
}

TEST_F(ModuleToolTest, KitOptionQuirks) {
    cleanModule("render-watch");
    // A kit option followed by the JSON option takes it as the kit path; check then runs in text mode.
    fs::create_directories(dir / "--json/modules");
    // Calls run itself, because tool would put a kit option of its own in front. The path is
    // relative, so it means the folder made above, whose modules folder is empty.
    ToolRun r = run({"check", "--kit", "--json"}, dir.path, dir.path);
    EXPECT_EQ(r.out, "No modules yet. Create one with: quillmoor-module new <id>\n");
    // Relative and tilde kit paths.
    EXPECT_EQ(run({"--kit", "kit", "check"}, dir.path, dir.path).out.rfind("render-watch: ok\n", 0), 0u);
    // Runs from kit/modules with dir as the home, so ~/kit is found only if the tilde stands for
    // the home folder.
    EXPECT_EQ(run({"check", "--kit", "~/kit"}, dir / "kit/modules", dir.path).out.rfind("render-watch: ok\n", 0), 0u);
    // Without a kit option the current directory is the kit.
    EXPECT_EQ(run({"check"}, kit, dir.path).out.rfind("render-watch: ok\n", 0), 0u);
    // A second kit option stays in the arguments and is read as the id of a
    // module that is missing.
    ToolRun second = tool({"check", "--kit", "elsewhere"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, missing("--kit"));
}

TEST_F(ModuleToolTest, StatusPrintsTheFileOrSaysThereIsNone) {
    cleanModule("render-watch");
    const std::string none = "No .status.json yet: Quillmoor has not read this module. If Quillmoor is running it writes one within a second "
                             "of every change; if it is not running, a clean check is enough and the module loads the next time Quillmoor starts.\n";
    // Both words name the same command, so they must give the same text and status.
    for (const std::string command : {"status", "log"}) {
        ToolRun r = tool({command, "render-watch"});
        // Having no status file is an answer, not a failure of the tool: the text goes to standard
        // output and only the status of 1 tells it apart.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, none);
        EXPECT_EQ(r.err, "");
    }
    // Ends without a line feed; the tool adds one and prints the rest unchanged.
    const std::string status = "{\n  \"checkedAt\": \"2026-12-15T09:04:34Z\",\n  \"errors\": [],\n  \"recent\": [],\n  \"state\": \"loaded\",\n  \"warnings\": []\n}";
    writeFile(modules / "render-watch/.status.json", status);
    for (const std::string command : {"status", "log"}) {
        ToolRun r = tool({command, "render-watch"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, status + "\n");
    }
    // The byte ff never occurs in UTF-8. Such a file is answered as if there were none, and its
    // bytes are not passed on.
    writeFile(modules / "render-watch/.status.json", "{\"state\": \"\xff\"}");
    EXPECT_EQ(tool({"status", "render-watch"}).out, none);
    fs::remove(modules / "render-watch/.status.json");
    // A plain open of a fifo for reading waits until someone writes, and nobody does here, so a
    // tool that waited would use up the 30 seconds in run.
    mkfifo((modules / "render-watch/.status.json").c_str(), 0600);  // never blocks the tool
    EXPECT_EQ(tool({"status", "render-watch"}).status, 1);
}

TEST_F(ModuleToolTest, IconsAreHeldAgainstSpritesAndOtherModules) {
    // The clock sprite and the README hold the same drawing, and broken.txt is no icon. The single
    // error below, naming the clock, shows that the other two are not held against the module.
    writeFile(kit / "sdk/reference-sprites/clock.txt", Canvas::good().text());
    writeFile(kit / "sdk/reference-sprites/README.md", Canvas::good().text());
    writeFile(kit / "sdk/reference-sprites/broken.txt", "bbb\n");
    cleanModule("first-one", otherIcon());
    module("copycat", validManifest("copycat"), Canvas::good().text());
    // Shares its drawing with first-one. The error names that module, and twin is not compared
    // with itself.
    module("twin", validManifest("twin"), otherIcon().text());
    ToolRun r = tool({"check", "copycat"});
    EXPECT_EQ(r.out, "copycat: 1 error, 0 warnings\nerror: icon.txt: matches Quillmoor's clock's icon (100% of cells). Draw your own object.\n");
    ToolRun t = tool({"check", "twin"});
    EXPECT_EQ(t.out, "twin: 1 error, 0 warnings\nerror: icon.txt: matches first-one's icon (100% of cells). Draw your own object.\n");
}

// A file that cannot be loaded gives a null image of 0 x 0 pixels, for which opaque is true, so
// the sizes have to be compared as well.
struct Png {
    QImage image;
    bool opaque() const {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 255) return false;
        return true;
    }
};

Png png(const fs::path& path) { return {QImage(QString::fromStdString(path.string()))}; }

TEST_F(ModuleToolTest, PreviewWritesFourPicturesAtTheirSizes) {
    // A sprite that differs from the module's icon, so the sheet has a reference to show and the
    // check still ends with the one warning.
    writeFile(kit / "sdk/reference-sprites/clock.txt", thirdIcon().text());
    module("render-watch", validManifest("render-watch"), warningIcon().text());
    ToolRun r = tool({"preview", "render-watch"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("render-watch: 0 errors, 1 warning\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nWrote .preview/icon-card.png, .preview/icon-page.png, .preview/icon-sheet.png, .preview/card.png in "
                         "modules/render-watch. Off is shown dimmed; Quillmoor draws the exact look.\n"), std::string::npos);
    // Twice the size in points: the sheet is drawn on 512 x 288 points and saved as 1024 x 576
    // pixels.
    const std::vector<std::tuple<const char*, int, int>> sizes{
        {"icon-card.png", 352, 192}, {"icon-page.png", 256, 256}, {"icon-sheet.png", 1024, 576}, {"card.png", 440, 380}};
    for (const auto& [name, w, h] : sizes) {
        Png p = png(modules / "render-watch/.preview" / name);
        EXPECT_EQ(p.image.width(), w) << name;
        EXPECT_EQ(p.image.height(), h) << name;
        EXPECT_TRUE(p.opaque()) << name;
    }
}

TEST_F(ModuleToolTest, PreviewDimsTheOffPictureAndMovesTheIconToTheBaseline) {
    Canvas white = Canvas{}.fill(4, 15, 8, 23, 'w').fill(16, 16, 7, 24, 'u');  // lowest row 16, drawn on row 29
    module("bright-one", validManifest("bright-one"), white.text());
    tool({"preview", "bright-one"});
    QImage card = png(modules / "bright-one/.preview/icon-card.png").image;
    // Cell (row 20, column 15) of a picture at (16, 16) points, cell 2, canvas 96 points high: pixels (92, 112).
    EXPECT_EQ(card.pixelColor(93, 113).name().toStdString(), "#7d9aff");          // w dimmed twice is l
    // The second picture starts 80 points further right, at 96 instead of 16, which is 160 pixels.
    EXPECT_EQ(card.pixelColor(93 + 160, 113).name().toStdString(), "#f4f5f6");    // on: w
    EXPECT_EQ(card.pixelColor(93, 32 + 29 * 4 + 1).name().toStdString(), "#0d1534");  // u dimmed is n, on the baseline
    // Row 16 of the picture now comes from row 3 of the file, which is empty, so the background
    // shows. Row 17 comes from row 4, the first of the w block.
    EXPECT_EQ(card.pixelColor(93, 32 + 16 * 4 + 1).name().toStdString(), "#000000");  // moved down by 13 rows
    EXPECT_EQ(card.pixelColor(93, 32 + 17 * 4 + 1).name().toStdString(), "#7d9aff");
}

TEST_F(ModuleToolTest, PreviewWithManifestErrorsLeavesOutTheCard) {
    // The icon is good and only the manifest fails to parse, so the three icon pictures are
    // written and the status is still 1.
    module("broken-json", "{ not json", Canvas::good().text());
    ToolRun r = tool({"preview", "broken-json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Wrote .preview/icon-card.png, .preview/icon-page.png, .preview/icon-sheet.png in modules/broken-json."), std::string::npos);
    EXPECT_FALSE(fs::exists(modules / "broken-json/.preview/card.png"));
}

TEST_F(ModuleToolTest, PreviewOfAnUndrawableIconWritesNothing) {
    module("no-icon", validManifest("no-icon"), "bbb\n");
    ToolRun r = tool({"preview", "no-icon"});
    EXPECT_EQ(r.status, 1);
    // The report goes to standard output and the hint to standard error, so a caller that reads
    // only one of them still learns that something is wrong.
    EXPECT_EQ(r.out.rfind("no-icon: 2 errors, 0 warnings\n", 0), 0u);
    EXPECT_EQ(r.err, "The icon cannot be drawn until icon.txt has 32 rows of 32 cells. Fix the errors above first.\n");
    EXPECT_FALSE(fs::exists(modules / "no-icon/.preview"));
}

TEST_F(ModuleToolTest, PreviewNeverWritesThroughALink) {
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "victim.png", "keep");
    cleanModule("linked");
    // The link points to a real, writable folder, so only the refusal to follow it keeps the
    // pictures out.
    fs::create_directory_symlink(dir / "elsewhere", modules / "linked/.preview");
    ToolRun r = tool({"preview", "linked"});
    EXPECT_EQ(r.status, 0);
    // The two spaces are where the list of files would be: nothing was written, and the status is
    // still that of the check.
    EXPECT_NE(r.out.find("\nWrote  in modules/linked."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Now .preview is a real folder, and only one file name in it is a link.
    fs::remove(modules / "linked/.preview");
    fs::create_directory(modules / "linked/.preview");
    fs::create_symlink(dir / "victim.png", modules / "linked/.preview/card.png");
    EXPECT_EQ(tool({"preview", "linked"}).status, 0);
    EXPECT_EQ(readFile(dir / "victim.png"), "keep");  // the link was replaced, not followed
    EXPECT_FALSE(fs::is_symlink(modules / "linked/.preview/card.png"));

    // A module folder that is a link elsewhere gets no previews at all.
    fs::create_directories(dir / "real-folder");
    writeFile(dir / "real-folder/module.json", validManifest("via-link"));
    writeFile(dir / "real-folder/icon.txt", Canvas::good().text());
    fs::create_directory_symlink(dir / "real-folder", modules / "via-link");
    // Only the missing folder matters here, so the status is not looked at.
    tool({"preview", "via-link"});
    EXPECT_FALSE(fs::exists(dir / "real-folder/.preview"));
}

TEST_F(ModuleToolTest, TheKitDocumentsLeadFromNewToACleanCheck) {
    // The commands exactly as AGENTS.md writes them, run from the kit folder:
    // create the module, draw its icon, check until "ok", then preview.
    writeModuleKitIfNeeded(kit.string(), {}, QUILLMOOR_BUNDLE_DIR, {});
    const std::string agents = readFile(kit / "AGENTS.md");
    std::vector<std::string> commands;
    for (std::size_t at = agents.find("`sdk/bin/quillmoor-module "); at != std::string::npos;
         at = agents.find("`sdk/bin/quillmoor-module ", at + 1)) {
        // at is the position of the opening backtick. With the closing one at 30 and at being 10,
        // this takes 30 - 10 - 1 = 19 characters, starting at 11.
        std::string command = agents.substr(at + 1, agents.find('`', at + 1) - at - 1);
        // Each quoted command must contain the <id> mark, 4 characters long; without it replace
        // throws and the test fails.
        command.replace(command.find("<id>"), 4, "my-module");
        commands.push_back(command);
    }
    // Stops the test on a mismatch, because the steps below use the three commands by their index.
    ASSERT_EQ(commands, (std::vector<std::string>{"sdk/bin/quillmoor-module new my-module", "sdk/bin/quillmoor-module check my-module",
                                                  "sdk/bin/quillmoor-module preview my-module"}));
    // Goes through a shell because the text is a whole command line, and adds no kit option, just
    // as a reader of the document would type it.
    ToolRun created = run({"-c", commands[0]}, kit, dir.path, "/bin/sh");
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, "Created modules/my-module/module.json and icon.txt. Edit both, then run: quillmoor-module check my-module\n");
    EXPECT_EQ(run({"-c", commands[1]}, kit, dir.path, "/bin/sh").status, 1);  // the icon is still an empty grid

    std::vector<std::string> rows;  // drawn over the template's numbered grid
    std::istringstream lines(readFile(modules / "my-module/icon.txt"));
    Canvas drawing = Canvas::good();
    // Keeps the 3 characters of the row number, as in "01|", and puts the drawing's row behind
    // them. rows.size() is read before the line is added, so the first line gets row 0. The
    // template must not have more lines than the drawing has rows.
    for (std::string line; std::getline(lines, line);) rows.push_back(line.substr(0, 3) + drawing.rows[rows.size()]);
    // The leading colons reach the helper function, which the local stream of the same name hides.
    writeFile(modules / "my-module/icon.txt", ::lines(rows));
    ToolRun checked = run({"-c", commands[1]}, kit, dir.path, "/bin/sh");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "my-module: ok\nicon: fills 33%, 6 tones, bright 0%\n");
    ToolRun previewed = run({"-c", commands[2]}, kit, dir.path, "/bin/sh");
    EXPECT_EQ(previewed.status, 0);
    EXPECT_TRUE(fs::exists(modules / "my-module/.preview/card.png"));

    // The reference's walkthrough names the same commands.
    const std::string reference = readFile(kit / "sdk/reference.md");
    // Each command must stand between backticks in the reference, with my-module already filled
    // in.
    for (const auto& command : commands) EXPECT_NE(reference.find("`" + command + "`"), std::string::npos) << command;
    EXPECT_NE(reference.find("`my-module: ok`"), std::string::npos);
}

}  // namespace
