#pragma once

// The onboarding container in a dark, fixed-size window, tied to the finale
// hint. `gate` is the first-run onboarding the application shows until it is
// completed; `review` is a replay asked for later. The owner keeps the
// controller and hears of the close through `onClosed`; it must not destroy
// the controller from inside that callback (release it on a later turn).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "Quillmoor/Interface/Onboarding/OnboardingContainer.h"
#include "Quillmoor/Interface/Onboarding/OnboardingFinale.h"

class OnboardingWindowController;

class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(OnboardingWindowController* controller);
    bool closeButtonEnabled = true;
    bool miniaturizeButtonEnabled = false;
    bool zoomButtonEnabled = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    OnboardingWindowController* controller_;
};

class OnboardingWindowController : public std::enable_shared_from_this<OnboardingWindowController> {
public:
    enum class Mode { gate, review };

    static std::shared_ptr<OnboardingWindowController> make(Mode mode, std::shared_ptr<AnalyticsClient> analytics,
                                                            std::shared_ptr<OnboardingFinalePresenter> finale,
                                                            std::function<void()> onClosed);
    ~OnboardingWindowController();

    const Mode mode;
    std::shared_ptr<OnboardingFinalePresenter> finale;
    std::function<void()> onClosed;
    OnboardingContainerViewController* container() const { return container_; }
    OnboardingWindow* window() const { return window_; }

    void connect();
    void updateCloseButton();
    bool windowShouldClose() const { return true; }
    void windowWillClose();
    // Centres the window on the primary screen's usable area.
    void centerWindow();
    // Shows the window and makes it key and front.
    void showWindow();

private:
    OnboardingWindowController(Mode mode, std::shared_ptr<OnboardingFinalePresenter> finale, std::function<void()> onClosed);

    QPointer<OnboardingWindow> window_;
    QPointer<OnboardingContainerViewController> container_;
};
