// The permission guide with the real program on a temporary simulated Mac:
// Caps Lock Arming needs Accessibility; turning it on opens System
// Settings with the guide panel glued to its window; the user drops the
// application onto the Accessibility list, the guide sees the grant, the
// need goes and the module works.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/WindowServer/WindowList.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"

namespace {

class PermissionGuideEndToEnd : public RealAppTest {
protected:
    static std::string sim(const std::string& args) {
        return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args).second;
    }
    // The application's own window in the window server (the guide panel).
    static std::optional<WindowServer::Window> panelWindow(pid_t app) {
        for (const auto& w : WindowServer::windows())
            if (w.ownerPID == app && w.name == "Permission guide") return w;
        return std::nullopt;
    }
    // What the Caps Lock card shows, read with the application's own grants.
    static std::optional<std::string> capsLockNeed() {
        builtInModuleEnvironment().isAccessibilityTrusted = [] { return AX::AXIsProcessTrusted(); };
        for (const auto& module : makeBuiltInModules()) {
            if (module.id != "capsLock" || !module.access) continue;
            const auto need = module.access();
            return need ? std::optional<std::string>(need->line) : std::nullopt;
        }
        return std::nullopt;
    }
};

TEST_F(PermissionGuideEndToEnd, DroppingTheTileOntoAccessibilityGrantsTrustAndTheModuleWorks) {
    const pid_t app = launch();
    // Launched: Caps Lock Arming (off) listens to its setting by now.
    ASSERT_TRUE(eventually([] { return logged("arm on wifi: module off"); })) << logText();
    EXPECT_EQ(capsLockNeed(), std::optional<std::string>("Needs Accessibility access"));

    // The user turns Caps Lock Arming on: it asks for Accessibility.
    Preferences::Defaults::standard()->set("capsLockArmingEnabled", true);
    ASSERT_TRUE(eventually([] { return logged("permission guide opened"); })) << logText();
    ASSERT_TRUE(eventually([] { return SystemSettings::shown().has_value(); })) << sim("status");
    const auto settings = SystemSettings::shown();
    EXPECT_EQ(settings->pane, SystemSettings::securityPane);
    EXPECT_EQ(settings->anchor, "Privacy_Accessibility");
    EXPECT_TRUE(settings->frontmost);

    // The panel stands by System Settings, shown, and follows it.
    ASSERT_TRUE(eventually([&] {
        const auto w = panelWindow(app);
        return w && w->alpha == 1.0;
    })) << sim("status");
    const double first = panelWindow(app)->bounds.x;
    ASSERT_EQ(SystemSettings::move(0, 0), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return panelWindow(app) && panelWindow(app)->bounds.x != first; })) << sim("status");
    const double moved = panelWindow(app)->bounds.x;
    ASSERT_EQ(SystemSettings::move(30, 0), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([&] { return panelWindow(app) && panelWindow(app)->bounds.x == moved + 30; })) << sim("status");
    EXPECT_FALSE(logged("caps lock typing filter on"));

    // Another application in front: the panel fades out, and comes back with System Settings.
    sim("app launch Editor --bundle-id com.example.editor");
    EXPECT_TRUE(eventually([&] { return panelWindow(app) && panelWindow(app)->alpha == 0.0; })) << sim("status");
    sim("settings front");
    EXPECT_TRUE(eventually([&] { return panelWindow(app) && panelWindow(app)->alpha == 1.0; })) << sim("status");

    // The drop: the list gains the application with its switch on.
    const std::string dropped = sim(std::string("settings drop ") + QUILLMOOR_BUNDLE_DIR);
    ASSERT_TRUE(AX::AXIsProcessTrusted()) << dropped;
    EXPECT_TRUE(eventually([] { return logged("permission guide: granted"); }, std::chrono::seconds(3))) << logText();
    EXPECT_EQ(capsLockNeed(), std::nullopt);
    EXPECT_TRUE(eventually([] { return logged("caps lock typing filter on"); })) << logText();
    EXPECT_TRUE(eventually([&] { return !panelWindow(app); })) << sim("status");
    EXPECT_EQ(countLogged("permission guide: granted"), 1u);

    sim("key caps-lock");
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();
}

}  // namespace
