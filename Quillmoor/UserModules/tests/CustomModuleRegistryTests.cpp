/*
 * Exercises the module registry on a real temporary kit folder and judges it by its entries, the
 * status files it leaves and the number of change callbacks. Most tests write module folders and
 * call rescan directly. Those about delays add a test loop whose time they advance by hand, and
 * the last one also starts the real folder watcher. The fixture's clock gives a new check time on
 * every call, so a status file rewritten without need shows up as changed text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/UserModules/CustomModuleRegistry.h"
#include "Quillmoor/UserModules/FolderWatcher.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so callers can compare contents without testing for the
// file first.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CustomModuleRegistryStart, WritesTheKitWithTheBuiltInIconsOnce) {
    TempHome home;
    const fs::path kit = home.root() / "Modules";
    CustomModuleRegistry registry(kit, Preferences::Defaults::forDomain("com.orvane.quillmoor.test"));
    registry.start("/Applications/Quillmoor.app");

    EXPECT_TRUE(fs::is_directory(kit / "modules"));
    EXPECT_EQ(readText(kit / ".kit-version"), "3 /Applications/Quillmoor.app");
    for (const char* file : {"AGENTS.md", "CLAUDE.md", "README.txt", "sdk/reference.md", "sdk/icon-style.md",
                             "sdk/module.schema.json", "sdk/template/module.json", "sdk/template/icon.txt"})
        EXPECT_TRUE(fs::is_regular_file(kit / file)) << file;
    EXPECT_NE(readText(kit / "sdk/bin/quillmoor-module").find("/Applications/Quillmoor.app/Contents/Helpers/quillmoor-module"),
              std::string::npos);

    // The reference drawings are the catalog's 32 by 32 icons, and every
    // example borrows a built-in icon.
    const auto sprites = CustomModuleRegistry::builtInReferenceSprites();
    // Guards the loop below, which would pass without checking anything on an empty list, and the
    // call to front() after it.
    ASSERT_FALSE(sprites.empty());
    for (const auto& sprite : sprites) {
        ASSERT_EQ(sprite.rows.size(), 32u) << sprite.id;
        for (const auto& row : sprite.rows) EXPECT_EQ(row.size(), 32u) << sprite.id;
    }
    EXPECT_TRUE(fs::is_regular_file(kit / "sdk/reference-sprites" / (sprites.front().id + ".txt")));
    // Each example borrows its built-in module's icon, when that module has one.
    const std::pair<const char*, const char*> examples[] = {
        {"night-render", "keepAwake"}, {"short-sessions", "timeLimit"}, {"desk-mode", "agentScreen"}};
    for (const auto& [example, from] : examples) {
        const auto module = ModuleCatalog::module(from);
        ASSERT_TRUE(module) << from;
        const fs::path icon = kit / "sdk/examples" / example / "icon.txt";
        // The glyph lookup gives nothing for a module without rows, so its example must have no
        // icon file at all.
        if (module->icon.rows().empty()) {
            EXPECT_FALSE(fs::exists(icon)) << example;
            continue;
        }
        std::string rows;
        for (const auto& row : module->icon.rows()) rows += row + "\n";
        EXPECT_EQ(readText(icon), rows) << example;
    }

    // A second start in the same run does not write again.
    fs::remove(kit / "AGENTS.md");
    // With the version file gone as well, an AGENTS.md that stays missing shows that the second
    // start returned early, not that the kit was judged current.
    fs::remove(kit / ".kit-version");
    registry.start("/Applications/Quillmoor.app");
    EXPECT_TRUE(registry.isStarted());
    EXPECT_FALSE(fs::exists(kit / "AGENTS.md"));
}

}  // namespace

namespace {

// A registry over a temporary kit whose check times count up.
class RegistryScan : public ::testing::Test {
protected:
    RegistryScan() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")), registry_(kit(), defaults_) {
        fs::create_directories(registry_.modulesDirectory());
        // Times run from 05:00:10Z upwards, one second for each status built, so two scans never
        // share a check time.
        registry_.now = [this] { return "2026-12-27T05:00:" + std::to_string(10 + ticks_++) + "Z"; };
        // Counts callbacks, so tests can tell one announcement from several or none.
        registry_.onChange = [this] { ++changes_; };
    }
    fs::path kit() const { return home_.root() / "Modules"; }
    fs::path folder(const std::string& slug) const { return kit() / "modules" / slug; }
    void writeModule(const std::string& slug, const std::string& manifest) {
        writeFile(folder(slug) / "module.json", manifest);
        writeFile(folder(slug) / "icon.txt", Canvas::good().text());
    }
    std::optional<ModuleStatus> statusFile(const std::string& slug) const {
        return ModuleStatus::decode(readText(folder(slug) / ModuleStatus::fileName));
    }

    // Members are initialised in this order, and it matters: kit() reads home_ while registry_ is
    // being built, and registry_ also takes defaults_.
    TempHome home_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    CustomModuleRegistry registry_;
    int ticks_ = 0;
    int changes_ = 0;
};

// Puts three real module folders beside a hidden folder, a loose file and a link to a folder
// outside the kit; only the first three may become entries.
TEST_F(RegistryScan, OnlyModuleFoldersBecomeEntriesWithTheirStatus) {
    writeModule("render-watch", validManifest("render-watch"));
    writeModule("desk-watch", validManifest("desk-watch", "Desk Watch"));
    // Set before the scan because the status is worked out when the file is written; this alone
    // makes desk-watch on rather than loaded.
    defaults_->set("customModule.desk-watch.enabled", true);
    writeFile(folder("broken") / "module.json", "{ not json");
    writeModule(".hidden", validManifest("hidden"));
    writeFile(kit() / "modules" / "loose.json", validManifest("loose"));
    fs::create_directories(home_.root() / "outside");
    // Two steps up from Modules/modules is the home root, so this fills the folder that the link
    // below points to with a valid module. Only the link can then be the reason it is skipped.
    writeModule("../../outside", validManifest("outside"));
    fs::create_directory_symlink(home_.root() / "outside", folder("linked"));

    registry_.rescan();

    std::vector<std::string> slugs;
    for (const auto& [slug, entry] : registry_.entries()) slugs.push_back(slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"broken", "desk-watch", "render-watch"}));
    // A scan announces once, however many folders it finds.
    EXPECT_EQ(changes_, 1);
    // A status file here would mean the registry had written through the link.
    EXPECT_FALSE(fs::exists(home_.root() / "outside" / ModuleStatus::fileName));

    const std::pair<const char*, ModuleStatus::State> expected[] = {
        {"render-watch", ModuleStatus::State::loaded},
        {"desk-watch", ModuleStatus::State::on},
        {"broken", ModuleStatus::State::invalid},
    };
    for (const auto& [slug, state] : expected) {
        const auto status = statusFile(slug);
        ASSERT_TRUE(status) << slug;
        EXPECT_EQ(status->state, state) << slug;
        // Holds both ways: the invalid module must list errors and the other two must list none.
        EXPECT_EQ(status->errors.empty(), state != ModuleStatus::State::invalid) << slug;
    }
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    EXPECT_FALSE(registry_.isRunnable("broken"));
}

// A module that loaded once must stay runnable when its manifest no longer parses, while its
// status reports the errors.
TEST_F(RegistryScan, ABrokenEditKeepsTheLastWorkingVersion) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    ASSERT_TRUE(registry_.entries().at("render-watch").manifest);

    writeFile(folder("render-watch") / "module.json", "{ \"format\": 1,");
    registry_.rescan();
    // Fetched after the scan, since rescan replaces the whole map and would leave an earlier
    // reference dangling.
    const auto& entry = registry_.entries().at("render-watch");
    ASSERT_TRUE(entry.manifest);
    EXPECT_EQ(entry.manifest->id, "render-watch");
    EXPECT_TRUE(entry.check.hasErrors());
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::usingLastWorkingVersion);
    EXPECT_FALSE(statusFile("render-watch")->errors.empty());
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    // The first scan added the module and the second changed its check.
    EXPECT_EQ(changes_, 2);
}

TEST_F(RegistryScan, AnUnchangedRescanWritesNothingAndAnnouncesNothing) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    const std::string first = readText(folder("render-watch") / ModuleStatus::fileName);
    registry_.rescan();
    // The second scan builds a status timed 05:00:11Z against 05:00:10Z in the file. Equal text
    // shows that a difference in time alone is not written.
    EXPECT_EQ(readText(folder("render-watch") / ModuleStatus::fileName), first);
    EXPECT_EQ(changes_, 1);

    // An unreadable status file is rewritten.
    writeFile(folder("render-watch") / ModuleStatus::fileName, "garbage");
    // The garbage does not decode, so there is nothing to compare with and the file is written
    // again although the module is unchanged.
    registry_.rescan();
    EXPECT_TRUE(statusFile("render-watch"));
}

TEST_F(RegistryScan, TheMasterSwitchOffDisablesEveryModule) {
    writeModule("render-watch", validManifest("render-watch"));
    // Changes the preference directly, not through setEnabled, so the disabled state must come
    // from the scan itself.
    defaults_->set("customModulesEnabled", false);
    registry_.rescan();
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::disabled);
    EXPECT_FALSE(registry_.isRunnable("render-watch"));

    defaults_->set("customModulesEnabled", "yes");  // not a Boolean: on
    EXPECT_TRUE(registry_.isEnabled());
}

TEST_F(RegistryScan, OnlyTheFirstFortyFoldersByNameAreModules) {
    // Makes 41 folders, m00 to m40. The leading zero keeps byte order equal to number order;
    // without it m10 would sort before m2. The one over the limit is therefore m40.
    for (int i = 0; i <= 40; ++i) {
        const std::string slug = "m" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        writeModule(slug, validManifest(slug));
    }
    registry_.rescan();
    EXPECT_EQ(registry_.entries().size(), 40u);
    EXPECT_TRUE(registry_.entries().count("m39"));
    EXPECT_FALSE(registry_.entries().count("m40"));
    // A folder beyond the limit is left untouched, without even a status saying so.
    EXPECT_FALSE(fs::exists(folder("m40") / ModuleStatus::fileName));
}

}  // namespace

namespace {

// Adds a loop whose time the test advances, so the delayed status write and the delayed scan can
// be checked on both sides of their deadlines.
class RegistryReports : public RegistryScan {
protected:
    Dispatch::TestLoop loop_;
};

TEST_F(RegistryReports, RecentLinesKeepTheLastTwentyAndAreWrittenOnceASecondLater) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    for (int i = 1; i <= 25; ++i) registry_.addRecent("render-watch", "line " + std::to_string(i));
    // No entry has this slug, so the line must be dropped without creating one.
    registry_.addRecent("gone", "ignored");

    const auto& recent = registry_.entries().at("render-watch").recent;
    // Of 25 lines the oldest five go, which leaves 6 to 25.
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_TRUE(recent.front().ends_with(" line 6")) << recent.front();
    EXPECT_TRUE(recent.back().ends_with(" line 25")) << recent.back();
    EXPECT_EQ(recent.back().find(' '), 5u);  // "HH:mm line 25"

    loop_.advance(0.9);
    // At 0.9 s the file is still the one from the scan, with no recent lines; at 1.1 s the delayed
    // write has run.
    EXPECT_TRUE(statusFile("render-watch")->recent.empty());
    loop_.advance(0.2);
    EXPECT_EQ(statusFile("render-watch")->recent, recent);
    EXPECT_EQ(changes_, 1);  // activity is not a change
}

TEST_F(RegistryReports, AStopHoldsUntilTheFolderCheckChanges) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    registry_.markStopped("render-watch", "it kept the Mac awake too often");
    // One callback came from the scan and one from the stop.
    EXPECT_EQ(changes_, 2);
    EXPECT_FALSE(registry_.isRunnable("render-watch"));
    EXPECT_TRUE(registry_.entries().at("render-watch").recent.back().ends_with(" stopped: it kept the Mac awake too often"));
    // The check is unchanged, so the entry keeps its stop, and the scan writes the stopped state
    // without waiting for the timer.
    registry_.rescan();
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::stopped);

    // White space alone leaves the check equal; a real edit clears the stop.
    writeFile(folder("render-watch") / "module.json", validManifest("render-watch") + "\n\n");
    registry_.rescan();
    EXPECT_FALSE(registry_.isRunnable("render-watch"));
    // The new name alters the manifest, and with it the check, which is what lifts the stop.
    writeFile(folder("render-watch") / "module.json", validManifest("render-watch", "Render Guard"));
    registry_.rescan();
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
}

TEST_F(RegistryReports, TurningTheSwitchRewritesTheStatusFilesAtOnce) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    // The loop is never advanced in this test, so the files must be written inside setEnabled and
    // not by the timer.
    registry_.setEnabled(false);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::disabled);
    registry_.setEnabled(true);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
    // One scan and two turns of the switch, each announced once.
    EXPECT_EQ(changes_, 3);
}

}  // namespace

namespace {

// The second case is the temporary file of an atomic write, which still contains the status file's
// name. The last is the module folder itself, whose own events must count as a change.
TEST(FolderWatcherPaths, OwnOutputIsNotAChange) {
    const std::pair<const char*, bool> cases[] = {
        {"/k/modules/render-watch/.status.json", true},
        {"/k/modules/render-watch/..status.json.tmp123", true},
        {"/k/modules/render-watch/.preview", true},
        {"/k/modules/render-watch/.preview/icon.png", true},
        {"/k/modules/render-watch/module.json", false},
        {"/k/modules/render-watch", false},
    };
    for (const auto& [path, own] : cases) EXPECT_EQ(FolderWatcher::isOwnOutput(path), own) << path;
}

TEST_F(RegistryReports, AnEditIsScannedHalfASecondAfterTheLastChange) {
    registry_.start("/Applications/Quillmoor.app");
    // Taken after start, whose own scan could already have announced something.
    const int afterStart = changes_;
    // Writes two files, yet only one more callback is expected, because each change restarts the
    // half-second delay.
    writeModule("render-watch", validManifest("render-watch"));
    // The watcher's thread hands the event to the main queue.
    loop_.runUntil([] { return false; }, 0.2);
    // 0.4 s is short of the half-second delay and the next 0.2 s passes it.
    loop_.advance(0.4);
    EXPECT_FALSE(registry_.entries().count("render-watch"));
    loop_.advance(0.2);
    ASSERT_TRUE(registry_.entries().count("render-watch"));
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
    EXPECT_EQ(changes_, afterStart + 1);

    // Its own status file and the tool's previews start no scan; a broken
    // module.json does.
    writeFile(folder("render-watch") / ".preview" / "icon.png", "png");
    // The condition never holds, so the loop runs its full 0.2 s and gives the watcher's thread
    // time to deliver an event, if there is one.
    loop_.runUntil([] { return false; }, 0.2);
    loop_.advance(1.0);
    EXPECT_EQ(changes_, afterStart + 1);
    writeFile(folder("render-watch") / "module.json", "{");
    loop_.runUntil([] { return false; }, 0.2);
    // Passes the half-second delay again; this time the scan finds a manifest that does not parse
    // and falls back to the version loaded above.
    loop_.advance(0.6);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::usingLastWorkingVersion);
}

}  // namespace
