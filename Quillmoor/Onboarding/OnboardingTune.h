#pragma once

// The developer tuning mode (QUILLMOOR_TUNE=1): the onboarding alone in a
// window of its own, beside a floating "Spacing" panel with one slider per
// tunable number of the page on screen. A slider changes the page live and
// writes the number to the tuning file.

#include <QButtonGroup>
#include <QFontDatabase>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Quillmoor/Onboarding/OnboardingContainer.h"

class SliderAction {
public:
    explicit SliderAction(std::function<void(double)> f) : f(std::move(f)) {}
    void go(double value) const {
        if (f) f(value);
    }
    std::function<void(double)> f;
};

// A slider over fractional points. Qt's slider moves in whole steps, so a
// step here is a hundredth of a point and the knobs get the fractions.
class TuneSlider : public QSlider {
public:
    static constexpr double stepsPerPoint = 100;
    TuneSlider(std::pair<double, double> range, double value, QWidget* parent);
    double doubleValue() const { return value() / stepsPerPoint; }
    // Moves the slider as a drag would, telling its action.
    void setDoubleValue(double points) { setValue(static_cast<int>(std::lround(points * stepsPerPoint))); }
};

class OnboardingTunePanel {
public:
    OnboardingTunePanel();
    ~OnboardingTunePanel();

    std::function<void(OnboardingStep)> onJump;
    QPointer<QWidget> window;
    QPointer<QButtonGroup> picker;
    QPointer<QVBoxLayout> knobStack;
    std::vector<std::unique_ptr<SliderAction>> actions;

    void attach(QWidget* beside);
    void pickerChanged(int index);
    void show(OnboardingStep step, TunableStep* tunable);
    QWidget* makeRow(const TuningKnob& knob);

    // What the rows show now: one label per row, or the empty note.
    std::vector<QString> rowLabels() const;
    std::vector<TuneSlider*> sliders() const;
    std::optional<int> selectedSegment() const;

private:
    void settle();
};

class OnboardingTuneCoordinator : public std::enable_shared_from_this<OnboardingTuneCoordinator> {
public:
    // `analytics` acts on the real consent decision.
    explicit OnboardingTuneCoordinator(std::shared_ptr<AnalyticsClient> analytics);
    ~OnboardingTuneCoordinator();

    void show();

    QPointer<OnboardingContainerViewController> container;
    QPointer<QWidget> window;
    OnboardingTunePanel panel;
};
