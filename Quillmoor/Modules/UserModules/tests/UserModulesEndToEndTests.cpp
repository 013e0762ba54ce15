// A user module with the real program on a temporary simulated Mac: made
// with the kit's tool, edited as the kit's walkthrough says, reported in its
// status file within a second, and keeping the closed Mac awake while the
// app it names runs.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"
#include "Platform/Workspace/RunningApplications.h"
#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/tests/IconFixtures.h"

namespace fs = std::filesystem;

namespace {

// The rules refer to "apps" and "limit" by the names declared under "values". The tagline is
// searched for word for word by the test below, so the two must change together.
const char* renderWatch = R"({
  "format": 1,
  "id": "render-watch",
  "name": "Render Watch",
  "tagline": "Keeps a closed Mac working while renders run.",
  "keywords": ["render", "export"],
  "description": {
    "text": "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed, and lets it sleep after {limit}.",
    "values": {
      "apps": { "kind": "apps", "default": ["com.example.render"] },
      "limit": { "kind": "duration", "default": 120 }
    }
  },
  "rules": [
    { "keepAwakeWhile": { "appRunning": "apps" } },
    { "on": "closedFor", "after": "limit", "do": [{ "endSession": "Render time limit reached" }] }
  ]
}
)";

class UserModulesEndToEnd : public RealAppTest {
protected:
    fs::path kit() const { return root_ / "data" / "Quillmoor" / "Modules"; }
    fs::path folder() const { return kit() / "modules" / "render-watch"; }
    // Runs the copy of the tool that lies in the kit and returns its exit code and output. The
    // path is quoted in case it holds spaces; args is not, so it splits into separate words.
    std::pair<int, std::string> tool(const std::string& args) const {
        return runCommand("'" + (kit() / "sdk/bin/quillmoor-module").string() + "' " + args);
    }
    // Reads the file afresh on every call, so it can be polled. A file that is not there yet gives
    // empty text, and the caller sees no status.
    std::optional<ModuleStatus> status() const {
        std::ifstream in(folder() / ModuleStatus::fileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return ModuleStatus::decode(s.str());
    }
    bool statusIs(ModuleStatus::State state) const {
        auto s = status();
        return s && s->state == state;
    }
    // Replaced in one step, as an editor saves.
    static void save(const fs::path& path, const std::string& text) {
        // The temporary file, ".module.json.saving" for the manifest, sits in the same folder
        // because a rename replaces in one step only within one file system. The stream is a
        // temporary that closes at the end of its statement, so the text is complete before the
        // rename.
        const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".saving");
        std::ofstream(temp, std::ios::binary) << text;
        fs::rename(temp, path);
    }
};

TEST_F(UserModulesEndToEnd, AnEditedModuleLoadsWithinASecondAndKeepsTheClosedMacAwake) {
    ASSERT_EQ(Workspace::install({"com.example.render", "Render", "/Applications/Render.app"}), Sim::Control::Result::done);
    const pid_t app = launch();
    // The running program puts the kit in place, so the tool cannot be called before this.
    ASSERT_TRUE(eventually([&] { return fs::exists(kit() / "sdk/bin/quillmoor-module"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();

    auto [made, madeText] = tool("new render-watch");
    ASSERT_EQ(made, 0) << madeText;
    // The tool made the folder, and the program has to notice it and write the status file.
    ASSERT_TRUE(eventually([&] { return status().has_value(); }, std::chrono::seconds(3)));

    // An invalid edit: the tagline is too long. The status file carries the
    // same errors the tool's check prints.
    std::string invalid = renderWatch;
    // 45 is the exact length of the sentence being replaced, and 95 letters take its place.
    invalid.replace(invalid.find("Keeps a closed Mac working while renders run."), 45, std::string(95, 'a'));
    save(folder() / "module.json", invalid);
    save(folder() / "icon.txt", Canvas::good().text());
    // The manifest and the icon are saved one after the other, so the state alone could be invalid
    // for a passing reason. Waiting for the tagline in the first error pins it to this edit.
    ASSERT_TRUE(eventually([&] { return statusIs(ModuleStatus::State::invalid) && !status()->errors.empty() &&
                                        status()->errors.front().find("tagline") != std::string::npos; },
                           std::chrono::seconds(3)))
        << logText();
    auto [checked, checkText] = tool("check render-watch --json");
    EXPECT_EQ(checked, 1) << checkText;
    // Parsing without exceptions: text that is not JSON gives a discarded value, and the next line
    // fails with the tool's output shown.
    const auto record = nlohmann::json::parse(checkText, nullptr, false);
    ASSERT_TRUE(record.is_object()) << checkText;
    // Compared as lists, so the wording and the order must both match.
    EXPECT_EQ(record["errors"].get<std::vector<std::string>>(), status()->errors);

    // The fixed module is "loaded" within a second of the save.
    const auto saved = std::chrono::steady_clock::now();
    save(folder() / "module.json", renderWatch);
    // The wait allows more than the limit checked next, so a load that is merely slow is reported
    // by its time and the test carries on.
    ASSERT_TRUE(eventually([&] { return statusIs(ModuleStatus::State::loaded); }, std::chrono::seconds(3))) << logText();
    EXPECT_LE(std::chrono::steady_clock::now() - saved, paced(std::chrono::milliseconds(1000)));
    auto [shown, statusText] = tool("status render-watch");
    EXPECT_EQ(shown, 0) << statusText;
    EXPECT_NE(statusText.find("\"state\": \"loaded\""), std::string::npos) << statusText;

    // Turned on, it keeps the Mac awake while Render runs, through a closed lid.
    Preferences::Defaults::standard()->set("customModule.render-watch.enabled", true);
    ASSERT_TRUE(eventually([&] { return statusIs(ModuleStatus::State::on); }, std::chrono::seconds(3))) << logText();
    // Being on is not enough: Render is not running yet, so nothing may keep the Mac awake.
    EXPECT_FALSE(flagSet());
    const auto open = Tools::executable(Tools::openPath);
    ASSERT_TRUE(open);
    const auto [opened, openText] = runCommand(open->string() + " -a Render");
    ASSERT_EQ(opened, 0) << openText;
    // The hold must be in force before the lid closes, or the close could put the simulated Mac to
    // sleep.
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return logged("lid state notification: open -> closed"); })) << logText();
    // The Mac is awake to begin with, so polling for "awake" would pass at once. The pause gives a
    // wrong sleep time to show.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    auto snapshot = Sim::snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->phase, Sim::PowerPhase::awake) << logText();
    // Only the end of the entry is compared, which leaves room for whatever precedes the message.
    // It uses the module's display name, not its id.
    EXPECT_TRUE(eventually([&] { return status() && !status()->recent.empty() &&
                                        status()->recent.front().ends_with("keep awake: Render Watch's condition started"); }))
        << logText();

    // SIGTERM must lead to an ordinary exit with code 0. The signal number is printed in case the
    // program was killed instead.
    ASSERT_EQ(kill(app, SIGTERM), 0);
    int signal = 0;
    EXPECT_EQ(waitExit(app, signal), 0) << "signal " << signal << "\n" << logText();
}

}  // namespace
