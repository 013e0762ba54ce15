/*
 * Tests the registry of user modules on real folders in a temporary home: what a scan takes in,
 * what it writes into the status files, which modules may run and which cards the catalog shows.
 * Most cases write folders, call rescan themselves and then compare entries(), the status file and
 * the number of announced changes. Where writes are delayed or a folder is watched, a test loop
 * supplies the clock and runs what the watcher's thread hands over. Steps within a case build on
 * each other, since the registry remembers earlier scans. FolderWatcher and the Trash also have
 * cases of their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"
#include "Quillmoor/Modules/UserModules/FolderWatcher.h"
#include "Platform/Workspace/Trash.h"
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"
#include "QuillmoorModuleKit/tests/ModuleFixtures.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text and not as a failure, so callers compare the
// content or check that the file exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CustomModuleRegistryStart, WritesTheKitWithTheBuiltInIconsOnce) {
    TempHome home;
    const fs::path kit = home.root() / "Modules";
    // The kit folder does not exist yet, so start has to make it together with everything in it.
    CustomModuleRegistry registry(kit, Preferences::Defaults::forDomain("com.orvane.quillmoor.test"));
    registry.start("/Applications/Quillmoor.app");

    EXPECT_TRUE(fs::is_directory(kit / "modules"));
    EXPECT_EQ(readText(kit / ".kit-version"), "3 /Applications/Quillmoor.app");
    for (const char* file : {"AGENTS.md", "CLAUDE.md", "README.txt", "sdk/reference.md", "sdk/icon-style.md",
                             "sdk/module.schema.json", "sdk/template/module.json", "sdk/template/icon.txt"})
        EXPECT_TRUE(fs::is_regular_file(kit / file)) << file;
    // The kit's tool is a text file that names the helper inside the app, so it has to follow the
    // path handed to start.
    EXPECT_NE(readText(kit / "sdk/bin/quillmoor-module").find("/Applications/Quillmoor.app/Contents/Helpers/quillmoor-module"),
              std::string::npos);

    // The reference drawings are the catalog's 32 by 32 icons, and every
    // example borrows a built-in icon.
    const auto sprites = CustomModuleRegistry::builtInReferenceSprites();
    ASSERT_FALSE(sprites.empty());
    for (const auto& sprite : sprites) {
        // Fatal on purpose, as is the check for an empty list above: what follows relies on there
        // being sprites to look at.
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
        // A built-in module without icon rows has nothing to lend, and its example must then have
        // no icon file at all, not an empty one.
        if (module->icon.rows().empty()) {
            EXPECT_FALSE(fs::exists(icon)) << example;
            continue;
        }
        // Every row ends with a line break, the last one too, because the file is compared byte
        // for byte.
        std::string rows;
        for (const auto& row : module->icon.rows()) rows += row + "\n";
        EXPECT_EQ(readText(icon), rows) << example;
    }

    // A second start in the same run does not write again.
    fs::remove(kit / "AGENTS.md");
    // With the version stamp gone as well, nothing on disk says that the kit was written. If
    // AGENTS.md still does not return, the registry remembers its first start in memory.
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
    // The base class list uses kit(), which needs home_. That works because home_ is declared
    // ahead of registry_ and is therefore built first.
    RegistryScan() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")), registry_(kit(), defaults_) {
        // Most cases call rescan without start, so the folder that start would create is made
        // here.
        fs::create_directories(registry_.modulesDirectory());
        // Counting from 10 keeps the seconds at two digits. Since the time moves on with each
        // call, a status file written again would differ from the one before, and equal text means
        // that nothing was written.
        registry_.now = [this] { return "2026-12-27T05:00:" + std::to_string(10 + ticks_++) + "Z"; };
        changeToken_ = registry_.observeChanges([this] { ++changes_; });
    }
    fs::path kit() const { return home_.root() / "Modules"; }
    fs::path folder(const std::string& slug) const { return kit() / "modules" / slug; }
    // The slug is joined on as a path, so "../../outside" lands next to the kit. Writing an
    // existing slug again replaces its files, which is how the cases make an edit.
    void writeModule(const std::string& slug, const std::string& manifest) {
        writeFile(folder(slug) / "module.json", manifest);
        writeFile(folder(slug) / "icon.txt", Canvas::good().text());
    }
    std::optional<ModuleStatus> statusFile(const std::string& slug) const {
        return ModuleStatus::decode(readText(folder(slug) / ModuleStatus::fileName));
    }

    TempHome home_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    CustomModuleRegistry registry_;
    int ticks_ = 0;
    int changes_ = 0;
    // Declared last and so destroyed first, while the registry and the counter behind the callback
    // still exist.
    CustomModuleRegistry::ChangeObservation changeToken_;
};

// Three of the six items become entries, and a folder with a broken manifest is one of them so
// that its errors can be shown. The hidden folder, the loose file and the linked folder are passed
// over, although their manifests are otherwise well formed.
TEST_F(RegistryScan, OnlyModuleFoldersBecomeEntriesWithTheirStatus) {
    writeModule("render-watch", validManifest("render-watch"));
    writeModule("desk-watch", validManifest("desk-watch", "Desk Watch"));
    defaults_->set("customModule.desk-watch.enabled", true);
    writeFile(folder("broken") / "module.json", "{ not json");
    writeModule(".hidden", validManifest("hidden"));
    writeFile(kit() / "modules" / "loose.json", validManifest("loose"));
    fs::create_directories(home_.root() / "outside");
    writeModule("../../outside", validManifest("outside"));
    fs::create_directory_symlink(home_.root() / "outside", folder("linked"));

    registry_.rescan();

    std::vector<std::string> slugs;
    for (const auto& [slug, entry] : registry_.entries()) slugs.push_back(slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"broken", "desk-watch", "render-watch"}));
    // One scan announces one change, however many folders it found.
    EXPECT_EQ(changes_, 1);
    // Writing a status file through the link would have changed a folder outside the kit.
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
        EXPECT_EQ(status->errors.empty(), state != ModuleStatus::State::invalid) << slug;
    }
    // This module is loaded but not switched on, so being runnable does not depend on its own
    // switch.
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    EXPECT_FALSE(registry_.isRunnable("broken"));
}

// The registry keeps the last manifest that passed, next to the errors of the newest check. That
// is why the entry has both a manifest and errors, and why the module stays runnable.
TEST_F(RegistryScan, ABrokenEditKeepsTheLastWorkingVersion) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    ASSERT_TRUE(registry_.entries().at("render-watch").manifest);

    writeFile(folder("render-watch") / "module.json", "{ \"format\": 1,");
    registry_.rescan();
    const auto& entry = registry_.entries().at("render-watch");
    ASSERT_TRUE(entry.manifest);
    EXPECT_EQ(entry.manifest->id, "render-watch");
    EXPECT_TRUE(entry.check.hasErrors());
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::usingLastWorkingVersion);
    EXPECT_FALSE(statusFile("render-watch")->errors.empty());
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    // The broken edit counts as a change, although the manifest in use is still the old one.
    EXPECT_EQ(changes_, 2);
}

TEST_F(RegistryScan, AnUnchangedRescanWritesNothingAndAnnouncesNothing) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    const std::string first = readText(folder("render-watch") / ModuleStatus::fileName);
    // Nothing in the folder has changed, so the status keeps its old check time and observers are
    // not called.
    registry_.rescan();
    EXPECT_EQ(readText(folder("render-watch") / ModuleStatus::fileName), first);
    EXPECT_EQ(changes_, 1);

    // An unreadable status file is rewritten.
    writeFile(folder("render-watch") / ModuleStatus::fileName, "garbage");
    registry_.rescan();
    EXPECT_TRUE(statusFile("render-watch"));
}

TEST_F(RegistryScan, TheMasterSwitchOffDisablesEveryModule) {
    writeModule("render-watch", validManifest("render-watch"));
    defaults_->set("customModulesEnabled", false);
    registry_.rescan();
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::disabled);
    EXPECT_FALSE(registry_.isRunnable("render-watch"));

    defaults_->set("customModulesEnabled", "yes");  // not a Boolean: on
    EXPECT_TRUE(registry_.isEnabled());
}

// The numbers are padded to two digits, so sorting by name is sorting by number. The loop makes 41
// folders, m00 to m40, and the last of them gets neither an entry nor a status file.
TEST_F(RegistryScan, OnlyTheFirstFortyFoldersByNameAreModules) {
    for (int i = 0; i <= 40; ++i) {
        const std::string slug = "m" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        writeModule(slug, validManifest(slug));
    }
    registry_.rescan();
    EXPECT_EQ(registry_.entries().size(), 40u);
    EXPECT_TRUE(registry_.entries().count("m39"));
    EXPECT_FALSE(registry_.entries().count("m40"));
    EXPECT_FALSE(fs::exists(folder("m40") / ModuleStatus::fileName));
}

// There are 41 folders, so exactly one is dropped. In canonical form the order is a00 to a37, f,
// the accented letter, then the accented letter followed by "a", which is the 41st. Sorted by
// bytes, the decomposed name would come before "f" and the composed one would be cut instead. The
// literal is in two parts because "a" is a hexadecimal digit and would otherwise be read as part
// of the escape.
TEST_F(RegistryScan, TheFortyFolderCutSortsNamesByTheirCanonicalForm) {
    // By bytes the decomposed "e" + acute + "a" sorts before "f"; by code
    // point of its canonical form it is the precomposed letter and sorts after.
    const std::string composed = "\xC3\xA9", decomposedWithA = "e\xCC\x81" "a";
    for (int i = 0; i < 38; ++i) {
        const std::string slug = "a" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        writeModule(slug, validManifest(slug));
    }
    // None of these folder names matches the id in its manifest, and each still counts as a
    // candidate for the forty places.
    for (const std::string& slug : {std::string("f"), composed, decomposedWithA}) writeModule(slug, validManifest("render-watch"));
    registry_.rescan();
    EXPECT_EQ(registry_.entries().size(), 40u);
    EXPECT_TRUE(registry_.entries().count("f"));
    EXPECT_TRUE(registry_.entries().count(composed));
    EXPECT_FALSE(registry_.entries().count(decomposedWithA));
}

}  // namespace

namespace {

// Adds the clock on which delayed status writes and the watcher's pause run.
class RegistryReports : public RegistryScan {
protected:
    Dispatch::TestLoop loop_;
};

TEST_F(RegistryReports, RecentLinesKeepTheLastTwentyAndAreWrittenOnceASecondLater) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    // Of 25 lines the oldest five are dropped, which leaves 6 to 25.
    for (int i = 1; i <= 25; ++i) registry_.addRecent("render-watch", "line " + std::to_string(i));
    // A slug without an entry is ignored, and no entry is made for it.
    registry_.addRecent("gone", "ignored");

    const auto& recent = registry_.entries().at("render-watch").recent;
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_TRUE(recent.front().ends_with(" line 6")) << recent.front();
    EXPECT_TRUE(recent.back().ends_with(" line 25")) << recent.back();
    EXPECT_EQ(recent.back().find(' '), 5u);  // "HH:mm line 25"

    // The two steps stand on either side of the one-second delay: at 0.9 s the file still has no
    // lines, at 1.1 s it has them.
    loop_.advance(0.9);
    EXPECT_TRUE(statusFile("render-watch")->recent.empty());
    loop_.advance(0.2);
    EXPECT_EQ(statusFile("render-watch")->recent, recent);
    EXPECT_EQ(changes_, 1);  // activity is not a change
}

// A stop belongs to the content that was checked. A rescan of the same content keeps it, and it
// ends when the check comes out different, as with the new name at the end.
TEST_F(RegistryReports, AStopHoldsUntilTheFolderCheckChanges) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    registry_.markStopped("render-watch", "it kept the Mac awake too often");
    EXPECT_EQ(changes_, 2);
    EXPECT_FALSE(registry_.isRunnable("render-watch"));
    EXPECT_TRUE(registry_.entries().at("render-watch").recent.back().ends_with(" stopped: it kept the Mac awake too often"));
    // The file still says what it did before the stop, so this scan must carry the stop over
    // instead of loading the module afresh.
    registry_.rescan();
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::stopped);

    // White space alone leaves the check equal; a real edit clears the stop.
    writeFile(folder("render-watch") / "module.json", validManifest("render-watch") + "\n\n");
    registry_.rescan();
    EXPECT_FALSE(registry_.isRunnable("render-watch"));
    writeFile(folder("render-watch") / "module.json", validManifest("render-watch", "Render Guard"));
    registry_.rescan();
    EXPECT_TRUE(registry_.isRunnable("render-watch"));
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
}

TEST_F(RegistryReports, TurningTheSwitchRewritesTheStatusFilesAtOnce) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    // No time is advanced after the switch, so the status file must be written within the call.
    // The scan, the switch off and the switch on add up to the three changes.
    registry_.setEnabled(false);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::disabled);
    registry_.setEnabled(true);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
    EXPECT_EQ(changes_, 3);
}

}  // namespace

namespace {

// The registry writes status files into the folders it watches. Without this filter its own write
// would look like an edit and start another scan. The file's temporary name and everything below
// .preview are covered too, while the module folder itself is not.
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

// The kernel's event queue holds a bounded number of events: while the
// watcher's thread is held, a flood overflows it and a module folder made
// then is announced by nothing but the overflow. The watcher must watch it
// anyway, so an edit inside it later is seen.
TEST(FolderWatcherOverflow, AfterTheQueueOverflowsAFolderMadeMeanwhileIsWatched) {
    // The limit stays 0 if it cannot be read, and the test is then skipped, as it is when flooding
    // the queue would take more than 200000 events.
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "event queue limit " << limit << " is too large to flood";
    TempHome home;
    Dispatch::TestLoop loop;
    const fs::path top = home.root() / "modules";
    fs::create_directories(top);
    // Both files exist before the watcher starts, so the flood below consists of changes to files
    // it already knows.
    for (const char* name : {"a", "b"}) std::ofstream(top / name) << name;

    std::mutex mutex;
    std::condition_variable released;
    // hold is shared with the watcher's thread and needs the mutex. changes is counted by the
    // callback that runs from the loop, on the test's own thread, and needs none.
    bool hold = true;
    int changes = 0;
    auto watcher = FolderWatcher::start(
        top, [&] { ++changes; },
        [&] {
            std::unique_lock lock(mutex);
            // The condition is tested under the lock, so a release that comes before the wait is
            // not lost, and later passes go straight through.
            released.wait(lock, [&] { return !hold; });
        });
    ASSERT_TRUE(watcher);
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        released.notify_all();
    };
    // Released on every way out, before the watcher joins its thread.
    std::unique_ptr<void, std::function<void(void*)>> releaseOnExit(&hold, [&](void*) { release(); });
    // Each round first gives the watcher's thread up to 0.1 s to hand over an event, then moves
    // the clock past changeDelay so that the delayed callback runs. It ends as soon as the count
    // passes after, or gives up after 100 rounds.
    auto changeSeen = [&](int after) {
        for (int i = 0; i < 100 && changes <= after; ++i) {
            loop.runUntil([&] { return changes > after; }, 0.1);
            loop.advance(FolderWatcher::changeDelay + 0.1);
        }
        return changes > after;
    };

    // Alternate two files so the kernel cannot merge the events into one.
    for (long i = 0; i <= limit; ++i) {
        const fs::path file = top / (i % 2 ? "a" : "b");
        // Null times set the file's times to now, which is a change of attributes and raises an
        // event without touching the content.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
    }
    // The queue is full by now, so the event for this folder is dropped, and the watcher has to
    // find the folder by looking again after the overflow.
    fs::create_directories(top / "late-module");
    release();
    ASSERT_TRUE(changeSeen(0)) << "the overflow is a change";

    const int before = changes;
    // This event can arrive only if the new folder itself is being watched, since the file lies
    // one level below the top.
    std::ofstream(top / "late-module" / "module.json") << "{}";
    EXPECT_TRUE(changeSeen(before)) << "an edit in the folder made during the overflow";
}

TEST_F(RegistryReports, AModulesFolderMadeAgainIsWatchedAgain) {
    registry_.start("/Applications/Quillmoor.app");
    writeModule("render-watch", validManifest("render-watch"));
    // Each round lets the watcher's thread run for 0.1 s and then advances 0.6 s, past the half
    // second that a scan waits. The 40 rounds bound the wait if the state never comes.
    auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) {
            loop_.runUntil([] { return false; }, 0.1);
            loop_.advance(0.6);
        }
        return done();
    };
    ASSERT_TRUE(settle([&] { return registry_.entries().count("render-watch") > 0; }));
    // Removing the folder takes the kernel's watch on it away too. The registry must drop its
    // entries and later notice the new folder of the same name.
    fs::remove_all(registry_.modulesDirectory());
    ASSERT_TRUE(settle([&] { return registry_.entries().empty(); }));
    writeModule("desk-watch", validManifest("desk-watch"));
    EXPECT_TRUE(settle([&] { return registry_.entries().count("desk-watch") > 0; }));
}

TEST_F(RegistryReports, AnEditIsScannedHalfASecondAfterTheLastChange) {
    registry_.start("/Applications/Quillmoor.app");
    // Start may announce changes of its own, so the counts below are taken from here.
    const int afterStart = changes_;
    writeModule("render-watch", validManifest("render-watch"));
    // The watcher's thread hands the event to the main queue.
    loop_.runUntil([] { return false; }, 0.2);
    // First 0.4 s and then 0.2 s, so the scan has to fall between 0.4 and 0.6 s after the edit.
    loop_.advance(0.4);
    EXPECT_FALSE(registry_.entries().count("render-watch"));
    loop_.advance(0.2);
    ASSERT_TRUE(registry_.entries().count("render-watch"));
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::loaded);
    EXPECT_EQ(changes_, afterStart + 1);

    // Its own status file and the tool's previews start no scan; a broken
    // module.json does.
    writeFile(folder("render-watch") / ".preview" / "icon.png", "png");
    loop_.runUntil([] { return false; }, 0.2);
    // A full second is twice the usual wait, so a scan started by the preview would have run by
    // now.
    loop_.advance(1.0);
    EXPECT_EQ(changes_, afterStart + 1);
    writeFile(folder("render-watch") / "module.json", "{");
    loop_.runUntil([] { return false; }, 0.2);
    loop_.advance(0.6);
    EXPECT_EQ(statusFile("render-watch")->state, ModuleStatus::State::usingLastWorkingVersion);
}

}  // namespace

namespace {

class RegistryCatalog : public RegistryScan {
protected:
    // Hands out a copy, so a card can still be used after the registry has changed or removed its
    // entry.
    std::optional<QuillModule> card(const std::string& id) const {
        for (const auto& module : registry_.catalogModules())
            if (module.id == id) return module;
        return std::nullopt;
    }
};

TEST_F(RegistryCatalog, ModulesAreCardsByNameWithMakeYourOwnLast) {
    // Before the first scan there are no entries, and the maker card is the plain one. It becomes
    // the plus card once there are modules to stand beside.
    EXPECT_EQ(registry_.catalogModules().size(), 1u);  // no folders: only Make Your Own
    EXPECT_EQ(registry_.catalogModules().front().role, QuillModule::Role::maker);
    EXPECT_FALSE(registry_.catalogModules().front().isPlus);

    // The folder names and the display names sort in opposite ways, so the order below shows that
    // the display name decides. The broken folder has no name to show and is sorted by its folder
    // name.
    writeModule("zeta", validManifest("zeta", "alpha Watch"));
    writeModule("alpha", validManifest("alpha", "Beta Watch"));
    writeFile(folder("broken") / "module.json", "{");
    registry_.rescan();

    const auto modules = registry_.catalogModules();
    std::vector<std::string> ids;
    for (const auto& module : modules) ids.push_back(module.id);
    // Case does not decide the order: "alpha Watch" before "Beta Watch" before "broken".
    ASSERT_EQ(ids.size(), 4u);
    // The last id is left out, since the maker card is recognised by its role.
    EXPECT_EQ((std::vector<std::string>(ids.begin(), ids.end() - 1)),
              (std::vector<std::string>{"custom.zeta", "custom.alpha", "custom.broken"}));
    EXPECT_EQ(modules.back().role, QuillModule::Role::maker);
    EXPECT_TRUE(modules.back().isPlus);

    const auto zeta = *card("custom.zeta");
    EXPECT_EQ(zeta.group, ModuleGroup::ID::custom);
    EXPECT_EQ(zeta.role, QuillModule::Role::custom);
    EXPECT_EQ(zeta.name, "alpha Watch");
    EXPECT_EQ(zeta.taglineSource, "Keeps a closed Mac working while renders run.");
    EXPECT_EQ(zeta.summarySource, "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed.");
    EXPECT_EQ(zeta.keywords, (std::vector<std::string>{"custom", "my module"}));
    // The keys are built from the folder's slug, not from the display name, so a renamed module
    // keeps its settings.
    EXPECT_EQ(zeta.enabledKey, "customModule.zeta.enabled");
    EXPECT_EQ(zeta.icon.rows(), registry_.entries().at("zeta").icon->rows);
    ASSERT_EQ(zeta.values.size(), 1u);
    EXPECT_EQ(zeta.values[0].key, "customModule.zeta.value.apps");
    EXPECT_TRUE(zeta.sentence);
    // The module has not been switched on. This flag says that it could be.
    EXPECT_TRUE(zeta.canTurnOn);
    EXPECT_FALSE(zeta.problem);

    const auto broken = *card("custom.broken");
    // With no manifest to read, the card falls back on the folder name, a fixed tagline and the
    // maker's icon. It has no sentence and no values, and it cannot be turned on.
    EXPECT_EQ(broken.name, "broken");
    EXPECT_EQ(broken.taglineSource, "This module needs a fix before it can load.");
    EXPECT_EQ(broken.summarySource, "");
    EXPECT_EQ(broken.icon.rows(), makerIcon().rows());
    EXPECT_FALSE(broken.sentence);
    EXPECT_TRUE(broken.values.empty());
    EXPECT_FALSE(broken.canTurnOn);
    ASSERT_TRUE(broken.problem);
    EXPECT_TRUE(broken.problem->starts_with("Needs a fix: ")) << *broken.problem;

    // The entries are still there, but with the switch off none of them becomes a card, and the
    // maker card is the plain one again.
    registry_.setEnabled(false);
    ASSERT_EQ(registry_.catalogModules().size(), 1u);
    EXPECT_FALSE(registry_.catalogModules().front().isPlus);
}

TEST_F(RegistryCatalog, ProblemLinesNameTheFirstErrorOrTheStop) {
    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    // The name is too short: a finding with a file and a path.
    writeModule("render-watch", validManifest("render-watch", "RW"));
    registry_.rescan();
    const auto& entry = registry_.entries().at("render-watch");
    // A copy of the first error, from which the expected line is put together: file, path and
    // message, after the note that the last working version is in use.
    const auto first = entry.check.errors().front();
    ASSERT_TRUE(first.path);
    EXPECT_EQ(*registry_.problemText(entry),
              "Using the last working version. Needs a fix: " + first.file + " " + *first.path + " " + first.message);

    // The errors have not gone away, but a stop takes precedence and replaces the whole line.
    registry_.markStopped("render-watch", "it kept waking up");
    EXPECT_EQ(*registry_.problemText(registry_.entries().at("render-watch")), "Stopped: it kept waking up.");
}

TEST_F(RegistryCatalog, FolderURLOnlyForUserModules) {
    QuillModule custom;
    custom.id = "custom.render-watch";
    custom.role = QuillModule::Role::custom;
    // Joining an empty name adds a closing slash, so the expected path is that of a folder.
    EXPECT_EQ(registry_.folderURL(custom), folder("render-watch") / "");
    // The role must be custom, and what follows "custom." must be a single folder name. The last
    // three rows leave "..", a path with slashes and nothing at all, and following the first two
    // would lead out of the modules folder.
    const std::pair<const char*, QuillModule::Role> refused[] = {
        {"keepAwake", QuillModule::Role::module},
        {"custom.render-watch", QuillModule::Role::module},
        {"custom...", QuillModule::Role::custom},
        {"custom.a/../../x", QuillModule::Role::custom},
        {"custom.", QuillModule::Role::custom},
    };
    for (const auto& [id, role] : refused) {
        QuillModule module;
        module.id = id;
        module.role = role;
        EXPECT_FALSE(registry_.folderURL(module)) << id;
    }
}

TEST_F(RegistryCatalog, RemovalForgetsTheSettingsAndTrashesTheFolder) {
    writeModule("render-watch", validManifest("render-watch"));
    // Its name begins with the whole of the other slug, so clearing keys by
    // "customModule.render-watch" without the dot after it would wipe this module's settings too.
    writeModule("render-watchful", validManifest("render-watchful"));
    defaults_->set("customModule.render-watch.enabled", true);
    defaults_->set("customModule.render-watch.value.apps", Preferences::Array{"com.example.Render"});
    defaults_->set("customModule.render-watchful.enabled", true);
    registry_.rescan();
    const int before = changes_;

    const auto module = *card("custom.render-watch");
    registry_.moveToTrash(module);
    EXPECT_EQ(changes_, before + 1);
    EXPECT_FALSE(registry_.entries().count("render-watch"));
    EXPECT_FALSE(defaults_->objectForKey("customModule.render-watch.enabled"));
    EXPECT_FALSE(defaults_->objectForKey("customModule.render-watch.value.apps"));
    EXPECT_TRUE(defaults_->boolForKey("customModule.render-watchful.enabled"));  // another module's prefix
    EXPECT_FALSE(fs::exists(folder("render-watch")));
    const fs::path trash = home_.root() / "home/.local/share/Trash";
    // The folder and its record are two files in different places, and a Trash item needs both:
    // the record holds the original path and the deletion date.
    EXPECT_TRUE(fs::is_regular_file(trash / "files/render-watch/module.json"));
    const std::string info = readText(trash / "info/render-watch.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + folder("render-watch").string() + "\nDeletionDate=")) << info;

    // A built-in module is left alone.
    QuillModule builtIn;
    // The id is the name of a folder that exists, but the role is not custom, so nothing is moved.
    builtIn.id = "render-watchful";
    registry_.moveToTrash(builtIn);
    EXPECT_TRUE(fs::exists(folder("render-watchful")));

    // The same name again is numbered; a failed move still forgets the settings.
    writeModule("render-watch", validManifest("render-watch"));
    // The card comes from the entries, so the folder that was written again has to be scanned
    // before it can be removed a second time.
    registry_.rescan();
    registry_.moveToTrash(*card("custom.render-watch"));
    EXPECT_TRUE(fs::is_directory(trash / "files/render-watch.2"));
    EXPECT_TRUE(fs::is_regular_file(trash / "info/render-watch.2.trashinfo"));

    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    defaults_->set("customModule.render-watch.enabled", true);
    fs::remove_all(trash);
    // A plain file stands where the Trash folder would have to be made, so the move fails and the
    // module's folder stays where it is.
    writeFile(trash, "not a folder");  // the Trash cannot be made
    registry_.moveToTrash(*card("custom.render-watch"));
    EXPECT_FALSE(defaults_->objectForKey("customModule.render-watch.enabled"));
    EXPECT_TRUE(fs::is_regular_file(folder("render-watch") / "module.json"));
    // Since the folder was not moved, the next scan lists the module again, now without its old
    // settings.
    registry_.rescan();
    EXPECT_TRUE(registry_.entries().count("render-watch"));
}

TEST(Trash, AnItemMovesWithItsRecordAndALinkIsNotFollowed) {
    TempHome home;
    const fs::path outside = home.root() / "outside";
    writeFile(outside / "keep.txt", "keep");
    const fs::path link = home.root() / "a link";
    fs::create_directory_symlink(outside, link);
    // The link itself goes to the Trash. Following it would have moved or emptied the folder
    // outside.
    const auto moved = Workspace::recycle(link);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(fs::is_symlink(*moved));
    EXPECT_TRUE(fs::is_regular_file(outside / "keep.txt"));
    // Blanks are escaped in the record.
    const std::string info = readText(Workspace::trashDirectory() / "info/a link.trashinfo");
    EXPECT_NE(info.find("Path=" + home.root().string() + "/a%20link\n"), std::string::npos) << info;

    std::string why;
    // A failed move returns nothing, fills in the reason and leaves no record behind, which would
    // otherwise describe an item that is not in the Trash.
    EXPECT_FALSE(Workspace::recycle(home.root() / "missing", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(Workspace::trashDirectory() / "info/missing.trashinfo"));
}

}  // namespace

namespace {

// Whatever a module folder holds, the scan neither follows it out of the
// kit nor hangs on it, and its status file says what the checker found.
TEST_F(RegistryScan, BadFolderContentsAreReportedNeverFollowed) {
    const fs::path outside = home_.root() / "outside";
    writeFile(outside / "module.json", validManifest("linked-manifest"));
    writeFile(outside / "icon.txt", Canvas::good().text());
    std::string badUtf8 = validManifest("bad-utf8");
    // Twelve is the length of "Render Watch". The two bytes put inside the name can appear nowhere
    // in UTF-8, so the JSON is well formed except for its encoding.
    badUtf8.replace(badUtf8.find("Render Watch"), 12, "Render \xff\xfe Watch");
    std::string binaryIcon = Canvas::good().text();
    binaryIcon[40] = '\0';
    binaryIcon[41] = '\xff';

    struct Case {
        std::string slug;
        // Fills a folder that already exists. An assertion that fails in here leaves this function
        // alone, and the test goes on to the next folder.
        std::function<void(const fs::path&)> make;
        std::string error;  // a part of the first error
    };
    const std::vector<Case> cases = {
        {"linked-manifest",
         [&](const fs::path& f) {
             // The link leads to a manifest with the matching id and the icon is good, so the link
             // is the one thing left to object to.
             fs::create_symlink(outside / "module.json", f / "module.json");
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "module.json: is not a regular file."},
        {"linked-icon",
         [&](const fs::path& f) {
             writeFile(f / "module.json", validManifest("linked-icon"));
             fs::create_symlink(outside / "icon.txt", f / "icon.txt");
         },
         "icon.txt: is not a regular file."},
        {"fifo-manifest",
         [&](const fs::path& f) {
             // Opening a pipe for reading waits until something writes to it. The kind of file
             // must be known before it is opened, or the scan would hang here.
             ASSERT_EQ(::mkfifo((f / "module.json").c_str(), 0644), 0);
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "module.json: is not a regular file."},
        {"folder-manifest",
         [&](const fs::path& f) {
             fs::create_directories(f / "module.json");
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "module.json: is not a regular file."},
        {"huge-manifest",
         [&](const fs::path& f) {
             // Trailing blanks are valid in JSON, so the size alone is wrong: the 70000 blanks by
             // themselves exceed 65536.
             writeFile(f / "module.json", validManifest("huge-manifest") + std::string(70000, ' '));
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "bytes; the limit is 65536."},
        {"deep-manifest",
         [&](const fs::path& f) {
             // At 60000 bytes this is under the size limit and reaches the parser, which must
             // refuse the deep nesting without running out of stack.
             writeFile(f / "module.json", std::string(60000, '['));
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "module.json"},
        {"binary-icon",
         [&](const fs::path& f) {
             writeFile(f / "module.json", validManifest("binary-icon"));
             writeFile(f / "icon.txt", binaryIcon);
         },
         "icon.txt: is missing or not UTF-8 text."},
        {"bad-utf8",
         [&](const fs::path& f) {
             writeFile(f / "module.json", badUtf8);
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "module.json"},
        {"Not_An_Id",
         [&](const fs::path& f) {
             // Folder and manifest agree on the name, so the error is about the form of the id and
             // not about a mismatch.
             writeFile(f / "module.json", validManifest("Not_An_Id"));
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "id"},
        {"named-\xff",
         [&](const fs::path& f) {
             // The folder's own name is not UTF-8, so no id could match it, yet it still gets an
             // entry and a status file.
             writeFile(f / "module.json", validManifest("named"));
             writeFile(f / "icon.txt", Canvas::good().text());
         },
         "id"},
    };
    for (const auto& c : cases) {
        fs::create_directories(folder(c.slug));
        c.make(folder(c.slug));
    }
    fs::create_directory_symlink(outside, folder("linked-folder"));

    registry_.rescan();
    std::map<std::string, std::string> written;
    // Kept to compare with the files after the second scan. Check times count up in this fixture,
    // so equal text shows that nothing was written again.
    for (const auto& c : cases) written[c.slug] = readText(folder(c.slug) / ModuleStatus::fileName);
    registry_.rescan();  // a second scan: still no hang, nothing rewritten
    for (const auto& c : cases)
        EXPECT_EQ(readText(folder(c.slug) / ModuleStatus::fileName), written[c.slug]) << c.slug;

    EXPECT_FALSE(registry_.entries().count("linked-folder"));
    EXPECT_FALSE(fs::exists(outside / ModuleStatus::fileName));
    // The file behind the links still has its first content, and the line above shows that no
    // status file was put beside it.
    EXPECT_EQ(readText(outside / "module.json"), validManifest("linked-manifest"));
    for (const auto& c : cases) {
        ASSERT_TRUE(registry_.entries().count(c.slug)) << c.slug;
        const auto status = statusFile(c.slug);
        ASSERT_TRUE(status) << c.slug;
        EXPECT_EQ(status->state, ModuleStatus::State::invalid) << c.slug;
        ASSERT_FALSE(status->errors.empty()) << c.slug;
        // A part of the message is compared, and the whole status line is printed if it does not
        // match, since some rows name just the file or the field.
        EXPECT_NE(status->errors.front().find(c.error), std::string::npos) << c.slug << ": " << status->errors.front();
        EXPECT_FALSE(registry_.isRunnable(c.slug)) << c.slug;
    }
    // Their cards name the problem and cannot be turned on.
    for (const auto& module : registry_.catalogModules()) {
        // The maker card is in the list too and has no folder to report on.
        if (module.role != QuillModule::Role::custom) continue;
        EXPECT_FALSE(module.canTurnOn) << module.id;
        EXPECT_TRUE(module.problem) << module.id;
    }
}

}  // namespace

namespace {

TEST_F(RegistryCatalog, TheWholeCatalogEndsWithTheCustomGroup) {
    auto plain = registry_.catalogWithCustomGroup();
    ASSERT_GT(plain.modules.size(), 1u);
    EXPECT_EQ(plain.modules.back().role, QuillModule::Role::maker);
    // Counts the entries with the plain module role in the shared catalog. The custom group then
    // adds exactly one card, the maker's, while there are no user modules.
    const auto builtIns = std::count_if(ModuleCatalog::shared().modules.begin(), ModuleCatalog::shared().modules.end(),
                                        [](const QuillModule& m) { return m.role == QuillModule::Role::module; });
    EXPECT_EQ(plain.modules.size(), static_cast<size_t>(builtIns) + 1);

    writeModule("render-watch", validManifest("render-watch"));
    registry_.rescan();
    auto mine = registry_.catalogWithCustomGroup();
    ASSERT_EQ(mine.modules.size(), plain.modules.size() + 1);
    // A user module goes in just before the maker card, which stays last.
    EXPECT_EQ(mine.modules[mine.modules.size() - 2].id, "custom.render-watch");
    EXPECT_TRUE(mine.modules.back().isPlus);
    // The plus card takes the place of the plain maker card and is not added beside it.
    EXPECT_EQ(std::count_if(mine.modules.begin(), mine.modules.end(),
                            [](const QuillModule& m) { return m.role == QuillModule::Role::maker; }),
              1);
}

}  // namespace
