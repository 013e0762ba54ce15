#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Kit/KitDocs.h"
#include "QuillmoorModuleKit/Kit/KitWriter.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace {

namespace fs = std::filesystem;

ReferenceSprite sprite(const std::string& id, char letter = 'b') {
    Canvas c = Canvas::good();
    c.set(9, 9, letter);
    return {id, "Name of " + id, c.rows};
}

class KitWriterTest : public testing::Test {
protected:
    TempDir dir;
    fs::path kit = dir / "Modules";
    std::vector<std::string> logged;
    KitWriterEnvironment env{[this](const std::string& line) { logged.push_back(line); },
                             [](const std::string& id) -> std::optional<std::vector<std::string>> {
                                 if (id == "agentScreen") return Canvas::good().rows;
                                 return std::nullopt;
                             }};
    void write(const std::vector<ReferenceSprite>& sprites, const std::string& bundle = "/Applications/Quillmoor.app") {
        writeModuleKitIfNeeded(kit.string(), sprites, bundle, env);
    }
};

TEST_F(KitWriterTest, WritesTheWholeKitAndTheMarker) {
    write({sprite("keepAwake"), sprite("timeLimit")});
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(readFile(kit / ".kit-version"), "3 /Applications/Quillmoor.app");
    EXPECT_EQ(readFile(kit / "CLAUDE.md"), "@AGENTS.md\n");
    EXPECT_EQ(readFile(kit / "AGENTS.md"), KitDocs::agents() + "\n");
    EXPECT_EQ(readFile(kit / "README.txt"), KitDocs::readme() + "\n");
    EXPECT_EQ(readFile(kit / "sdk/template/module.json"), KitDocs::templateManifest());
    EXPECT_EQ(readFile(kit / "sdk/template/icon.txt"), KitDocs::templateIcon());
    EXPECT_EQ(readFile(kit / "sdk/module.schema.json"), KitDocs::schema());
    EXPECT_TRUE(fs::is_directory(kit / "modules"));
    EXPECT_EQ(readFile(kit / "sdk/examples/night-render/icon.txt"), lines(sprite("keepAwake").rows));
    EXPECT_EQ(readFile(kit / "sdk/examples/desk-mode/icon.txt"), lines(Canvas::good().rows));  // built-in art
    EXPECT_EQ(readFile(kit / "sdk/reference-sprites/README.md"),
              "# Reference sprites\n\nQuillmoor's own module icons, in icon.txt format. Study them; never copy one.\n\n"
              "- `keepAwake.txt`: Name of keepAwake\n- `timeLimit.txt`: Name of timeLimit\n");
    struct stat st {};
    ASSERT_EQ(stat((kit / "sdk/bin/quillmoor-module").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(readFile(kit / "sdk/bin/quillmoor-module"),
              "#!/bin/sh\n# Runs Quillmoor's module checker (written by Quillmoor; do not edit).\n"
              "HELPER='/Applications/Quillmoor.app/Contents/Helpers/quillmoor-module'\n"
              "if [ ! -x \"$HELPER\" ]; then\n"
              "  echo \"quillmoor-module: the checker was not found at $HELPER.\" >&2\n"
              "  echo \"Open Quillmoor once so it rewrites this kit, or read modules/<id>/.status.json, which Quillmoor writes after every change.\" >&2\n"
              "  exit 2\nfi\nexec \"$HELPER\" --kit '" + kit.string() + "' \"$@\"\n");
}

TEST_F(KitWriterTest, ExampleWithoutAnyIconGetsOnlyItsManifest) {
    write({});
    EXPECT_TRUE(fs::exists(kit / "sdk/examples/short-sessions/module.json"));
    EXPECT_FALSE(fs::exists(kit / "sdk/examples/short-sessions/icon.txt"));
    EXPECT_EQ(readFile(kit / "sdk/reference-sprites/README.md"),
              "# Reference sprites\n\nQuillmoor's own module icons, in icon.txt format. Study them; never copy one.\n\n");
}

TEST_F(KitWriterTest, RewritesOnlyWhenTheMarkerDiffers) {
    write({});
    writeFile(kit / "sdk/extra.txt", "left by an older kit");
    write({});  // same marker: untouched
    EXPECT_TRUE(fs::exists(kit / "sdk/extra.txt"));

    writeFile(kit / ".kit-version", "3 /Applications/Quillmoor.app\n");  // no trimming
    write({});
    EXPECT_FALSE(fs::exists(kit / "sdk/extra.txt"));
    EXPECT_EQ(readFile(kit / ".kit-version"), "3 /Applications/Quillmoor.app");

    write({}, "/Users/me/Apps/Quillmoor.app");  // moved
    EXPECT_EQ(readFile(kit / ".kit-version"), "3 /Users/me/Apps/Quillmoor.app");
    EXPECT_NE(readFile(kit / "sdk/bin/quillmoor-module").find("HELPER='/Users/me/Apps/Quillmoor.app/Contents/Helpers/quillmoor-module'"),
              std::string::npos);
    EXPECT_TRUE(logged.empty());
}

TEST_F(KitWriterTest, KeepsModulesAndStrayRootFiles) {
    writeFile(kit / "modules/render-watch/module.json", "mine");
    writeFile(kit / "modules/render-watch/icon.txt", "also mine");
    writeFile(kit / "notes.txt", "stray");
    write({});
    writeFile(kit / ".kit-version", "2 old");
    write({});
    EXPECT_EQ(readFile(kit / "modules/render-watch/module.json"), "mine");
    EXPECT_EQ(readFile(kit / "modules/render-watch/icon.txt"), "also mine");
    EXPECT_EQ(readFile(kit / "notes.txt"), "stray");
}

TEST_F(KitWriterTest, AtMostTwelveSpritesAndTheLaterDuplicateWins) {
    std::vector<ReferenceSprite> sprites;
    for (int i = 0; i < 13; ++i) sprites.push_back(sprite("s" + std::to_string(i)));
    sprites.push_back(sprite("keepAwake", 'd'));
    sprites.push_back(sprite("keepAwake", 'i'));
    write(sprites);
    int files = 0;
    for (const auto& e : fs::directory_iterator(kit / "sdk/reference-sprites")) files += e.path().extension() == ".txt";
    EXPECT_EQ(files, 12);
    EXPECT_FALSE(fs::exists(kit / "sdk/reference-sprites/s12.txt"));
    std::string index = readFile(kit / "sdk/reference-sprites/README.md");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 4 + 12);
    EXPECT_EQ(readFile(kit / "sdk/examples/night-render/icon.txt"), lines(sprite("keepAwake", 'i').rows));
}

TEST_F(KitWriterTest, FailureIsLoggedAndRetried) {
    fs::create_directories(kit);
    writeFile(kit / "modules", "a file where the folder belongs");
    write({});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("custom modules: kit write failed: could not create modules", 0), 0u) << logged[0];
    EXPECT_FALSE(fs::exists(kit / ".kit-version"));
    fs::remove(kit / "modules");
    write({});
    EXPECT_TRUE(fs::exists(kit / ".kit-version"));
}

int runShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(KitWriterTest, WrapperQuotesPathsAndReportsAMissingTool) {
    const fs::path bundle = dir / "it's here/Quillmoor.app";
    kit = dir / "kit's folder";
    write({}, bundle.string());
    const std::string wrapper = "'" + (kit / "sdk/bin/quillmoor-module").string() + "'";
    std::string quoted;
    for (char c : wrapper.substr(1, wrapper.size() - 2)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted = "'" + quoted + "'";

    EXPECT_EQ(runShell(quoted + " check 2>" + (dir / "err.txt").string()), 2);
    EXPECT_EQ(readFile(dir / "err.txt"),
              "quillmoor-module: the checker was not found at " + (bundle / "Contents/Helpers/quillmoor-module").string() +
                  ".\nOpen Quillmoor once so it rewrites this kit, or read modules/<id>/.status.json, which Quillmoor writes "
                  "after every change.\n");

    writeFile(bundle / "Contents/Helpers/quillmoor-module", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
    fs::permissions(bundle / "Contents/Helpers/quillmoor-module", fs::perms::owner_all);
    EXPECT_EQ(runShell(quoted + " check 'my id' >" + (dir / "out.txt").string()), 3);
    EXPECT_EQ(readFile(dir / "out.txt"), "[--kit]\n[" + kit.string() + "]\n[check]\n[my id]\n");
}

TEST_F(KitWriterTest, AReaderNeverFindsTheKitMissing) {
    write({sprite("keepAwake")});
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            for (const char* f : {"sdk/bin/quillmoor-module", "sdk/reference.md", "sdk/reference-sprites/keepAwake.txt", "AGENTS.md"})
                if (!fs::exists(kit / f)) ++missing;
        }
    });
    for (int i = 0; i < 15; ++i) {
        writeFile(kit / ".kit-version", "old");
        write({sprite("keepAwake")});
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(fs::exists(kit / ".sdk-new"));
}

TEST(KitDocs, TemplatesAndExamplesAreCleanModules) {
    auto tmpl = ManifestParser::parse(KitDocs::templateManifest());
    EXPECT_TRUE(tmpl.manifest);
    EXPECT_TRUE(tmpl.findings.empty());
    EXPECT_EQ(std::count(KitDocs::templateManifest().begin(), KitDocs::templateManifest().end(), '\n'), 16);
    for (const auto& example : KitDocs::examples()) {
        auto parsed = ManifestParser::parse(example.manifest);
        ASSERT_TRUE(parsed.manifest) << example.id;
        EXPECT_TRUE(parsed.findings.empty()) << example.id << ": " << parsed.findings.front().description();
        EXPECT_EQ(parsed.manifest->id, example.id);
    }
    // The reference's complete example parses clean too.
    const std::string& ref = KitDocs::reference();
    auto start = ref.find("```json\n") + 8;
    auto parsed = ManifestParser::parse(ref.substr(start, ref.find("```", start) - start));
    EXPECT_TRUE(parsed.manifest);
    EXPECT_TRUE(parsed.findings.empty());

    auto icon = ModuleIcon::parse(KitDocs::templateIcon(), "icon.txt");
    ASSERT_TRUE(icon.icon);
    EXPECT_EQ(icon.icon->rows, std::vector<std::string>(32, std::string(32, '.')));
    EXPECT_EQ(KitDocs::templateIcon().substr(0, 36), "01|" + std::string(32, '.') + "\n");
}

TEST(KitDocs, DocumentsNameTheWrapperAndTheRules) {
    const std::string& agents = KitDocs::agents();
    EXPECT_EQ(agents.rfind("# Build a Quillmoor module\n", 0), 0u);
    for (const char* command : {"sdk/bin/quillmoor-module new <id>", "sdk/bin/quillmoor-module check <id>",
                                "sdk/bin/quillmoor-module preview <id>", "If `sdk/bin/quillmoor-module` is missing"})
        EXPECT_NE(agents.find(command), std::string::npos) << command;
    for (const char* heading : {"## Work in this order", "## Rules for you", "## What a module can do", "## When it does not load"})
        EXPECT_NE(agents.find(heading), std::string::npos) << heading;
    EXPECT_NE(KitDocs::iconStyle().find("| `n` | night: the deepest shadow, screens, the contact shadow |\n| `u` |"), std::string::npos);
    EXPECT_NE(KitDocs::iconStyle().find("The icon fills 18% to 70% of the box."), std::string::npos);
    auto schema = nlohmann::json::parse(KitDocs::schema());
    EXPECT_EQ(schema["title"], "Quillmoor module (format 1)");
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(schema["$defs"]["rule"]["oneOf"][1]["properties"]["on"]["enum"].size(), 12u);
    EXPECT_EQ(KitDocs::readme().substr(0, 36), "Quillmoor modules\n=================\n");
}

}  // namespace
