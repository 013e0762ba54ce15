// The lid gesture with the real program on a temporary simulated Mac: the
// hinge and the Option key are moved with `quillmoor-sim`, as a person would.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Sim/Control.h"

#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Watches the running application from outside, through its log, the arm flag and the simulator's
// state. Real time passes here, so results are polled with eventually() and fixed waits go through
// paced().
class LidGestureEndToEnd : public RealAppTest {
protected:
    static std::pair<int, std::string> sim(const std::string& args) {
        return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args);
    }
    // A failed ASSERT returns from this helper only, which is why it must return void; the calling
    // test itself goes on.
    void launchWithOptionUp() {
        launch();
        ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
        // The Option gate must see the key up before it trusts a press.
        std::this_thread::sleep_for(paced(200ms));
    }
    // The key stays down until a bare `keys` command lets it go, which is how the tests that hold
    // it end. The pause gives the application time to notice it.
    void holdOption() {
        ASSERT_EQ(sim("keys option-left").first, 0);
        std::this_thread::sleep_for(paced(250ms));
    }
    // The time of day, in seconds, stamped on the first log line holding `needle`.
    static std::optional<double> stampOf(const std::string& needle) {
        const std::string text = logText();
        const auto at = text.find(needle);
        if (at == std::string::npos) return std::nullopt;
        // Walks back from the match to the start of its line. The first line has no newline before
        // it, so there the stamp begins at index 1, just after the bracket. The 24 characters fit
        // a form such as 2001-02-03T01:02:03.500Z.
        const auto start = text.rfind("\n[", at);
        const std::string stamp = text.substr(start == std::string::npos ? 1 : start + 2, 24);
        int hours = 0, minutes = 0;
        double seconds = 0;
        // The starred date fields are skipped and not counted, so three is a full match. The time
        // 01:02:03.500 gives 3600 + 120 + 3.5 = 3723.5. Without the date, a later stamp can be the
        // smaller one after midnight.
        if (std::sscanf(stamp.c_str(), "%*4d-%*2d-%*2dT%2d:%2d:%lfZ", &hours, &minutes, &seconds) != 3) return std::nullopt;
        return hours * 3600.0 + minutes * 60.0 + seconds;
    }
};

TEST_F(LidGestureEndToEnd, OptionAndAClosingLidArmForOneCloseAndTheMacStaysAwake) {
    launchWithOptionUp();
    holdOption();
    auto [status, out] = sim("lid move 110 0 --over " + pacedSeconds(1.2));
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(eventually([&] { return countContaining("gesture: armed via tilt @") == 1; })) << logText();
    EXPECT_TRUE(logged("armed"));
    EXPECT_EQ(countContaining("gesture overlay: activated renderer=unified window=true"), 1u) << logText();
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(Sim::snapshot()->lid, Sim::LidState::closed);
    // Sleep would follow the close with some delay, so looking at once could pass for the wrong
    // reason.
    std::this_thread::sleep_for(paced(300ms));
    EXPECT_FALSE(asleep());
    sim("keys");
}

// The slower way out takes about 7 s: up to 2 s until the overlay's watchdog fires, then the 5 s
// hold. The 12 s limit covers both ways.
TEST_F(LidGestureEndToEnd, ALidStoppedHalfWayPastTheGraceDisarmsAgain) {
    launchWithOptionUp();
    holdOption();
    ASSERT_EQ(sim("lid move 110 60 --over " + pacedSeconds(0.6)).first, 0);
    // The flag must be seen set first, or the wait for it to clear would succeed without any
    // arming.
    ASSERT_TRUE(eventually([&] { return flagSet(); })) << logText();
    // Resting mid-way ends the gesture: the driver retracts after 2 s, or the
    // overlay sees the stream stall and the arm is held 5 s for a close.
    EXPECT_TRUE(eventually([&] { return !flagSet(); }, 12s)) << logText();
    // An angle of 60 still counts as open, so it was not a close that ended the arm.
    EXPECT_EQ(Sim::snapshot()->lid, Sim::LidState::open);
    sim("keys");
}

TEST_F(LidGestureEndToEnd, APlainCloseWhileArmedPlaysTheOverlay) {
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    // Arming comes by URL and Option is never pressed, so the overlay has to start from the
    // closing lid alone.
    ASSERT_EQ(sim("open-url quillmoor:arm").first, 0);
    ASSERT_TRUE(eventually([&] { return logged("armed"); })) << logText();
    std::this_thread::sleep_for(paced(200ms));
    ASSERT_EQ(sim("lid move 110 0 --over " + pacedSeconds(1.2)).first, 0);
    EXPECT_TRUE(eventually([&] { return countContaining("armed close: void following @") == 1; })) << logText();
    EXPECT_TRUE(eventually([&] { return countContaining("gesture overlay: activated renderer=unified") == 1; }))
        << logText();
    EXPECT_TRUE(flagSet());
    EXPECT_FALSE(asleep());
    // Quitting with the overlay up ends cleanly.
    quitApp(app);
}

TEST_F(LidGestureEndToEnd, ClosingWithoutOptionDoesNothing) {
    launchWithOptionUp();
    ASSERT_EQ(sim("lid move 110 0 --over " + pacedSeconds(0.8)).first, 0);
    // Sleep is the event to wait for: once it has come the close is over, and the absence of an
    // arming line means something.
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    EXPECT_EQ(countContaining("gesture: armed via tilt"), 0u);
    EXPECT_FALSE(flagSet());
}

TEST_F(LidGestureEndToEnd, TheSensorIsReadThirtyTimesASecond) {
    launchWithOptionUp();
    // The fault is set before Option goes down, so the very first samples already fail and the
    // dead reads are counted from one.
    ASSERT_EQ(sim("lid fault report-fails --times 90").first, 0);
    holdOption();  // sampling runs while Option is down
    ASSERT_TRUE(eventually([&] { return logged("sensor: recovered after 90 dead reads"); }, 20s)) << logText();
    // The leading bracket ties the text to the start of a message, just after the stamp.
    const auto tenth = stampOf("] sensor: 10 dead reads");
    const auto ninetieth = stampOf("] sensor: 90 dead reads");
    ASSERT_TRUE(tenth && ninetieth) << logText();
    double span = *ninetieth - *tenth;
    if (span < 0) span += 86400;  // across midnight
    ASSERT_GT(span, 0);
    // 80 reads apart; a loaded machine may drop a late read, never add one.
    const double hz = 80 / span;
    // At pace 1 the 80 reads may take up to 80 / 25 = 3.2 s, and a larger pace stretches that. The
    // upper bound is not scaled, since a slow machine is no reason for faster reads.
    EXPECT_GE(hz, 25.0 / pace) << span << " s for 80 reads";
    EXPECT_LE(hz, 31.0) << span << " s for 80 reads";
    sim("keys");
}

TEST_F(LidGestureEndToEnd, SensorFaultsLeaveTheApplicationRunning) {
    {
        SCOPED_TRACE("no sensor, or one that does not open: no gesture");
        for (const char* setup : {"lid sensor absent", "fail hid.open"}) {
            ASSERT_EQ(sim(setup).first, 0);
            const pid_t app = launch();
            ASSERT_TRUE(eventually([&] { return countLogged("launch") >= 1; })) << logText();
            holdOption();
            ASSERT_EQ(sim("lid move 110 90 --over " + pacedSeconds(0.3)).first, 0);
            std::this_thread::sleep_for(paced(300ms));
            EXPECT_EQ(countContaining("gesture: armed via tilt"), 0u);
            // Signal 0 delivers nothing; it only reports whether the process still exists.
            EXPECT_EQ(kill(app, 0), 0);
            sim("keys");
            kill(app, SIGTERM);
            int signal = 0;
            EXPECT_EQ(waitExit(app, signal), 0);
            // Both faults are undone whichever was set, and the lid goes back from 90 to 110 for
            // the next round.
            sim("lid sensor present");
            sim("fail clear");
            sim("lid angle 110");
            // The log goes too, or the next round would find the old launch line and not wait for
            // its own application.
            std::filesystem::remove(DiagnosticLog::logFile());
        }
    }
    SCOPED_TRACE("dead reads: reopened, then recovered");
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    std::this_thread::sleep_for(paced(200ms));
    // The fault outlasts the reopening on purpose: 10 dead reads are reported, the sensor is
    // reopened after 30, and reads keep failing until 40.
    ASSERT_EQ(sim("lid fault report-fails --times 40").first, 0);
    holdOption();  // sampling runs while Option is down
    EXPECT_TRUE(eventually([&] { return logged("sensor: recovered after 40 dead reads"); })) << logText();
    // Ten reads at thirty a second last 10 / 30 s, hence 333 ms.
    EXPECT_TRUE(logged("sensor: 10 dead reads (~333ms)"));
    EXPECT_TRUE(logged("sensor: reopen succeeded after 30 dead reads"));
    // Option is still held, so this move shows that the gesture works again after the recovery.
    ASSERT_EQ(sim("lid move 110 90 --over " + pacedSeconds(0.3)).first, 0);
    EXPECT_TRUE(eventually([&] { return countContaining("gesture: armed via tilt") == 1; })) << logText();
    EXPECT_EQ(kill(app, 0), 0);
    sim("keys");
}

}  // namespace
