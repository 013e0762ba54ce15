// Clicks that must reach what lies under them, on a real X server: the
// sidebar's titles, the band under the title bar, a disabled switch.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/RunningApplications.h"

namespace {

class Clicks : public XServerTest {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        Preferences::Defaults::standard()->set("modulesIntroSeen", true);
    }
    std::optional<ProbeState::Control> control(const std::function<bool(const ProbeState::Control&)>& which, bool enabled = true) {
        std::optional<ProbeState::Control> found;
        eventually([&] {
            const ProbeState s = probe();
            if (!s.idle) return false;
            for (const auto& c : enabled ? s.controls : s.disabledControls)
                if (which(c)) found = c;
            return found.has_value();
        });
        return found;
    }
    void TearDown() override {
        if (agent_ > 0) {
            kill(agent_, SIGKILL);
            waitpid(agent_, nullptr, 0);
        }
        XServerTest::TearDown();
    }
    pid_t agent_ = 0;
};

TEST_F(Clicks, APanesTitleInTheSidebarSelectsThePane) {
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    for (const std::string pane : {"General", "About", "Modules"}) {
        const auto row = control([&](const auto& c) { return c.name.find("RowView") != std::string::npos && c.label == pane; });
        ASSERT_TRUE(row) << probeText();
        // On the title's text, past the glyph (24 + 16 + 12 points from the row's left).
        click(row->rect.left() + 60, row->rect.center().y());
        EXPECT_TRUE(eventually([&] { return settingsTitle() == pane; })) << pane << " was not selected\n" << probeText();
    }
}

// The fade under the title bar lets clicks through below the title bar
// while it is hidden: the tops of the search field and of "All Modules".
TEST_F(Clicks, TheBandUnderTheTitleBarReachesThePane) {
    Preferences::Defaults::standard()->set("moduleWalkthroughSeen.lowPowerWhileClosed", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    const QRect search = target("modules-search");
    const QRect window = probe().window("QuillmoorSettingsWindow")->frame;
    ASSERT_FALSE(search.isEmpty());
    // The fade spans 54 points from the window's top; the title bar the first 28.
    ASSERT_LT(search.top() + 2, window.top() + 54) << "the search field no longer lies under the fade";
    const auto field = control([](const auto& c) { return c.role == "textField"; });
    ASSERT_TRUE(field) << probeText();
    const int before = probe().actedCount(field->actingID());
    click(search.center().x(), std::max(search.top() + 2, window.top() + 30));
    EXPECT_TRUE(eventually([&] { return probe().actedCount(field->actingID()) > before; }, std::chrono::seconds(4)))
        << "the top of the search field took no click";

    ASSERT_EQ(xdotool("type --delay 30 'low power while closed'"), 0);
    ASSERT_NO_FATAL_FAILURE(clickTarget("module-card-lowPowerWhileClosed", firstCard("module-card-lowPowerWhileClosed")));
    const QRect back = target("modules-back");
    ASSERT_FALSE(back.isEmpty());
    click(back.center().x(), back.top() + 2);
    EXPECT_TRUE(eventually([&] { return views().count("module-page-switch") == 0 && views().count("modules-search"); }))
        << "the top of \u201CAll Modules\u201D took no click\n"
        << probeText();
}

// The coach tip's shadow margin is not the tip: a click there, press and
// release, reaches the token under it, which starts editing.
TEST_F(Clicks, AClickInTheCoachTipsShadowReachesTheTokenBelow) {
    Preferences::Defaults::standard()->set("moduleWalkthroughSeen.sleepUntilReset", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_NO_FATAL_FAILURE(openModuleFromSearch("sleepUntilReset", "sleep until reset"));
    const auto coach = control([](const auto& c) { return c.name == "InlineCoachView"; });
    ASSERT_TRUE(coach) << "no coach tip\n" << probeText();
    const auto token = control([&](const auto& c) { return c.role == "slider" && c.rect.intersects(coach->rect); });
    ASSERT_TRUE(token) << "no token under the tip's margin\n" << probeText();
    // The tip's top 14 points are its shadow margin.
    const QRect overlap = token->rect.intersected(QRect(coach->rect.left(), coach->rect.top(), coach->rect.width(), 14));
    ASSERT_FALSE(overlap.isEmpty()) << probeText();
    const int before = probe().actedCount(token->actingID());
    click(overlap.center().x(), overlap.center().y());
    EXPECT_TRUE(eventually([&] { return probe().actedCount(token->actingID()) > before; }, std::chrono::seconds(4)))
        << "the click in the tip's margin was lost\n" << probeText();
}

// With Home Server on, the General pane's login switch is disabled: it
// shows no hand and tells accessibility so.
TEST_F(Clicks, TheDisabledLoginSwitchShowsNoHandAndReportsItselfDisabled) {
    Preferences::Defaults::standard()->set("homeServerEnabled", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    const auto general = control([](const auto& c) { return c.name.find("RowView") != std::string::npos && c.label == "General"; });
    ASSERT_TRUE(general);
    click(general->rect.center().x(), general->rect.center().y());
    ASSERT_TRUE(eventually([&] { return settingsTitle() == "General"; }));
    // The pane's first switch, in the "Open at login" row: the one Home Server disables.
    const auto login = control([](const auto& c) { return c.role == "checkBox"; }, false);
    ASSERT_TRUE(login) << "the login switch is not reported disabled\n" << probeText();
    for (const auto& c : probe().controls) EXPECT_FALSE(c.role == "checkBox" && c.rect.top() < login->rect.top()) << probeText();

    ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(login->rect.center().x()) + " " + std::to_string(login->rect.center().y())), 0);
    ASSERT_EQ(xdotool("mousemove_relative --sync 1 0"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int shape = probe().pointerShape;
    EXPECT_NE(shape, static_cast<int>(Qt::PointingHandCursor)) << probeText();
}

// Agent Status' rows: a click on an agent brings its application forward.
TEST_F(Clicks, AnAgentsRowInTheStatusMenuBringsItsApplicationForward) {
    // A live process named "claude" with the session record it would keep,
    // standing for a terminal application.
    const auto bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file("/bin/sleep", bin / "claude");
    agent_ = fork();
    if (agent_ == 0) {
        execl((bin / "claude").c_str(), "claude", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::filesystem::create_directories(root_ / "home/.claude/sessions");
    std::filesystem::create_directories(root_ / "home/.claude/projects");
    const auto ms = static_cast<long long>(Time::now().unixSeconds() * 1000);
    std::ofstream(root_ / "home/.claude/sessions" / (std::to_string(agent_) + ".json"))
        << "{\"pid\":" << agent_ << ",\"sessionId\":\"sid\",\"status\":\"busy\",\"statusUpdatedAt\":" << ms
        << ",\"cwd\":\"/work/app\"}";
    ASSERT_EQ(runSim("app launch Terminal --bundle-id com.example.terminal --pid " + std::to_string(agent_)), 0);
    Preferences::Defaults::standard()->set("agentStatusEnabled", true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_EQ(runSim("app launch Notes --bundle-id com.example.notes"), 0);

    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    std::optional<ProbeState::MenuItem> agents;
    ASSERT_TRUE(eventually([&] {
        for (const auto& item : probe().menuItems)
            if (item.text.find("Working") != std::string::npos) agents = item;
        return agents.has_value();
    })) << probeText();
    click(agents->rect.center().x(), agents->rect.center().y());
    // Claude's row: agents of other tests running beside this one may have
    // rows of their own.
    QRect row;
    ASSERT_TRUE(eventually([&] {
        const ProbeState s = probe();
        if (!s.idle) return false;
        for (const auto& v : s.allViews)
            if (v.name == "QuillmoorAgentStatusRow" && v.label.find("Claude") != std::string::npos) row = v.rect;
        return !row.isEmpty();
    })) << probeText();
    click(row.center().x(), row.center().y());

    EXPECT_TRUE(eventually([&] { return logged("agent status: revealed claude thread in com.example.terminal"); })) << logText();
    EXPECT_TRUE(eventually([] {
        const auto front = Workspace::frontmostApplication();
        return front && front->bundleIdentifier == std::string("com.example.terminal");
    }));
    // The menu closed, as after choosing any item.
    EXPECT_TRUE(eventually([&] { return probe().menuItems.empty(); })) << probeText();
}

}  // namespace

namespace {

// A selection ring shows on the focused control only: moving the keyboard
// focus through a pane leaves nothing behind on the control it left. Each
// control is compared with its picture before the focus came into the pane.
TEST_F(Clicks, TheFocusRingLeavesTheControlThatLosesTheFocus) {
    Preferences::Defaults::standard()->set("settingsSelectedTab", "general");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_EQ(xdotool("mousemove --sync 5 900"), 0);
    const auto baseControls = settledControls("QuillmoorSettingsWindow");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage base = screen();
    const auto changed = [&](const QImage& shot, const QRect& r) {
        int differing = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor a = base.pixelColor(x, y), b = shot.pixelColor(x, y);
                differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
            }
        return differing > 10;
    };
    for (int step = 0; step < 8; ++step) {
        ASSERT_EQ(xdotool("key Tab"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto controls = settledControls("QuillmoorSettingsWindow");
        // The pane scrolled to show the focused control: the pictures no longer line up.
        bool moved = controls.size() != baseControls.size();
        for (std::size_t i = 0; !moved && i < controls.size(); ++i) moved = controls[i].rect != baseControls[i].rect;
        if (moved) break;
        const QImage shot = screen();
        std::vector<std::string> marked;
        for (const auto& c : baseControls)
            if (c.name.find("RowView") == std::string::npos && changed(shot, c.rect)) marked.push_back(c.describe());
        EXPECT_LE(marked.size(), 1u) << "after tab " << step + 1 << ":\n" << joined(marked);
    }
}

// The sidebar's selection plate wears the focus border while the list has
// the keyboard; moved away and back by the arrow keys, it leaves no ring on
// the row it left: the sidebar looks as it did. The window's root view
// counted as opaque without filling its background, so the plate's old
// pixels stayed on screen under the see-through sidebar.
TEST_F(Clicks, TheSidebarsRingLeavesTheRowItLeft) {
    Preferences::Defaults::standard()->set("settingsSelectedTab", "general");
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_EQ(xdotool("mousemove --sync 5 900"), 0);
    const QRect window = target("QuillmoorSettingsWindow");
    const QRect sidebar(window.left(), window.top() + 40, 180, window.height() - 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const QImage before = screen().copy(sidebar);
    const auto differing = [&] {
        const QImage now = screen().copy(sidebar);
        int n = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                const QColor a = before.pixelColor(x, y), b = now.pixelColor(x, y);
                n += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
            }
        return n;
    };
    ASSERT_EQ(xdotool("key Down"), 0);
    ASSERT_TRUE(eventually([&] { return differing() > 50; }, std::chrono::seconds(5))) << "the selection did not move";
    ASSERT_EQ(xdotool("key Up"), 0);
    EXPECT_TRUE(eventually([&] { return differing() <= 10; }, std::chrono::seconds(5))) << differing() << " pixels differ";
}

}  // namespace
