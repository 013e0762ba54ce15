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

#include "Quillmoor/Interface/Onboarding/OnboardingContainer.h"
#include "QuillmoorDesign/Controls/QuillControls.h"

class SliderAction {
public:
    explicit SliderAction(std::function<void(double)> f) : f(std::move(f)) {}
    void go(double value) const {
        if (f) f(value);
    }
    std::function<void(double)> f;
};

// A knob's slider, over the knob's range in fractional points.
class TuneSlider : public QuillSlider {
public:
    TuneSlider(std::pair<double, double> range, double value, QWidget* parent)
        : QuillSlider(range.first, range.second, value, parent) {}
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
