#pragma once

// The status item in our own menu-bar strip: a thin window along the top of
// the primary screen that stands in for the system menu bar. The strip
// delivers the click details a status item reads (button, modifiers, event
// number, time stamp, window); the controller routes them: a plain left
// click opens the menu, a right click (or a left click with Control or
// Option) toggles arming through a closure, after de-duplication.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Platform/Workspace/WorkspaceNotifications.h"
#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "Quillmoor/Interface/StatusMenu/RightClickDeduper.h"
#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"

#include <QMenu>

struct StatusClickEvent {
    enum class Type { leftMouseDown, leftMouseUp, rightMouseDown };
    Type type = Type::leftMouseDown;
    Qt::KeyboardModifiers modifiers;  // Control, Alt (Option), Shift, Meta (Command)
    std::int64_t eventNumber = 0;      // 0: unknown
    double timestamp = 0;              // seconds since system start; 0: unknown
    const QWidget* window = nullptr;   // the window the event was delivered to
};

class StatusButton;

// The strip. Its appearance (dark or light) decides the colour of template
// images and the halo the arming core picks.
class MenuBarStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = WindowPlacement::menuBarHeight;

    MenuBarStrip();
    StatusButton* button() const { return button_; }

    bool isDarkAppearance() const { return dark_; }
    // Changing it re-colours the strip and tells the observer.
    void setDarkAppearance(bool dark);
    std::function<void()> onAppearanceChange;

    // Local monitors see each mouse-down first; true swallows it.
    std::function<bool(const StatusClickEvent&)> localLeftMouseDown;
    std::function<bool(const StatusClickEvent&)> localRightMouseDown;

    // Delivers an event the way the window server would: the monitors first,
    // then, when nothing swallowed a plain left mouse-down, the button opens
    // its menu. Event numbers the caller leaves at 0 are assigned here.
    void deliver(StatusClickEvent event);

    // Places the strip along the top of the primary screen.
    void placeOnPrimaryScreen();

    // Runs `work` on the main queue once the strip has been painted (soon
    // when it was already): what the launch can put off waits for the
    // status item to be up.
    void whenPainted(std::function<void()> work);
    bool hasBeenPainted() const { return painted_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    StatusButton* button_ = nullptr;
    bool dark_ = false;
    bool painted_ = false;
    std::vector<std::function<void()>> afterPaint_;
    std::int64_t nextEventNumber_ = 1;
};

// The status button: shows the icon image, carries the accessibility label
// and the tool tip, and opens its menu on a plain left click.
class StatusButton : public QWidget {
    Q_OBJECT
public:
    explicit StatusButton(MenuBarStrip* strip);

    void setImage(const StatusImage& image);
    const std::optional<StatusImage>& image() const { return image_; }
    QMenu* menu() const { return menu_; }
    void setMenu(QMenu* menu) { menu_ = menu; }
    // Opens the attached menu under the button.
    void openMenu();
    // The button's frame in screen coordinates.
    QRect frameOnScreen() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MenuBarStrip* strip_;
    std::optional<StatusImage> image_;
    QPointer<QMenu> menu_;
};

class StatusItemController;

// How windows that point at the menu-bar icon find it.
class StatusItemAnchoring {
public:
    virtual ~StatusItemAnchoring() = default;
    virtual StatusItemController* statusItem() const = 0;
};

class StatusItemController {
public:
    struct Callbacks {
        // A right click that passed the de-duplicator.
        std::function<void()> quickToggle;
        // The menu is about to be shown ("attached") or was just made ("setup"):
        // refill it.
        std::function<void(QMenu& menu, const std::string& reason)> rebuildMenu;
        std::function<void()> menuDidClose;
        // The strip's appearance changed: refresh the status.
        std::function<void()> appearanceChanged;
        std::function<bool()> isApplicationActive;
    };

    explicit StatusItemController(Callbacks callbacks);
    ~StatusItemController();
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // When the menu made at set-up is filled: at once, or by `fillMenu` (a
    // launch puts it off until the status item is up; an opening fills it
    // first if it comes before).
    enum class MenuFill { atOnce, later };
    // Creates the strip, the button and the menu (filled with reason "setup")
    // and installs the click routing. Once.
    void setUp(MenuFill fill = MenuFill::atOnce);
    // Fills the menu with reason "setup" unless it was filled already.
    void fillMenu();

    // The icon refresh: image (the previous one stays when none can be made),
    // accessibility label and tool tip.
    void refresh(StatusIconState state, const StatusIconTint& tint, bool keepingAwake);

    bool isDarkAppearance() const;
    MenuBarStrip* strip() const { return strip_; }
    StatusButton* button() const;
    QMenu* menu() const { return menu_; }
    std::string accessibilityLabel() const;
    std::string toolTip() const;

    // The three monitors. The local ones return true when they swallow.
    bool handleLocalLeftMouseDown(const StatusClickEvent& event);
    bool handleLocalRightMouseDown(const StatusClickEvent& event);
    void handleGlobalRightMouseDown(const StatusClickEvent& event);
    void handleStatusRightClick(RightClickSource source, const StatusClickEvent& event);

    RightClickDeduper rightClickDeduper;
    // Seconds since system start (awake time) and the pointer in screen
    // coordinates; replaceable for tests.
    std::function<double()> uptime;
    std::function<QPoint()> mouseLocation;

private:
    Callbacks callbacks_;
    QPointer<MenuBarStrip> strip_;
    QPointer<QMenu> menu_;
    bool menuFilled_ = false;
    // The strip follows the simulated Mac's appearance, as the menu bar does.
    std::unique_ptr<Workspace::NotificationObserver> appearanceObserver_;
};
