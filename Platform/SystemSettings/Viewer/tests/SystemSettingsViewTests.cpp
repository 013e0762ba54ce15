// The simulated System Settings window offscreen: what each pane shows, its
// switches and the Accessibility drop target, against the simulated Mac.

#include "Platform/SystemSettings/Viewer/SystemSettingsView.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/tests/BundleFixture.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QUrl>

namespace {

// Qt allows one application object per process, so the first test makes it and later ones return
// early. It is never deleted, and argc and argv are static because QApplication keeps using them
// for as long as it lives.
void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "SystemSettingsViewTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

class SettingsView : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    // Each test gets its own, as gtest builds a new fixture object per test.
    TempHome home;
};

TEST_F(SettingsView, TheAccessibilityPaneTakesADroppedApplicationAndItsSwitch) {
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
              SystemSettings::OpenResult::opened);
    const auto bundle = SimTest::makeBundle(home.root(), "Quillmoor", QUILLMOOR_BUNDLE_ID, {});
    SystemSettingsView view;
    view.show();
    EXPECT_EQ(view.paneTitle(), "Accessibility");
    EXPECT_TRUE(view.rows().empty());
    ASSERT_FALSE(view.dropTarget().isEmpty());

    QMimeData mime;
    // The trailing slash is part of the case: the row must still be titled Quillmoor.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(bundle.string() + "/"))});
    EXPECT_TRUE(view.dropAt(&mime, view.dropTarget().center()));
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0].title, "Quillmoor");
    EXPECT_TRUE(view.rows()[0].on);
    EXPECT_TRUE(AX::AXIsProcessTrusted());

    // No refresh() follows, so flipRow() itself has to bring rows() up to date.
    view.flipRow(0);
    EXPECT_FALSE(view.rows()[0].on);
    EXPECT_FALSE(AX::AXIsProcessTrusted());

    // The plain-text form works too, but only on the list's target.
    QMimeData text;
    text.setText(QString::fromStdString(bundle.string()));
    // A refused drop must leave the switch off; the accepted one below turns it back on for an
    // application already listed.
    EXPECT_FALSE(view.dropAt(&text, QPointF(5, 5)));
    EXPECT_FALSE(view.rows()[0].on);
    EXPECT_TRUE(view.dropAt(&text, view.dropTarget().center()));
    EXPECT_TRUE(view.rows()[0].on);
}

TEST_F(SettingsView, TheLocationPaneSwitchesTheGrant) {
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"),
              SystemSettings::OpenResult::opened);
    SystemSettingsView view;
    // Neither show() nor refresh() has run, so constructing the view must be enough to fill the
    // rows.
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0].detail, "Not asked yet");
    EXPECT_TRUE(view.dropTarget().isEmpty());
    view.flipRow(0);
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::authorized);
    // The second flip ends at denied, not back at the undecided state.
    view.flipRow(0);
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::denied);
}

TEST_F(SettingsView, RendersOffscreen) {
    ASSERT_EQ(SystemSettings::openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
              SystemSettings::OpenResult::opened);
    // Set before the view is built, so that a row with its switch on is there for the last check.
    SystemSettings::setAccessibility("com.example.editor", true);
    SystemSettingsView view;
    view.resize(715, 560);
    // grab() paints without show(). The size check holds at a device pixel ratio of 1; at 2 the
    // image would be 1430 by 1120.
    const QImage image = view.grab().toImage();
    ASSERT_EQ(image.size(), QSize(715, 560));
    // The sidebar and the content differ; the switch shows the accent.
    EXPECT_NE(image.pixelColor(90, 400), image.pixelColor(500, 400));
    // at() throws if there is no row, which fails the test instead of reading past the end.
    const QRectF sw = view.rows().at(0).switchRect;
    EXPECT_EQ(image.pixelColor(int(sw.left() + 6), int(sw.center().y())), QColor(0x2F, 0x7C, 0xF6));
}

}  // namespace
