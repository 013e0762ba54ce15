#pragma once

// The onboarding's animated pictures. Each renderer maps the scene's
// elapsed seconds (none: the still frame) to the pixels of one frame of a
// fixed-size canvas; the mark and the arrow come from OnboardingArt.

#include <cstdint>
#include <optional>
#include <vector>

#include "Quillmoor/Interface/Onboarding/OnboardingArt.h"

// Levels 0 (empty) to 3 (brightest); fractional levels are dithered.
struct SceneCanvas {
    int width = 0;
    int height = 0;
    std::vector<float> cells;

    SceneCanvas(int w, int h) : width(w), height(h), cells(static_cast<size_t>(w) * h, 0.f) {}

    float at(int x, int y) const { return cells[static_cast<size_t>(y) * width + x]; }
    void put(int x, int y, double level);
    void raise(int x, int y, double level);
    void fillRect(int x0, int y0, int x1, int y1, double level);
    void capsule(double ax, double ay, double bx, double by, double radius, double level);
    void softEllipse(double cx, double cy, double rx, double ry, double level);
    OnboardingArt::Pixels pixels() const;
};

struct ScreenDarkPose {
    double lid = 1;
    double scroll = 0;
    double phase = 0;
    double glow = 0;
    std::optional<double> screen;
};

struct HowItWorksPose {
    double press = 0;
    double angle = 105;
    double mark = 0;
    double glow = 0;
};

namespace OnboardingScenes {

std::uint32_t palette(int level);
// 1, 2 or 3 for the tone words, 0 otherwise.
int levelOf(std::uint32_t pixel);

double heartbeat(double t);
OnboardingArt::Pixels welcomeDrawIn(double t);
OnboardingArt::Pixels welcomeScene(std::optional<double> t);
OnboardingArt::Pixels analyticsScene(std::optional<double> t);
OnboardingArt::Pixels finaleScene(std::optional<double> t);
HowItWorksPose howItWorksTimeline(double t);
OnboardingArt::Pixels optionKeyScene(double press);
OnboardingArt::Pixels lidScene(double angle, double mark, double glow);
ScreenDarkPose screenDarkTimeline(double t);
std::vector<int> codeLine(long line, int width);
OnboardingArt::Pixels screenDarkScene(const ScreenDarkPose& pose);

// The Option + Option page's loop: down at 0.6-0.72 s, up at 2.3-2.45 s of 3.6 s.
double optionOptionPress(std::optional<double> t);

}  // namespace OnboardingScenes
