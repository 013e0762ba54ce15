// Offscreen renders of the gallery: the grid, one card in each light state,
// the card-to-page morph at three moments and a walkthrough page, written to
// <build>/screenshots (docs/screenshots holds copies of them).

#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeScenes.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "Quillmoor/Interface/Gallery/ModuleHeaderPlate.h"
#include "Quillmoor/Interface/Gallery/ModuleWalkthroughController.h"
#include "Quillmoor/Interface/Gallery/ModulesIntroView.h"
#include "Quillmoor/Interface/Gallery/MorphOverlay.h"
#include "Quillmoor/Interface/Gallery/tests/GalleryFixture.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <QPainter>

#include <filesystem>

namespace {

// ASSERT_TRUE returns from this helper only: a failed write marks the test as failed, but the
// caller goes on to its next picture.
void save(const QImage& image, const std::string& name) {
    ASSERT_TRUE(image.save(QString::fromStdString((ScreenshotSupport::outputDirectory() / (name + ".png")).string()))) << name;
}

// The image on the window's void background, at the backing scale of 2.
QImage onVoid(QuillView& view, double scale = 2) {
    QImage inner = view.renderImage(scale);
    // Sized in pixels and then given the same pixel ratio, so the view is copied pixel for pixel.
    // With the ratio left at 1, a picture rendered at 2 would be drawn at half its size.
    QImage out(inner.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(inner.devicePixelRatio());
    out.fill(Quill::Color::void_.toQColor());
    QPainter p(&out);
    p.drawImage(0, 0, inner);
    return out;
}

// One sample card: the texts and group go to galleryModule(), the state to setState(). The
// pointers refer to string literals, which live as long as the program.
struct Entry {
    const char* id;
    const char* name;
    const char* tagline;
    ModuleGroup::ID group;
    ModuleDisplayState state;
};

// The order matters: GalleryGrid lists its sections in the order in which groups first appear
// here, so agents come first and sessions last.
const Entry entries[] = {
    {"agentScreen", "Agent Screen", "Agents can use the screen with the lid closed.", ModuleGroup::ID::agents, ModuleDisplayState::on},
    {"agentStatus", "Agent Status", "See what your agents are doing from the menu bar.", ModuleGroup::ID::agents, ModuleDisplayState::off},
    {"finishWork", "Finish Work, Then Sleep", "Let your agents finish, then let your Mac sleep.", ModuleGroup::ID::agents, ModuleDisplayState::on},
    {"agentNotifications", "Agent Notifications", "Know when an agent needs you or is done.", ModuleGroup::ID::agents, ModuleDisplayState::needsAccess},
    {"capsLock", "Caps Lock", "The Caps Lock light shows when your Mac stays awake.", ModuleGroup::ID::keyboard, ModuleDisplayState::off},
    {"lidCloseSound", "Lid-Close Sound", "A sound when the lid closes and your Mac stays awake.", ModuleGroup::ID::sound, ModuleDisplayState::on},
    {"quietClose", "Quiet Close", "Mute the speakers while the lid is closed.", ModuleGroup::ID::sound, ModuleDisplayState::off},
    {"lowPowerWhileClosed", "Low Power While Closed", "Low Power Mode while the lid is closed.", ModuleGroup::ID::power, ModuleDisplayState::off},
    {"alwaysOnAtHome", "Always On While Plugged In", "Stay armed whenever the charger is in.", ModuleGroup::ID::power, ModuleDisplayState::on},
    {"timeLimit", "Sleep When Idle", "Sleep once nothing has worked for a while.", ModuleGroup::ID::time, ModuleDisplayState::off},
    {"keepAwake", "Keep Awake", "Keep your Mac awake with the lid open.", ModuleGroup::ID::awake, ModuleDisplayState::on},
    {"bagCheck", "Bag Check", "Warns you when your Mac stayed awake in a bag.", ModuleGroup::ID::sessions, ModuleDisplayState::off},
};

// Adds nothing to the fixture, but gives the screenshots a suite name of their own to filter by.
class GalleryScreenshotTest : public GalleryTest {};

}  // namespace

TEST_F(GalleryScreenshotTest, GalleryGrid) {
    ModuleGridView grid;
    grid.resize(640, 900);
    std::map<ModuleGroup::ID, ModuleGridView::Section> byGroup;
    // The map sorts by group value, so this list keeps the order of first appearance for the
    // sections.
    std::vector<ModuleGroup::ID> order;
    // Indexed by the numeric value of ModuleGroup::ID, so the names have to follow the order of
    // the enum. A group with a value of 7 or more would read past the end.
    const char* names[] = {"Agents", "Keyboard", "Sound", "Power", "Time", "Awake", "Sessions"};
    for (const auto& e : entries) {
        if (!byGroup.count(e.group)) {
            order.push_back(e.group);
            byGroup[e.group] = {{e.group, names[static_cast<int>(e.group)], ModuleArt::groupGlyph(e.group)}, {}};
        }
        auto* card = new ModuleCardView(galleryModule(e.id, e.name, e.tagline, e.group), ModuleCardView::Kind::full);
        // Does nothing when pressed; it is there for its text and is passed on only for a card
        // that needs access.
        ModuleAccessNeed need{"Needs Notifications access", [] {}};
        card->setState(e.state, e.state == ModuleDisplayState::needsAccess ? std::optional(need) : std::nullopt, false);
        byGroup[e.group].cards.push_back(card);
    }
    std::vector<ModuleGridView::Section> sections;
    for (auto id : order) sections.push_back(byGroup[id]);
    grid.update(sections, false, false);
    // The height of 900 was a placeholder. Once update() has handed over the sections, the grid
    // can tell its real height at this width, rounded up so that a fraction of a point is not cut
    // off the last row.
    grid.resize(640, static_cast<int>(std::ceil(grid.contentHeight())));
    grid.layoutSubtreeIfNeeded();
    // Cards come after the grid, so that each lays out its contents in the size it has been given
    // by then.
    for (auto& s : sections) {
        for (auto* c : s.cards) c->layoutSubtreeIfNeeded();
    }
    // A collapsed grid would still save a picture without complaint, so the height is checked
    // first.
    ASSERT_GT(grid.contentHeight(), 300);
    save(onVoid(grid), "gallery-grid");
}

// Every card of the catalog as it ships, with its own icon, by group; the
// Make Your Own card last. Once off and once on, where the lit pictures show.
TEST_F(GalleryScreenshotTest, EveryCatalogCard) {
    const auto& catalog = ModuleCatalog::shared();
    // std::pair deduces const char* for both names. That gives the two entries one type although
    // the literals differ in length, as the braced list requires.
    for (const auto& [state, file] : {std::pair{ModuleDisplayState::off, "gallery-catalog"}, std::pair{ModuleDisplayState::on, "gallery-catalog-on"}}) {
        // Both passes run the same assertions; the trace tells which of the two failed.
        SCOPED_TRACE(file);
        ModuleGridView grid;
        grid.resize(640, 900);
        std::vector<ModuleGridView::Section> sections;
        for (const auto& group : catalog.groups) {
            ModuleGridView::Section section{group, {}};
            for (const auto& module : catalog.modules)
                if (module.group == group.id) section.cards.push_back(new ModuleCardView(module, ModuleCardView::Kind::full));
            // Added after the group's own modules, which puts it last, and before the empty check,
            // so the custom section appears even when the catalog has no module in it.
            if (group.id == ModuleGroup::ID::custom)
                section.cards.push_back(new ModuleCardView(makerEntry(), ModuleCardView::Kind::full));
            // A group without cards gets no section, and so no heading over an empty space.
            if (section.cards.empty()) continue;
            for (auto* card : section.cards) card->setState(state, std::nullopt, false);
            sections.push_back(section);
        }
        grid.update(sections, false, false);
        grid.resize(640, static_cast<int>(std::ceil(grid.contentHeight())));
        grid.layoutSubtreeIfNeeded();
        for (auto& s : sections)
            for (auto* c : s.cards) c->layoutSubtreeIfNeeded();
        ASSERT_GT(grid.contentHeight(), 1000);
        // Rendered at one pixel per point, unlike the other pictures, which use the default of 2.
        save(onVoid(grid, 1), file);
    }
}

TEST_F(GalleryScreenshotTest, OneCardPerLightState) {
    struct Shot {
        const char* file;
        ModuleDisplayState state;
        std::optional<double> at;  // during a turn-on
    };
    // Only the last shot has a time. That value also decides whether setState() animates, so the
    // other three show their final look at once.
    const Shot shotsList[] = {{"gallery-card-off", ModuleDisplayState::off, std::nullopt},
                              {"gallery-card-on", ModuleDisplayState::on, std::nullopt},
                              {"gallery-card-access", ModuleDisplayState::needsAccess, std::nullopt},
                              {"gallery-card-turning-on", ModuleDisplayState::on, 0.25}};
    for (const auto& shot : shotsList) {
        ModuleCardView card(galleryModule("capsLock", "Caps Lock", "The Caps Lock light shows when your Mac stays awake."),
                            ModuleCardView::Kind::full);
        // The card is never shown in a window here; this lets the turn-on run all the same. It has
        // to be set before setState().
        card.animatesOffscreen = true;
        card.resize(180, static_cast<int>(card.height(180)));
        card.layoutSubtreeIfNeeded();
        ModuleAccessNeed need{"Needs Accessibility access", [] {}};
        card.setState(shot.state, shot.state == ModuleDisplayState::needsAccess ? std::optional(need) : std::nullopt,
                      shot.at.has_value());
        // Measured again because the state can change the height: the access line and its button
        // take the place of the tagline.
        card.resize(180, static_cast<int>(card.height(180)));
        card.layoutSubtreeIfNeeded();
        // Comes after setState(), which starts the turn-on, and before the render, so the picture
        // catches it a quarter of a second in.
        if (shot.at) timers.advance(*shot.at);
        const QImage image = onVoid(card);
        // What each state shows: the switch, the access line with its
        // button or the tagline, and the name drawn in `text`.
        const bool access = shot.state == ModuleDisplayState::needsAccess;
        // A card that needs access also shows its switch on; only the off state shows it off.
        EXPECT_EQ(card.toggle()->isOn(), shot.state != ModuleDisplayState::off) << shot.file;
        EXPECT_EQ(card.needLineShows(), access) << shot.file;
        EXPECT_EQ(!card.allowButton()->isHidden(), access) << shot.file;
        EXPECT_EQ(!card.taglineLabel()->isHidden(), !access) << shot.file;
        if (access) {
            EXPECT_EQ(card.needLabel()->string(), "Needs Accessibility access");
        }
        EXPECT_EQ(image.size(), QSize(180 * 2, static_cast<int>(card.height(180)) * 2)) << shot.file;
        // Label geometry is in points and the image in pixels, two to a point, so position and
        // size are both doubled before cutting out the name.
        const QRect name(card.nameLabel()->geometry().topLeft() * 2, card.nameLabel()->size() * 2);
        // Counts pixels in the text colour, which shows that the name was really painted and not
        // just laid out.
        EXPECT_GT(ScreenshotSupport::countNear(image.copy(name), Quill::Color::text.toQColor(), 24), 30) << shot.file;
        save(image, shot.file);
    }
}

TEST_F(GalleryScreenshotTest, MorphAtThreeMoments) {
    QuillView stage;
    stage.setWantsLayer(true);
    stage.resize(640, 420);
    // Has no parent, so it does not appear on the stage. It only supplies the module, the height
    // and the text snapshot; what the pictures show comes from the overlay.
    ModuleCardView card(galleryModule("keepAwake", "Keep Awake", "Keep your Mac awake with the lid open."), ModuleCardView::Kind::full);
    card.resize(151, static_cast<int>(card.height(151)));
    card.setState(ModuleDisplayState::on, std::nullopt, false);
    card.layoutSubtreeIfNeeded();

    ModuleMorph::Parts parts;
    parts.module = card.module();
    parts.state = ModuleDisplayState::on;
    // The rectangles are in stage coordinates: the card sits at 163, 210 and grows into a plate
    // across the full width of 640.
    parts.cardRect = QRectF(163, 210, 151, card.height(151));
    parts.plateRect = QRectF(0, 0, 640, 180);
    QuillLabel title("Keep Awake", Quill::TextStyle::title);
    title.resize(300, 24);
    QuillLabel lede("Keep your Mac awake with the lid open.", Quill::TextStyle::lede);
    lede.resize(300, 22);
    // 600 by 92 pixels at a ratio of 2 make 300 by 46 points, the same as pageTextSize below.
    // Change one and the text is drawn stretched.
    QImage pageText(QSize(600, 92), QImage::Format_ARGB32_Premultiplied);
    pageText.setDevicePixelRatio(2);
    // A new QImage has undefined contents, and the plate has to show through between the letters.
    pageText.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the finished image is copied into the parts.
        QPainter p(&pageText);
        p.drawImage(QPointF(0, 0), title.renderImage(2));
        p.drawImage(QPointF(0, 30), lede.renderImage(2));
    }
    parts.pageText = pageText;
    parts.pageTextSize = QSizeF(300, 46);
    parts.pageTextOffset = QPointF(144, 67);
    parts.cardText = ModuleMorph::compositeSnapshot({card.nameLabel(), card.taglineLabel()});
    parts.cardTextOffset = QPointF(12, 84);
    // Converts pixels back to points. A null snapshot gives an empty size, and the overlay then
    // skips drawing that text.
    parts.cardTextSize = parts.cardText.isNull() ? QSizeF() : QSizeF(parts.cardText.size()) / parts.cardText.devicePixelRatio();
    // The x value counts inwards from the right edge. With a switch 36 wide, the card's starts at
    // 163 + 151 - 12 - 36 = 266 and the page's at 640 - 24 - 36 = 580.
    parts.cardSwitch = QPointF(12, 12);
    parts.pageSwitch = QPointF(24, 24);

    // Declared after the stage and so destroyed before it. The other way round, the parent would
    // try to delete an object that lives on the stack.
    MorphOverlay overlay(&stage);
    overlay.resize(640, 420);
    ModuleMorph morph(ModuleMorph::Direction::forward, parts);
    morph.overlay = &overlay;
    // Has to come before the first apply(), since the overlay ignores frames until it holds parts.
    // They are the same parts the morph was built with, so text and geometry agree.
    overlay.load(parts);
    // Early in the run, at the moment the sprite changes from cells of 2 to cells of 3, and at the
    // end of the forward run.
    for (double t : {0.08, 0.24, 0.5}) {
        morph.apply(t);
        char name[64];
        // Adding 0.5 rounds instead of cutting off, so a product just under 24 still gives
        // "gallery-morph-t024".
        std::snprintf(name, sizeof name, "gallery-morph-t%03d", static_cast<int>(t * 100 + 0.5));
        save(onVoid(stage), name);
    }
    // Ending the morph must also hide the overlay, or it would stay on top of the real page.
    morph.finish();
    EXPECT_TRUE(overlay.isHidden());
}

TEST_F(GalleryScreenshotTest, WalkthroughPage) {
    QuillModule m = galleryModule("keepAwake", "Keep Awake", "Keep your Mac awake with the lid open.");
    // Each page has a title, a text, the picture size in cells and the function that paints it.
    m.walkthrough = {{"Start it from the menu bar",
                      "Open the Quillmoor menu, choose Keep Awake and pick how long: indefinitely, one of the lengths on "
                      "this page, or while your agents work.",
                      {108, 72}, keepAwakeMenuScene},
                     {"The screen can stay on or sleep", "Two displays.", {108, 72}, keepAwakeScreenScene},
                     {"Closing the lid ends it", "A moon.", {108, 72}, keepAwakeLidScene}};
    ModuleWalkthroughController walkthrough(m, ModuleWalkthroughController::Mode::enabling());
    // The cast is unchecked and relies on the controller's window being a QuillView. The
    // controller stays alive until the picture is saved.
    auto* sheet = static_cast<QuillView*>(walkthrough.window());
    sheet->layoutSubtreeIfNeeded();
    // No page is turned, so this is the page the walkthrough opens on.
    save(onVoid(*sheet), "gallery-walkthrough-page");
}

TEST_F(GalleryScreenshotTest, PageHeader) {
    ModuleHeaderPlate header(galleryModule("bagCheck", "Bag Check", "Warns you when your Mac stayed awake in a bag."));
    // The height depends on the width, because long texts wrap, so it is asked for at the same 640
    // that is then set.
    header.resize(640, static_cast<int>(header.height(640)));
    header.setState(ModuleDisplayState::on, std::nullopt, false);
    header.layoutSubtreeIfNeeded();
    save(onVoid(header), "gallery-header-on");
}

TEST_F(GalleryScreenshotTest, ModulesIntro) {
    // A catalog of its own, filled from the sample entries, keeps the picture independent of the
    // texts in the shared one.
    ModuleCatalog catalog;
    for (const auto& e : entries) {
        QuillModule m = galleryModule(e.id, e.name, e.tagline, e.group);
        // The cards the introduction shows are the ones the built-in entries declare.
        if (const auto builtIn = ModuleCatalog::module(e.id)) {
            m.introShowcasePlace = builtIn->introShowcasePlace;
            m.introLiveCard = builtIn->introLiveCard;
        }
        catalog.modules.push_back(m);
    }
    ModulesIntroView intro(catalog);
    // Only Keep Awake is on here; the states in the sample entries are not used.
    intro.stateOf = [](const QuillModule& m) { return m.id == "keepAwake" ? ModuleDisplayState::on : ModuleDisplayState::off; };
    intro.resize(852, 612);
    intro.build();
    intro.show(1, false);
    intro.layoutSubtreeIfNeeded();
    save(onVoid(intro), "gallery-intro");
}

TEST_F(GalleryScreenshotTest, ButtonsAndEmptyState) {
    IntroFlipped sheet;
    sheet.resize(420, 300);
    // The left edge of the next control. Each button takes its natural width plus a gap of 12, so
    // one 60 wide at 12 puts the next at 84. The help button takes the place after the last.
    int x = 12;
    for (auto style : {ModuleButton::Style::primary, ModuleButton::Style::second, ModuleButton::Style::inBox,
                       ModuleButton::Style::small, ModuleButton::Style::link}) {
        // The sheet is the Qt parent and deletes these controls when it goes out of scope.
        auto* b = new ModuleButton("Allow", style, &sheet);
        const QSizeF size = b->intrinsicContentSize();
        b->setGeometry(x, 12, static_cast<int>(size.width()), static_cast<int>(size.height()));
        x += static_cast<int>(size.width()) + 12;
    }
    auto* help = new ModuleIconButton(PixelGlyph({".lll.", "l...l", "....l", "..ll.", "..l..", ".....", "..l.."}), "Help", &sheet);
    help->setGeometry(x, 12, 30, 30);
    // The view starts with blank texts and a blank button, so all three are filled in before the
    // layout.
    auto* empty = new ModuleEmptyState([] {}, &sheet);
    empty->headline->setText("No modules match \u201cfan\u201d.");
    empty->detail->setText("Try another word, or look through all modules.");
    empty->button->setTitle("Show All Modules");
    // Leaves 12 points at the left, right and bottom: 12 + 396 = 408 of 420, and 60 + 228 = 288 of
    // 300.
    empty->setGeometry(12, 60, 396, 228);
    sheet.layoutSubtreeIfNeeded();
    empty->layoutSubtreeIfNeeded();
    save(onVoid(sheet), "gallery-buttons-empty-state");
}
