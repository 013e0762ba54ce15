// The Sleep Timer started from the status menu of the real program on a
// temporary simulated Mac (clicked on a real X server): at its end the Mac is
// asked to sleep, and when another program's assertion keeps it awake the log
// and a notification name that program.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Platform/Notifications/NotificationCenter.h"

namespace {

class SleepTimerMenuEndToEnd : public XServerTest {
protected:
    // Another program on the Mac, named `program`, holds an assertion until it is ended.
    pid_t holdAssertion(const std::string& type, const std::string& program) {
        const std::filesystem::path sim = std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim";
        const std::filesystem::path copy = root_ / program;
        std::error_code ec;
        std::filesystem::create_hard_link(sim, copy, ec);
        if (ec) std::filesystem::copy_file(sim, copy, ec);
        EXPECT_FALSE(ec) << ec.message();
        const pid_t pid = fork();
        if (pid == 0) {
            execl(copy.c_str(), copy.c_str(), "hold", type.c_str(), "--name", "Export", static_cast<char*>(nullptr));
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }
    static bool held(const std::string& name) {
        auto s = Sim::snapshot();
        return s && std::any_of(s->assertions.begin(), s->assertions.end(),
                                [&](const auto& a) { return a.properties.value("AssertName", "") == name; });
    }
    static std::vector<Notifications::Delivered> stillAwakeNotices() {
        std::vector<Notifications::Delivered> out;
        for (auto& d : Notifications::Center(QUILLMOOR_BUNDLE_ID).delivered())
            if (d.request.identifier == "com.orvane.quillmoor.sleepTimerStillAwake") out.push_back(std::move(d));
        return out;
    }
};

TEST_F(SleepTimerMenuEndToEnd, WhatKeepsTheMacAwakeAtTheEndIsNamedInTheLogAndANotification) {
    defaults()->set("sleepTimerEnabled", true);
    defaults()->set("sleepTimerMinutes", 5);
    // On the charger, where such an assertion keeps even a requested sleep off.
    ASSERT_EQ(Sim::snapshot()->adapter, Sim::AdapterState::ac);
    holdAssertion("PreventSystemSleep", "Render");
    ASSERT_TRUE(eventually([] { return held("Export"); }));
    ASSERT_NO_FATAL_FAILURE(launchAndWait());

    ASSERT_NO_FATAL_FAILURE(openStatusMenu());
    ASSERT_NO_FATAL_FAILURE(clickMenuItem("Sleep in 5 Minutes"));
    ASSERT_TRUE(eventually([&] { return logged("sleep timer: started (5 min)"); })) << logText();

    ASSERT_EQ(Sim::Control::passTime(5 * 60 + 1), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return countContaining("sleep timer: sleep requested (") > 0; })) << logText();
    EXPECT_TRUE(awake()) << "the other program's assertion holds the Mac up";
    EXPECT_TRUE(stillAwakeNotices().empty()) << "not before the 30 s are up";

    ASSERT_EQ(Sim::Control::passTime(31), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([&] { return countContaining("sleep timer: the Mac did not sleep (") > 0; })) << logText();
    EXPECT_EQ(countContaining("sleep timer: the Mac did not sleep ("), 1u) << logText();
    EXPECT_EQ(countContaining("sleep timer: the Mac did not sleep (Render)"), 1u) << logText();
    ASSERT_TRUE(eventually([] { return stillAwakeNotices().size() == 1; })) << logText();
    const auto notice = stillAwakeNotices().front();
    EXPECT_EQ(notice.request.title, "Sleep timer ended");
    EXPECT_NE(notice.request.body.find("Render"), std::string::npos) << notice.request.body;
}

}  // namespace
