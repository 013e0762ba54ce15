// Every module page at the window's minimum, default and a wide size, in
// each state that changes its sentence (each two-word choice flipped, each
// list at its longest): the whole sentence shows, no line outside the page,
// no gap below it, and the open page follows a setting changed elsewhere.

#include <QScrollBar>

#include "Quillmoor/App/UILayoutCheck.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "Quillmoor/Interface/Settings/Modules/ModulesPane.h"
#include "Quillmoor/Interface/Settings/tests/SettingsTestSupport.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

namespace SettingsTest {
namespace {

class ModulePages : public Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        TestAccessibility::allOff();
        prefs()->set("onboardingCompleted", true);
        prefs()->set("modulesIntroSeen", true);
        prefs()->set("inlineValuesCoachSeen", true);
        for (const auto& m : ModuleCatalog::shared().modules) prefs()->set("moduleWalkthroughSeen." + m.id, true);
    }
    void TearDown() override {
        window.reset();
        TestAccessibility::machinesOwn();
        Fixture::TearDown();
    }
    std::shared_ptr<ModulesPaneViewController> open(QSize size) {
        window = std::make_unique<SettingsWindowController>(actions);
        window->window()->resize(size);
        window->tabs().select(SettingsPane::ID::modules);
        window->show();
        auto pane = std::dynamic_pointer_cast<ModulesPaneViewController>(window->tabs().pane(SettingsPane::ID::modules));
        pane->view();
        run(0.5);
        return pane;
    }
    void run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 30) {
            timers.advance(1.0 / 30);
            loop->runUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    // The open page's sentence (a page it replaced may still be fading out).
    static InlineSentenceView* sentenceView(const ModulesPaneViewController& pane) {
        return qobject_cast<InlineSentenceView*>(pane.moduleSentence());
    }
    // The faults on the open page, each after scrolling it to its end too.
    std::vector<std::string> pageFaults(ModulesPaneViewController& pane) {
        run(0.4);
        auto faults = UILayoutCheck::faults(window->window());
        if (QScrollBar* bar = pane.pagePane()->scrollView()->verticalScrollBar(); bar->maximum() > 0) {
            bar->setValue(bar->maximum());
            run(0.1);
            for (auto& f : UILayoutCheck::faults(window->window())) faults.push_back("scrolled: " + f);
            bar->setValue(0);
        }
        return faults;
    }

    VirtualTimers timers;
    std::unique_ptr<SettingsWindowController> window;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(ModulePages, EveryPageShowsItsWholeSentenceAtTheMinimumDefaultAndAWideSize) {
    // Keep Awake with five lengths: its sentence takes another line.
    prefs()->set("keepAwakeLengths", Preferences::Array{15LL, 30LL, 60LL, 120LL, 240LL});
    for (const QSize size : {QSize(672, 516), QSize(852, 612), QSize(1280, 800)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        auto pane = open(size);
        ASSERT_EQ(window->window()->size(), size);
        for (const auto& module : ModuleCatalog::shared().modules) {
            if (module.isPlus || module.role != QuillModule::Role::module) continue;
            SCOPED_TRACE(module.id);
            pane->openModule(module.id);
            run(0.4);
            if (!pane->openedModule() || pane->openedModule()->id != module.id) continue;  // not listed on this Mac
            const auto opened = pageFaults(*pane);
            EXPECT_EQ(opened, std::vector<std::string>{}) << joined(opened);
            auto* view = sentenceView(*pane);
            if (!view) continue;
            const auto sentence = view->sentence();
            for (const auto& slot : sentence->slotList()) {
                if (auto choice = slot.asChoice()) {
                    const int was = choice->index();
                    choice->select(1 - was, true);
                    SCOPED_TRACE(sentence->plainText());
                    const auto faults = pageFaults(*pane);
                    EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
                    choice->select(was, true);
                } else if (auto list = slot.asList(); list && slot.kind() == InlineSlot::Kind::listCount) {
                    const auto values = list->values();
                    while (list->count()->step(1)) {
                    }
                    SCOPED_TRACE(sentence->plainText());
                    const auto faults = pageFaults(*pane);
                    EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
                    while (list->count()->step(-1) && list->values().size() > values.size()) {
                    }
                }
            }
            // Back to its shortest: no gap is left where a line was.
            const auto faults = pageFaults(*pane);
            EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
        }
        window.reset();
    }
}

// A page open while the window is resized to its minimum, wide and back:
// the sentence and the page follow.
TEST_F(ModulePages, AnOpenPageFollowsTheWindowThroughEverySize) {
    auto pane = open(QSize(852, 612));
    for (const char* id : {"armWhenDriveConnects", "lowPowerWhileClosed", "keepAwake"}) {
        SCOPED_TRACE(id);
        pane->openModule(id);
        run(0.4);
        for (const QSize size : {QSize(672, 516), QSize(1280, 800), QSize(852, 612)}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            window->window()->resize(size);
            const auto faults = pageFaults(*pane);
            EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
        }
    }
}

// A value changed where the page does not show it (the status menu, another
// window) shows on the open page at once.
TEST_F(ModulePages, TheOpenPagesSentenceFollowsItsSettingChangedElsewhere) {
    struct Case {
        const char* module;
        const char* key;
        Preferences::Value value;
        const char* shows;
    };
    const std::vector<Case> cases{
        {"sleepTimer", "sleepTimerMinutes", Preferences::Value(std::int64_t{45}), "45"},
        {"stayOffWhenOpened", "stayOffWhenOpenedLidOnly", Preferences::Value(true), nullptr},
        {"lowPowerWhileClosed", "lowPowerWhileClosedAlways", Preferences::Value(true), nullptr},
    };
    auto pane = open(QSize(852, 612));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const auto module = ModuleCatalog::module(c.module);
        ASSERT_TRUE(module);
        pane->openModule(c.module);
        run(0.4);
        ASSERT_NE(sentenceView(*pane), nullptr);
        const std::string before = sentenceView(*pane)->sentence()->plainText();
        prefs()->set(c.key, c.value);
        loop->runUntilIdle();
        const std::string after = sentenceView(*pane)->sentence()->plainText();
        // What a page opened now would say.
        const std::string fresh = moduleSentence(*module, *prefs())->plainText();
        EXPECT_NE(fresh, before);
        EXPECT_EQ(after, fresh);
        if (c.shows) {
            EXPECT_NE(after.find(c.shows), std::string::npos) << after;
        }
        const auto faults = pageFaults(*pane);
        EXPECT_EQ(faults, std::vector<std::string>{}) << joined(faults);
    }
}

}  // namespace
}  // namespace SettingsTest
