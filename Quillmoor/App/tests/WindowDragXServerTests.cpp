// The windows that move by their background (the first-run onboarding and
// the tuning window), dragged with the real pointer on an X server without a
// window manager: a press on the window's background and a drag move the
// window by the pointer's travel; a press on a button does not.

#include "Quillmoor/App/tests/XServerTest.h"

namespace {

class WindowDragXServer : public XServerTest {
protected:
    // The window's frame once it shows and has stopped moving.
    QRect settledFrame(const std::string& name) {
        QRect frame;
        const bool shown = eventually(
            [&] {
                const ProbeState s = probe();
                const auto* w = s.window(name);
                if (!w || w->frame.isEmpty()) return false;
                const bool still = w->frame == frame;
                frame = w->frame;
                return still;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(shown) << name << " not on screen\n" << probeText() << logText();
        return frame;
    }
    // Presses at `at`, moves by (dx, dy) in two steps and lets go.
    void drag(QPoint at, int dx, int dy) {
        const auto xy = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
        ASSERT_EQ(xdotool("mousemove --sync " + xy(at) + " mousedown 1 sleep 0.2 mousemove " + xy(at + QPoint(dx / 2, dy / 2)) +
                          " sleep 0.1 mousemove " + xy(at + QPoint(dx, dy)) + " sleep 0.2 mouseup 1"),
                  0);
    }
    void expectMovedBy(const std::string& name, QRect before, QPoint by) {
        const QRect wanted = before.translated(by);
        EXPECT_TRUE(eventually([&] {
            const ProbeState s = probe();
            const auto* w = s.window(name);
            return w && w->frame == wanted;
        }, std::chrono::seconds(10)))
            << name << " expected at (" << wanted.x() << ", " << wanted.y() << ")\n" << probeText();
    }
};

TEST_F(WindowDragXServer, TheOnboardingMovesByADragOnItsBackground) {
    firstRun_ = true;
    launch();
    const QRect before = settledFrame("OnboardingWindow");
    ASSERT_FALSE(before.isEmpty());
    // The left margin half way down, and the top strip where a title bar would be.
    ASSERT_NO_FATAL_FAILURE(drag(QPoint(before.left() + 10, before.center().y()), 120, 70));
    expectMovedBy("OnboardingWindow", before, QPoint(120, 70));
    const QRect moved = settledFrame("OnboardingWindow");
    ASSERT_NO_FATAL_FAILURE(drag(QPoint(moved.center().x(), moved.top() + 10), -60, -30));
    expectMovedBy("OnboardingWindow", moved, QPoint(-60, -30));
}

TEST_F(WindowDragXServer, TheTuningWindowMovesByItsBackground) {
    setenv("QUILLMOOR_TUNE", "1", 1);
    launch();
    unsetenv("QUILLMOOR_TUNE");
    const QRect before = settledFrame("OnboardingTuneWindow");
    ASSERT_FALSE(before.isEmpty());
    ASSERT_NO_FATAL_FAILURE(drag(QPoint(before.left() + 10, before.center().y()), 90, 40));
    expectMovedBy("OnboardingTuneWindow", before, QPoint(90, 40));
}

}  // namespace
