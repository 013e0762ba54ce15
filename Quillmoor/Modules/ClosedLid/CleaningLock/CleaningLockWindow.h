#pragma once

// The cleaning cover: one black borderless window per screen above
// everything else, each with the module's icon, a title, a large countdown,
// two hints and the Esc-hold bar. The windows swallow every click, scroll
// and gesture, hand key presses to the controller, and keep the keyboard:
// when another window of the application becomes key, the cover takes the
// key status back. Main thread only.

#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"

class QuillLabel;

class CleaningLockHoldBar : public QWidget {
public:
    explicit CleaningLockHoldBar(QWidget* parent = nullptr);
    void setProgress(double progress);
    double progress = 0;
    int redraws = 0;

protected:
    void paintEvent(QPaintEvent*) override;
};

class CleaningLockCoverView : public QWidget {
public:
    explicit CleaningLockCoverView(QSize size, QWidget* parent = nullptr);
    // Touches the label and the bar only when the display changed.
    void show(const CleaningLockDisplay& display);

    static QString holdHintText(int seconds);

    QuillLabel* number = nullptr;
    QuillLabel* holdHint = nullptr;
    CleaningLockHoldBar* holdBar = nullptr;
    std::optional<CleaningLockDisplay> shown;
    int numberChanges = 0;
};

class CleaningLockWindow : public QWidget {
public:
    // The screen-saver level and "all spaces, stationary, outside the window
    // cycle, full-screen auxiliary", as the simulated Mac records them.
    static constexpr int level = 1000;
    static constexpr int collectionBehavior = 337;

    CleaningLockWindow(QRect frame, std::weak_ptr<CleaningLockInput> input);

    // Every mouse, scroll, tablet and gesture event is swallowed; keys go to the controller.
    bool event(QEvent* event) override;
    // A held key repeats as release and press pairs marked as repeats; only
    // the first press and the real release count.
    void handleKey(bool down, int key, bool isRepeat);

    // How long the release of Esc waits for the press that would make it a repeat.
    static constexpr int escReleaseWait = 150;

    std::weak_ptr<CleaningLockInput> input;
    CleaningLockCoverView* coverView = nullptr;
    QRect screenFrame;
    int swallowed = 0;

private:
    void releaseEsc();
    QTimer escRelease_;
    bool escReleasePending_ = false;
    std::pair<int, quint64> lastRelease_{0, 0};
    // Keys this window saw go down and not yet come up.
    std::set<int> held_;

protected:
    // Only the cover takes itself down (a close request would leave the screen bare while the lock runs).
    void closeEvent(QCloseEvent* event) override;
};

// Cover windows go on a later turn of the event loop: a lock can end while
// Qt is still delivering an event to one of them.
struct CleaningLockWindowDeleter {
    void operator()(CleaningLockWindow* window) const;
};
using CleaningLockWindowHandle = std::unique_ptr<CleaningLockWindow, CleaningLockWindowDeleter>;

class CleaningLockCoverWindows final : public CleaningLockCover, public std::enable_shared_from_this<CleaningLockCoverWindows> {
public:
    struct Screen {
        QRect frame;
        bool isMain = false;
    };
    struct Environment {
        std::function<std::vector<Screen>()> screens;
        std::function<void(CleaningLockWindow&, bool asKey)> present;
        std::function<void(CleaningLockWindow&)> dismiss;
        // The window that has the keyboard now (none when no window of this application has).
        std::function<QWidget*()> keyWindow;
        // Observers of key-window changes, screen changes and resigning active; the handles keep them.
        std::function<std::vector<std::shared_ptr<void>>(std::weak_ptr<CleaningLockCoverWindows>)> observe;
        static Environment live();
    };

    CleaningLockCoverWindows(std::weak_ptr<CleaningLockInput> input, Environment env);
    ~CleaningLockCoverWindows() override;

    std::optional<std::string> present(const CleaningLockDisplay& display) override;
    void update(const CleaningLockDisplay& display) override;
    void dismiss() override;

    void rebuild();
    void windowBecameKey(QWidget* window);

    std::weak_ptr<CleaningLockInput> input;
    Environment env;
    std::vector<CleaningLockWindowHandle> windows;
    CleaningLockWindow* keyCover = nullptr;
    CleaningLockDisplay shown{60, 0};
    std::vector<std::shared_ptr<void>> observers;
    bool takingKeyboardBack = false;
    // Whether one of the cover's windows has been key since it went up.
    bool coverWasKey = false;
};

// The screens the cover fills: one per online display of the simulated Mac,
// the built-in panel the main one.
std::vector<CleaningLockCoverWindows::Screen> cleaningLockLiveScreens();
