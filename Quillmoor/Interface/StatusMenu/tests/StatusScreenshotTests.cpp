/*
 * Draws the real status strip and menus into images, checks a few colours in them and saves them
 * as PNG files. The fixture wires a StatusItemController to a StatusMenuBuilder through the
 * rebuildMenu callback, which reads the fixture's inputs at the time it runs. A test therefore
 * fills inputs first, then refreshes the item, opens the menu and composes the picture from
 * separately rendered widgets.
 */
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

#include <QMenu>
#include <QPainter>

#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/StatusMenuBuilder.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

// Renders the status item in each icon state and the status menu, armed and
// disarmed, as a person would see them, and writes them as PNG files to
// <build>/screenshots (docs/screenshots holds copies of them).
namespace {

using ScreenshotSupport::outputDirectory;
using ScreenshotSupport::pump;
// Fixes the last argument at 6, so that the colour checks in these tests all count in the same
// way.
int countNear(const QImage& image, const QColor& color) { return ScreenshotSupport::countNear(image, color, 6); }

constexpr double scale = 2.0;

// Renders the given part of a widget at double resolution. The buffer has area.size() times 2
// pixels while the painter still works in logical units, so an 82 by 24 area gives a 164 by 48
// image. The area's top left corner lands at the image's origin.
QImage render(QWidget& widget, QRect area) {
    QImage image(area.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it is cleared before the widget paints over it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    widget.render(&p, QPoint(), QRegion(area));
    return image;
}



class StatusScreenshotTest : public StatusMenuTest::Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        StatusItemController::Callbacks callbacks;
        callbacks.rebuildMenu = [this](QMenu& menu, const std::string& reason) {
            // The item is created before the builder, so the callback has to cope with a builder
            // that does not exist yet.
            if (builder) builder->rebuild(menu, inputs, reason);
        };
        item = std::make_unique<StatusItemController>(callbacks);
        StatusMenuActions actions;
        actions.disarm = [] {};
        actions.armForNextClose = [] {};
        actions.openSettings = [] {};
        actions.quit = [] {};
        builder = std::make_unique<StatusMenuBuilder>(actions);
        item->setUp();
        // The light text colour expected for template icons depends on this dark appearance.
        item->strip()->setDarkAppearance(true);
    }
    // Destroys the item while the builder is still alive. Members are destroyed in reverse order,
    // so without the reset the builder would go first, although the item's callback uses it.
    void TearDown() override {
        if (item && item->menu()) item->menu()->hide();
        item.reset();
        Fixture::TearDown();
    }

    // The right end of the strip around the status button.
    QRect itemArea() const {
        // Takes 40 units to the left of the button and 12 to its right. A button at x 500 with
        // width 30 gives an area from x 460 with width 82, ending at 542. The menu test repeats
        // the 40 to find the button in its picture.
        const QRect button = item->button()->geometry();
        return QRect(button.left() - 40, 0, button.width() + 52, MenuBarStrip::stripHeight);
    }

    std::unique_ptr<StatusItemController> item;
    std::unique_ptr<StatusMenuBuilder> builder;
    StatusMenuInputs inputs;
};

TEST_F(StatusScreenshotTest, StatusItemInEachIconState) {
    const struct {
        StatusIconState state;
        const char* file;
        // Empty for the two states whose icon has no colour of its own; these are checked against
        // the strip's text colour instead.
        std::optional<QuillColor> colour;
    } table[] = {
        {StatusIconState::restorePending, "status-item-restore-pending.png", std::nullopt},
        {StatusIconState::armedByCapsLock, "status-item-armed-caps-lock.png", StatusIcon::capsLockColor},
        {StatusIconState::armed, "status-item-armed.png", StatusIcon::armedColor},
        {StatusIconState::keepingAwake, "status-item-keeping-awake.png", StatusIcon::keepingAwakeColor},
        {StatusIconState::disarmed, "status-item-disarmed.png", std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        item->refresh(row.state, {1.0, 0.9}, row.state == StatusIconState::keepingAwake);
        const QImage shot = render(*item->strip(), itemArea());
        if (row.colour) EXPECT_GT(countNear(shot, row.colour->toQColor()), 50);
        // Template icons take the dark strip's light text colour.
        else EXPECT_GT(countNear(shot, QColor(233, 233, 234)), 30);
        EXPECT_TRUE(shot.save(QString::fromStdString((outputDirectory() / row.file).string())));
    }
}

TEST_F(StatusScreenshotTest, StatusMenuArmedAndDisarmed) {
    const struct {
        bool armed;
        const char* file;
    } table[] = {{true, "status-menu-armed.png"}, {false, "status-menu-disarmed.png"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        // Clears what the previous pass put in, so that the two menus differ only in the armed
        // state.
        inputs = {};
        inputs.state.armed = row.armed;
        inputs.state.keepAwake = true;
        inputs.board.rows[ModuleMenuRowKind::keepAwake] = {
            .kind = ModuleMenuRowKind::keepAwake, .shown = true, .model = []() -> std::any {
                return KeepAwakeMenuModel{.start = [](const std::string&) {}, .stop = [] {}};
            }};
        item->refresh(row.armed ? StatusIconState::armed : StatusIconState::disarmed, {1.0, 0.9}, false);
        item->button()->openMenu();
        QMenu* menu = item->menu();
        // Stops the test here if the menu did not open, because the sizes and renders below need a
        // laid out menu.
        ASSERT_TRUE(menu->isVisible());
        menu->adjustSize();

        const QRect strip = itemArea();
        const QSize menuSize = menu->size();
        // Makes room for the wider of the strip and the menu plus a margin. With a strip of 82 and
        // a menu of 220 the width is 244.
        const int width = std::max(strip.width(), menuSize.width() + 24);
        QImage shot(QSize(width, strip.height() + menuSize.height() + 12) * scale, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(scale);
        shot.fill(QColor(58, 62, 72));
        {
            // The inner block ends the painter before the picture is counted and saved.
            QPainter p(&shot);
            p.fillRect(QRect(0, 0, width, strip.height()), QColor(30, 31, 34));
            p.drawImage(QPointF(width - strip.width(), 0), render(*item->strip(), strip));
            // The menu hangs under the button, its left edge at the button's.
            const QImage menuImage = render(*menu, QRect(QPoint(0, 0), menuSize));
            const double buttonLeft = width - strip.width() + 40;
            // Moves the menu left when it would run past the right edge. With width 244, strip 82
            // and menu 220, the button starts at 202 but the menu is drawn at 16, which leaves 8
            // units on its right.
            p.drawImage(QPointF(std::min<double>(buttonLeft, width - menuSize.width() - 8), strip.height() + 2), menuImage);
        }
        // Works in both directions: the armed colour has to be there when armed, and must not pass
        // the threshold when disarmed.
        EXPECT_EQ(countNear(shot, StatusIcon::armedColor.toQColor()) > 50, row.armed);
        EXPECT_TRUE(shot.save(QString::fromStdString((outputDirectory() / row.file).string())));
        menu->hide();
    }
}

TEST_F(StatusScreenshotTest, StatusMenuWithAgentRows) {
    using State = AgentStatusPresentation::State;
    // A fixed time keeps the ages of the agent rows the same on every run. Being constexpr, it can
    // be read in the lambda without a capture.
    constexpr double now = 800'000'000;
    inputs = {};
    inputs.state.armed = true;
    inputs.state.agentStatus = true;
    inputs.board.rows[ModuleMenuRowKind::agentStatus] = {.kind = ModuleMenuRowKind::agentStatus, .shown = true};
    inputs.board.rows[ModuleMenuRowKind::agentStatus].model = []() -> std::any {
        AgentStatusPresentation p;
        // Written by hand to agree with the rows below: running and subagents make two working,
        // one is waiting, and the stopped one is not counted.
        p.title = "2 Working, 1 Waiting on You";
        p.rows = {{"1", "fix flaky tests", AgentProvider::claude, State::waiting(WaitReason::approval), now - 42},
                  {"2", "site", AgentProvider::codex, State::running(), now - 12 * 60},
                  {"3", "parser rewrite", AgentProvider::opencode, State::subagents(), now - 2 * 3600},
                  {"4", "docs", AgentProvider::grok, State::stopped(StopReason::finished), now - 5 * 60}};
        return AgentStatusMenuModel{p, now};
    };
    item->refresh(StatusIconState::armed, {1.0, 0.9}, false);
    item->button()->openMenu();
    QMenu* menu = item->menu();
    ASSERT_TRUE(menu->isVisible());
    menu->adjustSize();
    ASSERT_TRUE(builder->agentStatusMenuItem && builder->agentStatusMenuItem->menu());
    QMenu* agents = builder->agentStatusMenuItem->menu();
    // Read after adjustSize, so that the row's position belongs to the final layout.
    const QRect rowRect = menu->actionGeometry(builder->agentStatusMenuItem);
    // Unlike exec, popup returns at once, so the test can go on to render. The submenu overlaps
    // the menu's right edge by 4 units, as it does in the composed picture.
    agents->popup(menu->mapToGlobal(QPoint(menu->width() - 4, rowRect.top())));
    agents->adjustSize();

    const QRect strip = itemArea();
    const QSize menuSize = menu->size(), agentsSize = agents->size();
    const int width = std::max(strip.width(), menuSize.width() + agentsSize.width() + 28);
    // The submenu starts at its row's top, so it can reach lower than the menu. A menu of 200 and
    // a submenu of 180 starting at 60 need 240, plus the strip and margin.
    const int height = strip.height() + std::max(menuSize.height(), rowRect.top() + agentsSize.height()) + 12;
    QImage shot(QSize(width, height) * scale, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(scale);
    shot.fill(QColor(58, 62, 72));
    {
        QPainter p(&shot);
        p.fillRect(QRect(0, 0, width, strip.height()), QColor(30, 31, 34));
        p.drawImage(QPointF(width - strip.width(), 0), render(*item->strip(), strip));
        const double menuLeft = 8;
        p.drawImage(QPointF(menuLeft, strip.height() + 2), render(*menu, QRect(QPoint(0, 0), menuSize)));
        p.drawImage(QPointF(menuLeft + menuSize.width() - 4, strip.height() + 2 + rowRect.top()),
                    render(*agents, QRect(QPoint(0, 0), agentsSize)));
    }
    EXPECT_EQ(describeMenu(*agents).size(), 9u);
    EXPECT_TRUE(shot.save(QString::fromStdString((outputDirectory() / "status-menu-agents.png").string())));
    agents->hide();
    menu->hide();
}

}  // namespace
