/*
 * Builds the onboarding window around its container and ties both to a controller that outlives
 * them. The container's callbacks drive the controller: finishing closes the window, and reaching
 * or leaving the last page shows or dismisses the finale. Every close passes through the window's
 * close event, which asks the controller first and then tells it, and the controller passes the
 * news to its owner. Closing leaves the window object in place until the controller is destroyed.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

OnboardingWindow::OnboardingWindow(OnboardingWindowController* controller) : controller_(controller) {
    // The controller deletes the window in its destructor, so Qt must not do so on close.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// A refused close leaves the window open and reports nothing; the controller hears of the close
// once the event is accepted.
void OnboardingWindow::closeEvent(QCloseEvent* event) {
    if (controller_ && !controller_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (controller_) controller_->windowWillClose();
}

std::shared_ptr<OnboardingWindowController> OnboardingWindowController::make(Mode mode, std::shared_ptr<AnalyticsClient> analytics,
                                                                             std::shared_ptr<OnboardingFinalePresenter> finale,
                                                                             std::function<void()> onClosed) {
    // The constructor is private, which rules out make_shared. The shared pointer must exist
    // before connect(), whose weak_from_this() would otherwise be empty.
    std::shared_ptr<OnboardingWindowController> controller(
        new OnboardingWindowController(mode, std::move(finale), std::move(onClosed)));
    auto* window = new OnboardingWindow(controller.get());
    // The window is the container's parent and deletes it along with itself.
    auto* container = new OnboardingContainerViewController(std::move(analytics), OnboardingStep::welcome, window);
    container->marksCompletionAtFinale = mode == Mode::gate;
    window->setFixedSize(container->size());
    QuillWindowChrome::apply(window, true, false);
    window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    window->setWindowTitle(QString::fromStdString(container->stepTitle()));
    // Both pointers must be set before connect(), which dereferences the container without a
    // check.
    controller->window_ = window;
    controller->container_ = container;
    controller->connect();
    return controller;
}

OnboardingWindowController::OnboardingWindowController(Mode mode, std::shared_ptr<OnboardingFinalePresenter> finale,
                                                       std::function<void()> onClosed)
    : mode(mode), finale(std::move(finale)), onClosed(std::move(onClosed)) {}

OnboardingWindowController::~OnboardingWindowController() {
    if (finale) finale->dismiss();
    if (window_) {
        window_->hide();
        delete window_.data();
    }
}

// The callbacks hold the controller weakly. A strong reference would form a cycle, since the
// controller deletes the window, and with it these callbacks, only in its own destructor.
void OnboardingWindowController::connect() {
    std::weak_ptr<OnboardingWindowController> weak = weak_from_this();
    container_->onFinish = [weak] {
        if (auto s = weak.lock(); s && s->window_) s->window_->close();
    };
    container_->onReachedFinale = [weak] {
        if (auto s = weak.lock(); s && s->finale) s->finale->show();
    };
    container_->onLeftFinale = [weak] {
        if (auto s = weak.lock(); s && s->finale) s->finale->dismiss();
    };
    updateCloseButton();
}

void OnboardingWindowController::updateCloseButton() {
    if (window_) window_->closeButtonEnabled = true;
}

void OnboardingWindowController::windowWillClose() {
    // The owner may drop its reference in onClosed: stay alive to the end.
    auto keep = shared_from_this();
    if (finale) finale->dismiss();
    if (onClosed) {
        // Runs a copy, so the callback may replace or clear onClosed while it is running.
        auto closed = onClosed;
        closed();
    }
}

void OnboardingWindowController::centerWindow() {
    if (!window_) return;
    WindowPlacement::centre(window_);
}

void OnboardingWindowController::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}
