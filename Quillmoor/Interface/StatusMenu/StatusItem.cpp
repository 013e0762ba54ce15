/*
 * Turns mouse presses on the status button into either an opened menu or an arming toggle, and
 * keeps the icon and its words current. A press becomes a click record that the strip completes
 * and offers to the controller's local handlers. What they swallow goes through the de-duplicator,
 * and a plain left press they leave alone opens the menu. Appearance changes run from the
 * workspace notification to the strip and on to the controller's callback. The widgets exist only
 * after setUp; before it, refreshes and clicks have no effect and the text getters return empty
 * strings.
 */
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <utility>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/Appearance.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/Arming/Shared/WindowServerBridge.h"
#include "Platform/WindowServer/WindowOrder.h"

// ---- strip

// A click on the menu bar never takes the keys from the key window.
MenuBarStrip::MenuBarStrip()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("QuillmoorMenuBarStrip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowServerBridge::setLevel(this, WindowServer::Level::mainMenu);
    // The button comes before the placement because resizeEvent positions it and returns early
    // while there is none.
    button_ = new StatusButton(this);
    placeOnPrimaryScreen();
}

// An unchanged value returns before the observer is told, so a light strip set to light again
// stays silent. setUp makes up for that with one call of its own.
void MenuBarStrip::setDarkAppearance(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    update();
    if (button_) button_->update();
    if (onAppearanceChange) onAppearanceChange();
}

void MenuBarStrip::placeOnPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1440, 900);
    setGeometry(area.x(), area.y(), area.width(), stripHeight);
}

// Takes the event by value so that the gaps can be filled in here. The window matters most: the
// controller's local handlers turn down an event whose window is not the strip. An unswallowed
// right press ends here without effect. A release opens nothing but still uses up a number, so a
// first press and its release become 1 and 2.
void MenuBarStrip::deliver(StatusClickEvent event) {
    if (event.eventNumber == 0) event.eventNumber = nextEventNumber_++;
    if (event.timestamp == 0) event.timestamp = double(Time::awakeNanos()) / double(Time::nanosPerSecond);
    if (!event.window) event.window = this;
    switch (event.type) {
    case StatusClickEvent::Type::leftMouseDown:
        if (localLeftMouseDown && localLeftMouseDown(event)) return;
        if (button_) button_->openMenu();
        return;
    case StatusClickEvent::Type::rightMouseDown:
        if (localRightMouseDown && localRightMouseDown(event)) return;
        return;
    case StatusClickEvent::Type::leftMouseUp:
        return;
    }
}

void MenuBarStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), dark_ ? QColor(30, 31, 34) : QColor(236, 236, 238));
    // Only the first paint releases the waiting work; later paints just fill the background.
    if (painted_) return;
    painted_ = true;
    // After this paint is on the screen, not inside it.
    for (auto& work : std::exchange(afterPaint_, {})) Dispatch::Queue::main().async(std::move(work));
}

// Never runs the work inside the call, even after the paint, so a caller can finish its own steps
// first. Waiting work is queued in the order it was handed in.
void MenuBarStrip::whenPainted(std::function<void()> work) {
    if (painted_) Dispatch::Queue::main().async(std::move(work));
    else afterPaint_.push_back(std::move(work));
}

void MenuBarStrip::resizeEvent(QResizeEvent*) {
    if (!button_) return;
    const QSize s = button_->sizeHint();
    // Keeps 12 pixels free at the right end. On a strip 1440 wide, a button without an image is 21
    // + 8 = 29 wide and starts at 1440 - 29 - 12 = 1399, one pixel from the top.
    button_->setGeometry(width() - s.width() - 12, (stripHeight - s.height()) / 2, s.width(), s.height());
}

// ---- button

StatusButton::StatusButton(MenuBarStrip* strip) : QWidget(strip), strip_(strip) {
    setObjectName("QuillmoorStatusButton");
}

QSize StatusButton::sizeHint() const {
    const QSizeF s = image_ ? image_->size : QSizeF(21, 21);
    // Rounds up before adding 8, so an image 17.2 points wide gives 18 + 8 = 26 and is never cut
    // off.
    return QSize(int(std::ceil(s.width())) + 8, MenuBarStrip::stripHeight - 2);
}

void StatusButton::setImage(const StatusImage& image) {
    image_ = image;
    setAccessibleDescription(image.accessibilityDescription);
    if (strip_) {
        const QSize s = sizeHint();
        // A new image can change the width while the strip keeps its size, so no resizeEvent would
        // move the button. The same sum is repeated here to hold the right edge in place.
        setGeometry(strip_->width() - s.width() - 12, (MenuBarStrip::stripHeight - s.height()) / 2, s.width(), s.height());
    }
    update();
}

void StatusButton::openMenu() {
    if (!menu_) return;
    // popup returns at once and does not wait for the menu to close, so the press handler can
    // finish.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

QRect StatusButton::frameOnScreen() const {
    return QRect(mapToGlobal(QPoint(0, 0)), size());
}

void StatusButton::paintEvent(QPaintEvent*) {
    if (!image_) return;
    QPainter p(this);
    const QPointF origin((width() - image_->size.width()) / 2, (height() - image_->size.height()) / 2);
    const QRectF target(origin, image_->size);
    if (!image_->isTemplate) {
        p.drawImage(target, image_->pixels);
        return;
    }
    // A template takes the strip's text colour.
    QImage tinted = image_->pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter t(&tinted);
        // SourceIn keeps the template's alpha and replaces its colour. A half-opaque pixel under
        // the white of alpha 230 ends at about 0.5 * 230 / 255 = 0.45. The inner scope ends this
        // painter before the image is drawn to the button.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        const bool dark = strip_ && strip_->isDarkAppearance();
        t.fillRect(tinted.rect(), dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217));
    }
    p.drawImage(target, tinted);
}

namespace {
// Leaves the event number and the window unset; deliver supplies both.
StatusClickEvent clickFrom(const QMouseEvent* event, StatusClickEvent::Type type) {
    StatusClickEvent click;
    click.type = type;
    click.modifiers = event->modifiers();
    click.timestamp = double(Time::awakeNanos()) / double(Time::nanosPerSecond);
    return click;
}
}  // namespace

void StatusButton::mousePressEvent(QMouseEvent* event) {
    if (!strip_) return;
    if (event->button() == Qt::LeftButton) strip_->deliver(clickFrom(event, StatusClickEvent::Type::leftMouseDown));
    else if (event->button() == Qt::RightButton) strip_->deliver(clickFrom(event, StatusClickEvent::Type::rightMouseDown));
    event->accept();
}

void StatusButton::mouseReleaseEvent(QMouseEvent* event) {
    if (strip_ && event->button() == Qt::LeftButton)
        strip_->deliver(clickFrom(event, StatusClickEvent::Type::leftMouseUp));
    event->accept();
}

// ---- controller

StatusItemController::StatusItemController(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
    // The same awake-time clock that stamps the clicks, so the de-duplicator compares times on one
    // scale.
    uptime = [] { return double(Time::awakeNanos()) / double(Time::nanosPerSecond); };
    mouseLocation = [] { return QCursor::pos(); };
}

// Both pointers go null if Qt has destroyed the widget already, and deleting null does nothing.
// The button is the strip's child and goes with it.
StatusItemController::~StatusItemController() {
    delete menu_.data();
    delete strip_.data();
}

StatusButton* StatusItemController::button() const { return strip_ ? strip_->button() : nullptr; }

void StatusItemController::setUp(MenuFill fill) {
    if (strip_) return;
    strip_ = new MenuBarStrip();
    menu_ = new QMenu();
    menu_->setObjectName("QuillmoorStatusMenu");
    if (fill == MenuFill::atOnce) fillMenu();
    // Each opening rebuilds the menu. If it was put off until now, fillMenu first runs the "setup"
    // pass and the "attached" pass follows.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] {
        fillMenu();
        if (callbacks_.rebuildMenu && menu_) callbacks_.rebuildMenu(*menu_, "attached");
    });
    QObject::connect(menu_, &QMenu::aboutToHide, menu_, [this] {
        if (callbacks_.menuDidClose) callbacks_.menuDidClose();
    });
    strip_->button()->setMenu(menu_);
    strip_->localLeftMouseDown = [this](const StatusClickEvent& e) { return handleLocalLeftMouseDown(e); };
    strip_->localRightMouseDown = [this](const StatusClickEvent& e) { return handleLocalRightMouseDown(e); };
    strip_->onAppearanceChange = [this] {
        if (callbacks_.appearanceChanged) callbacks_.appearanceChanged();
    };
    Workspace::registerAppearanceWithSimulatedMac();
    // Set before show, so the first paint already has the right colours.
    strip_->setDarkAppearance(Workspace::systemAppearanceIsDark());
    // The observer captures a weak pointer, since a notification queued on the main queue may run
    // after the strip is gone.
    QPointer<MenuBarStrip> strip(strip_);
    appearanceObserver_ = Workspace::addObserver(Workspace::AppleInterfaceThemeChangedNotification,
                                                 Dispatch::onQueue(Dispatch::Queue::main()), [strip](const std::string&) {
                                                     if (strip) strip->setDarkAppearance(Workspace::systemAppearanceIsDark());
                                                 });
    strip_->show();
    // Needed for a light system, where setDarkAppearance above changed nothing and so told nobody.
    if (callbacks_.appearanceChanged) callbacks_.appearanceChanged();
}

void StatusItemController::fillMenu() {
    if (menuFilled_ || !menu_) return;
    // Set before the callback, so a call to fillMenu from inside it returns at once. A call before
    // setUp leaves the flag clear.
    menuFilled_ = true;
    if (callbacks_.rebuildMenu) callbacks_.rebuildMenu(*menu_, "setup");
}

bool StatusItemController::isDarkAppearance() const { return strip_ && strip_->isDarkAppearance(); }

void StatusItemController::refresh(StatusIconState state, const StatusIconTint& tint, bool keepingAwake) {
    const auto description = QString::fromStdString(StatusIcon::accessibilityText(state, keepingAwake));
    const auto mark = StatusIcon::loadMark(StatusIcon::itemPointSize);
    auto* b = button();
    if (!b) return;
    // When no image can be made the old picture stays, but the label and the tool tip below still
    // move to the new state.
    if (auto image = StatusIcon::statusItemImage(state, mark, StatusIcon::haloColor(tint), description))
        b->setImage(*image);
    b->setAccessibleName(description);
    b->setToolTip(description);
}

std::string StatusItemController::accessibilityLabel() const {
    return button() ? button()->accessibleName().toStdString() : std::string();
}

std::string StatusItemController::toolTip() const {
    return button() ? button()->toolTip().toStdString() : std::string();
}

// Returns true for a Control or Option press even if the de-duplicator then rejects it, so a
// duplicate does not open the menu instead. A press with neither key returns false, and deliver
// opens the menu.
bool StatusItemController::handleLocalLeftMouseDown(const StatusClickEvent& event) {
    if (!strip_ || event.window != strip_.data()) return false;
    if (!(event.modifiers & (Qt::ControlModifier | Qt::AltModifier))) return false;
    handleStatusRightClick(RightClickSource::localMonitor, event);
    return true;
}

bool StatusItemController::handleLocalRightMouseDown(const StatusClickEvent& event) {
    if (!strip_ || event.window != strip_.data()) return false;
    handleStatusRightClick(RightClickSource::localMonitor, event);
    return true;
}

void StatusItemController::handleGlobalRightMouseDown(const StatusClickEvent& event) {
    auto* b = button();
    if (!b || !mouseLocation) return;
    // A global event is judged by where the pointer is now, not by its window.
    if (!b->frameOnScreen().contains(mouseLocation())) return;
    handleStatusRightClick(RightClickSource::globalMonitor, event);
}

void StatusItemController::handleStatusRightClick(RightClickSource source, const StatusClickEvent& event) {
    const auto trigger = event.type == StatusClickEvent::Type::rightMouseDown
                             ? RightClickDeduper::Trigger::rightMouse
                             : RightClickDeduper::Trigger::modifiedLeftMouse;
    const double now = uptime ? uptime() : 0;
    // The verdict is logged before it is acted on, so rejected duplicates leave a line too.
    // Whether the application is active goes only into that line and does not affect the toggle.
    const auto verdict = rightClickDeduper.accept(source, trigger, event.eventNumber, event.timestamp, now);
    const bool active = callbacks_.isApplicationActive && callbacks_.isApplicationActive();
    DiagnosticLog::log(rightClickLogLine(source, active, verdict, event.eventNumber, event.timestamp));
    if (verdict.kind != RightClickDeduper::Verdict::Kind::accept) return;
    if (callbacks_.quickToggle) callbacks_.quickToggle();
    // The same click may have opened the menu in the other application's path.
    if (source == RightClickSource::globalMonitor && menu_ && menu_->isVisible()) menu_->hide();
}
