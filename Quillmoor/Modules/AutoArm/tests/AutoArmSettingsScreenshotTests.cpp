// Renders the settings pages of the automatic-arming modules as the settings
// window shows them (each sentence with its lists, and the menus its tokens
// open) and writes them as PNG files to <build>/screenshots (docs/screenshots
// holds copies of them).

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Arming/Shared/tests/SentencePageShot.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsScenes.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsScenes.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleScenes.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiScenes.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRuns.h"
#include "Quillmoor/Modules/AutoArm/AppRuns/ArmWhileAppRunsSentence.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnects.h"
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsSentence.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleSentence.h"
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiSentence.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

#include <filesystem>
#include <functional>

namespace {

using ScreenshotSupport::outputDirectory;
using ScreenshotSupport::pump;
using ScreenshotSupport::countNear;

// Opens nothing: the pages are shot at rest.
void noMenu(InlinePickerMenu&, QWidget*) {}

// The tests store settings in `defaults`, build a module's sentence from them and pass it to
// shoot() with the file name, adding a menu where the page should show one open. Text is checked
// on the sentence itself, the picture only roughly by colour, so small drawing differences do not
// fail a test.
class AutoArmSettingsScreenshots : public ScreenshotSupport::SentencePageScreenshots {
protected:
    struct Shot {
        QImage image;
        InlineSentenceView* view = nullptr;
    };

    // Section headers are separators to Qt even when they carry text, so they are left out too and
    // the result lists just the items a user could see as choices.
    static std::vector<std::string> menuTitles(const InlinePickerMenu& menu) {
        std::vector<std::string> titles;
        for (auto* action : menu.menu->actions())
            if (!action->isSeparator()) titles.push_back(action->text().toStdString());
        return titles;
    }
};

// Searches the sentence's text and not the picture, so a missing setting fails with a readable
// reason.
bool mentions(const InlineSentence& sentence, const std::string& word) {
    return sentence.plainText().find(word) != std::string::npos;
}

TEST_F(AutoArmSettingsScreenshots, AlwaysOnWhilePluggedIn) {
    auto sentence = AlwaysOnAtHome::sentence(*defaults);
    EXPECT_TRUE(mentions(*sentence, "will arm"));
    const QImage image = shoot(sentence, "settings-always-on-while-plugged-in");
    // A floor, not an exact count: it catches a page drawn without its content in this colour,
    // while leaving room for changes in font or layout.
    EXPECT_GT(countNear(image, Quill::Color::s2.toQColor()), 200);
}

TEST_F(AutoArmSettingsScreenshots, ArmOnAScheduleWithItsHoursAndDaysMenu) {
    // A fixed time zone and locale keep the wording and the set of workdays the same on every
    // machine.
    Foundation::Calendar calendar{"UTC", "en_US"};
    // Nothing is saved yet, so this is the page with its placeholders. Its pixel count is the
    // baseline for the filled page below.
    const QImage empty = shoot(scheduleSentence(*defaults, "en_US", calendar, noMenu), "settings-arm-on-schedule-placeholder");
    EXPECT_GT(countNear(empty, Quill::Color::s2.toQColor()), 200);

    // The first pair runs downwards, 1320 to 420, and the second upwards, 720 to 780, so the page
    // shows both forms of hours together.
    ArmOnScheduleWindow::save({{1320, 420}, {720, 780}}, *defaults);
    ArmOnScheduleDays::save({ArmOnScheduleDays::workdays(calendar)}, *defaults);
    // Built again after the two saves, so that it reads the stored hours and days from the start.
    auto sentence = scheduleSentence(*defaults, "en_US", calendar, noMenu);
    EXPECT_TRUE(mentions(*sentence, "weekdays")) << sentence->plainText();
    auto days = scheduleDaysMenu(*defaults, "en_US", calendar);
    const auto titles = menuTitles(*days);
    // Must stop the test here, as front() on an empty vector is undefined.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "Every Day");
    const QImage hours = shoot(sentence, "settings-arm-on-schedule-hours", days->menu.get());
    // Compared with the placeholder page instead of a fixed number: saved hours, saved days and
    // the open menu must add content in this colour.
    EXPECT_GT(countNear(hours, Quill::Color::s2.toQColor()), countNear(empty, Quill::Color::s2.toQColor()));
}

TEST_F(AutoArmSettingsScreenshots, ArmOnAWiFiNetworkWithItsNetworkList) {
    WiFiSentenceEnvironment env;
    env.locationGranted = [] { return true; };
    env.currentNetwork = [] { return std::optional<std::string>("Harbour Loft"); };
    // Holds the current network again, an absent name and an empty one, so the list has something
    // to drop: five entries here and one current network become three titles.
    env.knownNetworks = [] {
        return std::vector<std::optional<std::string>>{"Harbour Loft", "Quay Studio", std::nullopt, "", "Station Café"};
    };
    env.openLocationGuide = [](const std::string&) {};
    env.presentMenu = noMenu;
    // Deliberately not the current network, "Harbour Loft", so the check on the sentence shows
    // that it names the stored choice and not the connection.
    defaults->set("armOnWifiNetwork", Preferences::Value(std::string("Quay Studio")));
    auto sentence = wifiSentence(*defaults, env);
    EXPECT_TRUE(mentions(*sentence, "Quay Studio")) << sentence->plainText();
    // The stored name is passed by hand a second time and has to match the one saved above, or the
    // tick in the menu and the sentence would disagree in the picture.
    auto menu = wifiNetworkMenu(*defaults, wifiNetworkMenuEntries(env.currentNetwork(), env.knownNetworks(), "Quay Studio"));
    // The section headers are separators with text: blanks and repeats are gone.
    EXPECT_EQ(menuTitles(*menu), (std::vector<std::string>{"Harbour Loft", "Quay Studio", "Station Café"}));
    shoot(sentence, "settings-arm-on-wifi", menu->menu.get());
}

TEST_F(AutoArmSettingsScreenshots, ArmWhenADriveConnectsWithItsDriveList) {
    // "Backup" is connected and chosen, "Photos" and "Scratch" are connected only, and "Archive",
    // saved below, is chosen but not connected.
    const std::vector<DriveVolume> volumes = {{"1F2E-AA", "Backup", "/Volumes/Backup", "disk4s1"},
                                              {"77C1-0B", "Photos", "/Volumes/Photos", "disk5s2"},
                                              {"90DD-31", "Scratch", "/Volumes/Scratch", "disk6s1"}};
    ArmWhenDriveConnectsChoice::save({{"1F2E-AA", "Backup"}, {"5B00-EE", "Archive"}}, *defaults);
    // The list is captured by copy, so the sentence does not depend on the local variable.
    // `noMenu` keeps the page at rest; the menu in the picture is built separately below.
    auto sentence = armWhenDriveConnectsSentence(*defaults, [volumes] { return volumes; }, noMenu);
    EXPECT_TRUE(mentions(*sentence, "Backup")) << sentence->plainText();
    EXPECT_TRUE(mentions(*sentence, "Archive")) << sentence->plainText();
    auto menu = armWhenDriveConnectsDriveMenu(*defaults, volumes, std::nullopt, [] {});
    const auto titles = menuTitles(*menu);
    // Chosen drives are not offered again: of the three connected ones "Backup" drops out.
    // "Archive" is absent from the menu but still named in the sentence, so a drive that is
    // unplugged keeps its place.
    EXPECT_EQ(titles, (std::vector<std::string>{"Photos", "Scratch"}));
    shoot(sentence, "settings-arm-when-drive-connects", menu->menu.get());
}

TEST_F(AutoArmSettingsScreenshots, ArmWhileAnAppRunsWithItsAppList) {
    // The second app is the one for which the first callback below answers false, so the page is
    // drawn with one app of each kind.
    ArmWhileAppRunsChoice::save({{"com.example.render", "Render Farm"}, {"com.example.gone", "Old Exporter"}}, *defaults);
    auto sentence = ArmWhileAppRunsSentence::make(
        *defaults, [](const std::string& id) { return id != "com.example.gone"; }, [](const std::string&) { return false; },
        [](QWidget*, std::function<void(std::optional<std::string>)> done) { done(std::nullopt); }, noMenu,
        std::string("com.quillmoor.app"));
    EXPECT_TRUE(mentions(*sentence, "Render Farm")) << sentence->plainText();
    shoot(sentence, "settings-arm-while-app-runs");
}

// The walkthrough pages of the five modules on one sheet, a module a row:
// the still picture first, then frames of the animation.
TEST_F(AutoArmSettingsScreenshots, WalkthroughPages) {
    // Each inner pair is a scene and the times at which to draw it. The Wi-Fi row, for example,
    // takes 0.5, 1.5 and 4.0: going by the frame tests, the symbol is unlit at the first, has its
    // dot and smallest arc at the second, and the icon has changed by the third.
    ScreenshotSupport::saveWalkthroughSheet(
        {
            {{alwaysOnPluggedInScene, {1.0}}, {alwaysOnUnplugScene, {1.0, 3.0, 5.8}}},
            {{ArmOnScheduleIllustration::startPage, {0.5, 2.5}}, {ArmOnScheduleIllustration::endPage, {1.0, 4.0}}},
            {{armOnWiFiJoinScene, {0.5, 1.5, 4.0}}},
            {{driveConnectScene, {0.5, 2.0}}, {driveEjectScene, {1.0, 4.0}}},
            {{ArmWhileAppRunsIllustration::openPage, {0.5, 3.0}}, {ArmWhileAppRunsIllustration::quitPage, {1.0, 4.0}}},
        },
        "walkthrough-automatic-arming.png");
}

}  // namespace
