// Caps Lock Arming with the real program on a temporary simulated Mac, the
// user pressing keys through quillmoor-sim: Caps Lock on arms, off disarms,
// letters typed meanwhile come out in lower case and never reach the log,
// and quitting turns Caps Lock off.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/HID/Keyboard.h"
#include "Platform/Preferences/Preferences.h"

namespace {

class CapsLockEndToEnd : public RealAppTest {
protected:
    static std::string sim(const std::string& args) {
        return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args).second;
    }
    static bool capsLock() { return sim("status").find("keyboard: caps lock on") != std::string::npos; }
};

TEST_F(CapsLockEndToEnd, CapsLockArmsAndDisarmsTheRealApplication) {
    Preferences::Defaults::standard()->set("capsLockArmingEnabled", true);
    sim("accessibility trust");
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("caps lock arming on"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("caps lock typing filter on"); })) << logText();

    sim("key caps-lock");
    EXPECT_TRUE(eventually([&] { return logged("caps lock on: arm requested"); })) << logText();
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();

    for (const char* key : {"j", "u", "m", "p"}) sim(std::string("key press ") + key);
    EXPECT_TRUE(eventually([] { return sim("key received").find("typed: \"jump\"") != std::string::npos; }))
        << sim("key received");
    EXPECT_EQ(countLogged("caps lock on: arm requested"), 1u);

    sim("key caps-lock");
    EXPECT_TRUE(eventually([&] { return logged("caps lock off: disarm requested"); })) << logText();
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();

    sim("key caps-lock");
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();
    quitApp(app);
    EXPECT_FALSE(capsLock());
    const std::string text = logText();
    EXPECT_EQ(text.find("jump"), std::string::npos);
    EXPECT_EQ(text.find("JUMP"), std::string::npos);
}

}  // namespace
