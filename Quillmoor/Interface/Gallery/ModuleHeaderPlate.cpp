/*
 * Builds the plate at the top of a module's page and the plate shown for an empty grid, and keeps
 * the first one's light in step with the module's state. setState() picks a timeline from the old
 * and new state and hands it to the player, which steps surface_ and calls back into showSprite().
 * When the run ends, or when there is nothing to animate, settleLight() writes the resting look
 * for state_. Both plates measure their texts to place them, so height() and layout() of the
 * header must agree on the text width.
 */
#include "Quillmoor/Interface/Gallery/ModuleHeaderPlate.h"

#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>
#include <cmath>

ModuleHeaderPlate::ModuleHeaderPlate(QuillModule module, QWidget* parent)
    : QuillView(parent), module_(std::move(module)), sprite_(std::make_shared<ModuleSpriteLayer>()) {
    setWantsLayer(true);
    surface_.hoverEnabled = false;
    layer()->addSublayer(surface_.bg);
    sprite_->cell = 3;
    layer()->addSublayer(sprite_);
    textBlock_ = new ModuleTextBlock(this);
    const QString name = QString::fromStdString(module_.localizedName());
    titleLabel_ = new QuillLabel(name, Quill::TextStyle::title, std::nullopt, Quill::TextAlignment::natural, true, textBlock_);
    taglineLabel_ = new QuillLabel(QString::fromStdString(module_.localizedTagline()), Quill::TextStyle::body,
                                   Quill::Color::textDim, Quill::TextAlignment::natural, true, textBlock_);
    if (auto badge = module_.releaseBadge()) titleLabel_->setTag(QString::fromStdString(*badge), Quill::Color::light);
    toggle_ = new QuillSwitch(this);
    toggle_->confirmsToggle = true;
    toggle_->ax().label = name;
    // A click only reports the requested value. state_ and the light stay as they are until
    // setState() is called.
    toggle_->action = [this] {
        if (onToggle) onToggle(toggle_->requestedOn());
    };
    // state_ is still off here, so this gives the sprite and the outline their off look before the
    // first setState().
    settleLight();
}

// The player keeps a raw pointer to surface_ and can be held elsewhere through player(), so it is
// stopped while surface_ still exists. The cleared flag turns its callbacks into no-ops.
ModuleHeaderPlate::~ModuleHeaderPlate() {
    *alive_ = false;
    if (player_) player_->stop();
}

double ModuleHeaderPlate::height(double forWidth) const {
    // Takes off the sprite column (132), the gap before the switch (18), the switch (36) and the
    // right margin (18). A width of 600 leaves 396, the same as layout() gets from the switch's x
    // of 546 less 18 and 132. Change both together, or the text wraps differently from the height
    // reserved for it.
    const double textWidth = std::max(forWidth - 132 - 18 - 36 - 18, 40.0);
    const double text = std::ceil(Quill::Text::measure(titleLabel_->rendered(), textWidth).height()) + 3 +
                        std::ceil(Quill::Text::measure(taglineLabel_->rendered(), textWidth).height());
    return std::max(132.0, text + 36);
}

void ModuleHeaderPlate::layout() {
    surface_.layout(bounds());
    layoutSprite();
    const QRectF sw(width() - 18 - 36, std::round((QWidget::height() - 21) / 2.0), 36, 21);
    toggle_->setFrame(sw);
    const double textWidth = std::max(sw.x() - 18 - 132, 40.0);
    const double th = std::ceil(Quill::Text::measure(titleLabel_->rendered(), textWidth).height());
    const double gh = std::ceil(Quill::Text::measure(taglineLabel_->rendered(), textWidth).height());
    const double blockHeight = th + 3 + gh;
    // The block is centred as a whole. The labels are its children, so their frames below start
    // from its top left and not from the plate's.
    textBlock_->setFrame(QRectF(132, std::round((QWidget::height() - blockHeight) / 2), textWidth, blockHeight));
    titleLabel_->setFrame(QRectF(0, 0, textWidth, th));
    taglineLabel_->setFrame(QRectF(0, th + 3, textWidth, gh));
}

void ModuleHeaderPlate::layoutSprite() {
    const double c = sprite_->cell;
    const double y0 = std::round((QWidget::height() - 96) / 2.0);
    // The layer is 40 cells wide with 4 of them as a margin on each side, so the middle 32 cells
    // (96 points at cell 3) start at x 18. In a plate 132 high y0 is 18 and the frame is (6, 6,
    // 120, 120). A drop moves it down by one cell, to y 9.
    sprite_->frame = QRectF(18 - 4 * c, y0 + (drop_ ? c : 0) - 4 * c, 40 * c, 40 * c);
    update();
}

void ModuleHeaderPlate::setState(ModuleDisplayState state, std::optional<ModuleAccessNeed> need, bool animated) {
    const bool visible = animated && (isWindowVisible() || animatesOffscreen);
    // The old state has to be read before state_ is overwritten, as the timeline is chosen from
    // the pair.
    const ModuleDisplayState old = state_;
    state_ = state;
    toggle_->setTone(QuillSwitch::Tone::normal);
    toggle_->setEnabledState(true);
    // Passing nullopt clears the line left by an earlier needsAccess state.
    toggle_->setAccessibilityStateDetail(state == ModuleDisplayState::needsAccess && need
                                             ? std::optional<QString>(QString::fromStdString(need->line))
                                             : std::nullopt);
    // animatesOffscreen lets the light run without a visible window, but the switch still slides
    // only in a visible one.
    toggle_->setOn(state != ModuleDisplayState::off, visible && isWindowVisible());
    using K = ModuleLightTimeline::Kind;
    // Pairs not listed, such as on to needsAccess or a repeat of the same state, leave this empty.
    // They settle at once, which also ends a run in progress.
    std::optional<K> timeline;
    if (old == ModuleDisplayState::off && state == ModuleDisplayState::on) timeline = K::turnOn(false);
    if (old == ModuleDisplayState::off && state == ModuleDisplayState::needsAccess) timeline = K::turnOn(true);
    if (old != ModuleDisplayState::off && state == ModuleDisplayState::off) timeline = K::turnOff();
    if (old == ModuleDisplayState::needsAccess && state == ModuleDisplayState::on) timeline = K::allow();
    if (timeline && visible && !QuillAccessibility::shared().reduceMotion()) {
        // The outline must be in place before the first step, because setSweep() shows nothing
        // while it is Outline::none. A turn-off keeps the old outline and colour so that there is
        // something to sweep away; settleLight() replaces them at the end.
        if (timeline->which != K::Case::turnOff) {
            surface_.outline = ModuleCardView::restingOutline(state);
            surface_.outlineFill = state == ModuleDisplayState::needsAccess ? Quill::Color::blue : Quill::Color::light;
        }
        std::weak_ptr<bool> alive = alive_;
        // One player is kept for the plate's life, so that a new run can pick up the sweep and
        // scale of the one it interrupts.
        if (!player_) {
            player_ = std::make_shared<ModuleLightPlayer>(&surface_, [this, alive](const ModuleSpriteLight& l, bool drop) {
                if (auto a = alive.lock(); a && *a) showSprite(l, drop);
            });
        }
        player_->play(*timeline, [this, alive] {
            if (auto a = alive.lock(); a && *a) settleLight();
        });
    } else {
        // Stopping comes first, or a later tick would draw over the settled look. stop() does not
        // call the completion.
        if (player_) player_->stop();
        settleLight();
    }
    update();
}

// Sets the outline before the sweep, since setSweep() reads it to decide what is shown. The scale
// is written twice: surface_.scale is what the player reads when a run is interrupted, the
// transform is what gets painted.
void ModuleHeaderPlate::settleLight() {
    surface_.outline = ModuleCardView::restingOutline(state_);
    surface_.outlineFill = state_ == ModuleDisplayState::needsAccess ? Quill::Color::blue : Quill::Color::light;
    surface_.scale = 1;
    surface_.setTransformScale(1);
    surface_.setSweep(state_ == ModuleDisplayState::off ? 0 : 1, false);
    showSprite(ModuleCardView::restingLight(state_, false), false);
}

void ModuleHeaderPlate::showSprite(const ModuleSpriteLight& light, bool drop) {
    shownLight_ = light;
    sprite_->contents = ModuleSprite::spriteImage(module_.id, module_.icon, light);
    // The drop is part of the sprite's frame, so the frame is worked out again only when it
    // changes.
    if (drop != drop_) {
        drop_ = drop;
        layoutSprite();
    }
    update();
}

bool ModuleHeaderPlate::showsMotionDither() const {
    if (!MotionDither::enabled()) return false;
    using K = ModuleSpriteLight::Kind;
    // At 15 steps a second, turn-on steps 2 to 6 last from about 0.13 s to 0.47 s, and turn-off
    // steps 0 to 2 cover the first 0.2 s.
    return (shownLight_.kind == K::turnOn && shownLight_.step >= 2 && shownLight_.step <= 6) ||
           (shownLight_.kind == K::turnOff && shownLight_.step >= 0 && shownLight_.step <= 2);
}

void ModuleHeaderPlate::draw(QPainter& painter) { surface_.paint(painter); }

const PixelGlyph& ModuleEmptyState::modulesGlyph() {
    static const PixelGlyph g({
        "................", "................", "..bbbbb..lllll..", "..b...b..lllll..", "..b...b..lllll..",
        "..b...b..lllll..", "..bbbbb..lllll..", "................", "................", "..bbbbb..bbbbb..",
        "..b...b..b...b..", "..b...b..b...b..", "..b...b..b...b..", "..bbbbb..bbbbb..", "................",
        "................",
    });
    return g;
}

ModuleEmptyState::ModuleEmptyState(std::function<void()> action, QWidget* parent)
    : QuillPlateView(Quill::Color::plate, 12, parent) {
    // Sixteen rows at 3 points a cell make the 48 points that layout() gives the icon.
    icon = new QuillGlyphView(modulesGlyph(), 3, Quill::Color::dusk, {}, std::nullopt, this);
    headline = new QuillLabel(QString(), Quill::TextStyle::headline, std::nullopt, Quill::TextAlignment::center, true, this);
    detail = new QuillLabel(QString(), Quill::TextStyle::secondary, std::nullopt, Quill::TextAlignment::center, true, this);
    button = new ModuleButton(QString(), ModuleButton::Style::inBox, this);
    button->action = std::move(action);
}

// Stacks the parts from the top, each starting below the measured height of the one before. The
// headline starts at 24 + 48 + 12 = 84; if it is 20 high, the detail starts at 107.
void ModuleEmptyState::layout() {
    QuillPlateView::layout();
    const double w = std::max(width() - 36.0, 40.0);
    double y = 24;
    icon->setGeometry(static_cast<int>(std::round((width() - 48) / 2)), static_cast<int>(y), 48, 48);
    y += 48 + 12;
    const double hh = std::ceil(Quill::Text::measure(headline->rendered(), w).height());
    headline->setGeometry(18, static_cast<int>(y), static_cast<int>(w), static_cast<int>(hh));
    y += hh + 3;
    const double dh = std::ceil(Quill::Text::measure(detail->rendered(), w).height());
    detail->setGeometry(18, static_cast<int>(y), static_cast<int>(w), static_cast<int>(dh));
    y += dh + 12;
    const QSizeF b = button->intrinsicContentSize();
    button->setGeometry(static_cast<int>(std::round((width() - b.width()) / 2)), static_cast<int>(y),
                        static_cast<int>(b.width()), static_cast<int>(b.height()));
}
