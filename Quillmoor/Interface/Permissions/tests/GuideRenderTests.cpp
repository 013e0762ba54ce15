// Offscreen renders of the guide panel beside the simulated System
// Settings window, as a person sees them on the desktop.

#include "Quillmoor/Interface/Permissions/PermissionGuide.h"
#include "Quillmoor/Interface/Permissions/tests/PermissionTestSupport.h"

#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/SystemSettings/Viewer/SystemSettingsView.h"
#include "Platform/tests/BundleFixture.h"

#include <QPainter>

#include <filesystem>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

using PermissionTest::Fixture;

// Size of the composed picture. Its height also converts between y counted from the top, as Qt
// does, and y counted from the bottom, as the placement does.
constexpr QSize desktop(1180, 820);

// Paints the background, the settings window and the panel into one image, so a test can probe
// pixels at desktop positions and save the result.
class GuideRender : public Fixture {
protected:
    static std::filesystem::path screenshots() {
        const auto dir = ScreenshotSupport::outputDirectory();
        std::filesystem::create_directories(dir);
        return dir;
    }
    // The desktop with System Settings at `settings` (top-left origin) and
    // the panel where the guide puts it.
    QImage compose(const QRect& settings, PermissionGuidePanel& panel) {
        QImage image(desktop, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x26, 0x2B, 0x3A));
        QPainter p(&image);
        SystemSettingsView view;
        view.resize(settings.size());
        p.drawImage(settings.topLeft(), view.grab().toImage());
        // The second rectangle is 25 shorter. As y counts up from the bottom here, the strip it
        // leaves out is at the top of the desktop.
        const std::vector<GuideScreen> screens{{QRectF(0, 0, desktop.width(), desktop.height()),
                                                QRectF(0, 0, desktop.width(), desktop.height() - 25)}};
        // Flips the window to a bottom-left origin: y 60 with height 560 becomes 820 - 60 - 560 =
        // 200.
        const QRectF up(settings.x(), desktop.height() - settings.y() - settings.height(), settings.width(), settings.height());
        const QRectF placed = placementAgainst(up, screens);
        // Sized before it is shown, and the events are processed before grab(), so the picture has
        // the layout for the placed size.
        panel.resize(int(placed.width()), int(placed.height()));
        panel.show();
        QApplication::processEvents();
        // The same flip in reverse, back to the top-left origin the painter uses.
        p.drawImage(QPointF(placed.x(), desktop.height() - placed.y() - placed.height()), panel.grab().toImage());
        return image;
    }
};

TEST_F(GuideRender, TheAccessibilityGuideBelowSystemSettings) {
    // An assertion and not an expectation: if the page didn't open, the picture would show the
    // wrong one.
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
              SystemSettings::OpenResult::opened);
    PermissionGuidePanel panel(PermissionGuidePane::accessibility, "So Caps Lock arms Quillmoor without typing capital letters.",
                               [] {});
    // The window ends at y 620, which leaves 200 pixels free beneath it; the probe at (600, 700)
    // lies in that strip.
    const QImage image = compose(QRect(230, 60, 715, 560), panel);
    // The panel's plate stands below the window, inside the desktop.
    EXPECT_EQ(image.pixelColor(600, 700), Quill::Color::plate.toQColor());
    EXPECT_TRUE(image.save(QString::fromStdString((screenshots() / "permission-guide-accessibility.png").string())));
}

TEST_F(GuideRender, TheGuideAfterTheGrant) {
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
              SystemSettings::OpenResult::opened);
    // The drop changes only the simulated settings. The panel's done state comes from
    // showGranted() below, so both are needed for a matching picture.
    ASSERT_EQ(SystemSettings::drop(SimTest::makeBundle(home->root(), "Quillmoor", QUILLMOOR_BUNDLE_ID, {}).string()),
              Sim::Control::Result::done);
    PermissionGuidePanel panel(PermissionGuidePane::accessibility, "So Caps Lock arms Quillmoor without typing capital letters.",
                               [] {});
    panel.showGranted();
    const QImage image = compose(QRect(230, 60, 715, 560), panel);
    EXPECT_TRUE(panel.stepRows()[0]->isDone());
    EXPECT_TRUE(image.save(QString::fromStdString((screenshots() / "permission-guide-all-set.png").string())));
}

// The window ends at y 800, with only 20 pixels beneath it, too few for the panel. The probe at y
// 780 is therefore within the window's own area and shows that the panel was laid over its lower
// part.
TEST_F(GuideRender, TheLocationGuideInsideAWindowAtTheBottom) {
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"),
              SystemSettings::OpenResult::opened);
    PermissionGuidePanel panel(PermissionGuidePane::locationServices, "So Quillmoor can tell when your Mac is on the network you chose.",
                               [] {});
    const QImage image = compose(QRect(230, 200, 715, 600), panel);
    EXPECT_EQ(image.pixelColor(600, 780), Quill::Color::plate.toQColor());
    EXPECT_TRUE(image.save(QString::fromStdString((screenshots() / "permission-guide-location.png").string())));
}

// The second callback makes this the ask form of the panel. It is rendered alone at a fixed size,
// with no desktop or placement.
TEST_F(GuideRender, TheBluetoothAskPanel) {
    PermissionGuidePanel panel(PermissionGuidePane::bluetooth, "So Quillmoor can turn Bluetooth off while your closed Mac sleeps.",
                               [] {}, [] {});
    panel.resize(420, 132);
    panel.show();
    QApplication::processEvents();
    const QImage image = panel.grab().toImage();
    // Shows that the content didn't force the panel larger than asked. The image is measured in
    // device pixels, so the numbers match at a pixel ratio of 1.
    EXPECT_EQ(image.size(), QSize(420, 132));
    EXPECT_TRUE(image.save(QString::fromStdString((screenshots() / "permission-ask-bluetooth.png").string())));
}

}  // namespace
