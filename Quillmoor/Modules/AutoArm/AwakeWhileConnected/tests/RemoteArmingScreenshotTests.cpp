// Renders Awake While Connected's settings page (its sentence, and the kinds
// menu its first token opens) and the walkthrough pages of Awake While
// Connected, plus Home Server's icon, as PNG files in <build>/screenshots
// (docs/screenshots holds copies of them).

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedScenes.h"
#include "Quillmoor/Modules/AutoArm/AwakeWhileConnected/AwakeWhileConnectedSentence.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/Arming/Shared/tests/SentencePageShot.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>

#include <filesystem>

namespace {

using ScreenshotSupport::countNear;
using ScreenshotSupport::outputDirectory;
using ScreenshotSupport::pump;

class RemoteArmingScreenshots : public ScreenshotSupport::SentencePageScreenshots {};

TEST_F(RemoteArmingScreenshots, AwakeWhileConnectedWithItsKindsMenu) {
    const auto none = [](const std::shared_ptr<InlinePickerMenu>&, QWidget*) {};
    const QImage plain = shoot(AwakeWhileConnectedSentence::sentence(*defaults, none), "settings-awake-while-connected");
    EXPECT_GT(countNear(plain, Quill::Color::s2.toQColor()), 200);

    AwakeWhileConnectedSentence::setKinds(AwakeWhileConnectedKinds::ssh, *defaults);
    AwakeWhileConnectedSentence::setLingerMinutes(25, *defaults);
    auto sentence = AwakeWhileConnectedSentence::sentence(*defaults, none);
    EXPECT_NE(sentence->plainText().find("over SSH,"), std::string::npos) << sentence->plainText();
    auto menu = AwakeWhileConnectedSentence::kindsMenu(*defaults, {});
    const QImage withMenu = shoot(sentence, "settings-awake-while-connected-kinds", menu->menu.get());
    EXPECT_GT(withMenu.height(), plain.height());
}

// Both pages a row each (the still picture, then frames of the loop), and
// the two module icons beside each other.
TEST_F(RemoteArmingScreenshots, WalkthroughPagesAndIcons) {
    ScreenshotSupport::saveWalkthroughSheet(
        {
            {{AwakeWhileConnectedIllustration::connectPage, {0.6, 1.5, 3.0}}},
            {{AwakeWhileConnectedIllustration::sleepPage, {1.0, 3.0, 4.8, 6.0}}},
        },
        "walkthrough-awake-while-connected.png", 5);

    // The icons through the module art's tone colours.
    constexpr int pixel = 8;
    QImage icons(2 * 32 * pixel + 3 * 16, 32 * pixel + 32, QImage::Format_ARGB32);
    icons.fill(Quill::Color::s1.toQColor());
    QPainter ip(&icons);
    int x0 = 16;
    for (const char* id : {"awakeWhileConnected", "homeServer"}) {
        const auto entry = ModuleCatalog::module(id);
        ASSERT_TRUE(entry) << id;
        const auto& rowsOfIcon = entry->icon.rows();
        int drawn = 0;
        for (int y = 0; y < static_cast<int>(rowsOfIcon.size()); ++y)
            for (int x = 0; x < static_cast<int>(rowsOfIcon[y].size()); ++x) {
                const auto* tone = ModuleArt::tone(std::string(1, rowsOfIcon[y][x]));
                if (!tone) continue;
                ip.fillRect(x0 + x * pixel, 16 + y * pixel, pixel, pixel, tone->color.toQColor());
                ++drawn;
            }
        EXPECT_GT(drawn, 200) << id;
        x0 += 32 * pixel + 16;
    }
    ip.end();
    icons.save(QString::fromStdString((outputDirectory() / "icons-awake-while-connected-home-server.png").string()));
}

}  // namespace
