/*
 * Shows one module as a card: a pixel sprite on a lit surface, with texts, a switch and an action
 * button. setState() is the entry for data: it updates the child controls, then either plays a
 * light transition or goes straight to settle(), and both paths put their picture up through
 * showSprite(). Heights and text frames come from one cached fit, so height() and layout() agree.
 * Clicks, keys and the switch report to the owner through callbacks and leave the state alone
 * until setState() is called. Deferred callbacks test a shared alive flag before touching the
 * card.
 */
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"

#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Controls/QuillChip.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Localize.h"
#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

QString localized(const char* english) { return QString::fromStdString(Quill::localize(english)); }
bool reduceMotion() { return QuillAccessibility::shared().reduceMotion(); }

Quill::TextStyle cardStyle(double size, Quill::Font::Weight weight, double lineHeight, double tracking, QuillColor color) {
    return {.size = size, .weight = weight, .lineHeight = lineHeight, .trackingEm = tracking, .color = color};
}

const PixelGlyph& questionMark() {
    static const PixelGlyph g({".lll.", "l...l", "....l", "..ll.", "..l..", ".....", "..l.."});
    return g;
}

qsizetype wordCount(const QString& line) { return line.split(' ', Qt::SkipEmptyParts).size(); }

}  // namespace

// Avoids a last line of one word by narrowing the tagline in steps of 3, down to 70 percent of the
// room. A card 138 wide has 114 for text, so 111, 108 and so on to 81 are tried. The full width is
// kept when the text fits one line, already ends in two words, or finds no better break.
double ModuleCardView::taglineWidth(double text) const {
    const auto& block = taglineLabel_->rendered();
    // Laid out as the label measures it, so the height at the width chosen is known already.
    const auto full = Quill::Text::lineTexts(block, text);
    if (full.size() < 2 || wordCount(full.back()) >= 2) return text;
    for (double w = text - 3; w > 0.7 * text; w -= 3) {
        const auto lines = Quill::Text::lineTexts(block, w);
        // One extra line is an acceptable price for a better ending. Narrower widths would just
        // add more lines, so the search stops here.
        if (lines.size() > full.size() + 1) return text;
        if (!lines.empty() && wordCount(lines.back()) >= 2) return w;
    }
    return text;
}

ModuleCardView::ModuleCardView(QuillModule module, Kind kind, QWidget* parent)
    : QuillView(parent), module_(std::move(module)), kind_(kind), sprite_(std::make_shared<ModuleSpriteLayer>()) {
    setWantsLayer(true);
    layer()->addSublayer(surface_.bg);
    layer()->addSublayer(sprite_);
    // At 2 points a cell the 32-cell art is 64 points high. Starting at 12 it ends at 76, which
    // leaves 8 points before the name at 84, the offset written out in layout(), measuredFit() and
    // leastHeight().
    sprite_->cell = 2;

    const QString name = QString::fromStdString(module_.localizedName());
    const QString tagline = QString::fromStdString(module_.localizedTagline());
    needLabel_ = new QuillLabel(QString(), cardStyle(12, Quill::Font::Weight::regular, 16, 0, Quill::Color::text), std::nullopt,
                                Quill::TextAlignment::natural, true, this);
    nameLabel_ = new QuillLabel(name, cardStyle(15, Quill::Font::Weight::semibold, 21, -0.02, Quill::Color::text), std::nullopt,
                                Quill::TextAlignment::natural, true, this);
    // The new-module card centres its line ("Prompt copied") under its centred sprite.
    taglineLabel_ = new QuillLabel(tagline, cardStyle(12, Quill::Font::Weight::regular, 16, 0, Quill::Color::textDim),
                                   std::nullopt, module_.isPlus ? Quill::TextAlignment::center : Quill::TextAlignment::natural,
                                   true, this);
    // A click on the card's texts is a click on the card.
    for (QuillLabel* label : {needLabel_, nameLabel_, taglineLabel_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    allowButton_ = new ModuleButton(localized("Allow"), ModuleButton::Style::small, this);
    // A problem takes the button over: with no onFix set, the click does nothing and does not fall
    // through to the access handlers. Otherwise the owner's onAllow comes before the need's own
    // allow.
    allowButton_->action = [this] {
        if (module_.problem) {
            if (onFix) onFix(module_);
        } else if (onAllow) {
            onAllow(module_);
        } else if (accessNeed_ && accessNeed_->allow) {
            accessNeed_->allow();
        }
    };
    toggle_ = new QuillSwitch(this);
    toggle_->confirmsToggle = true;
    toggle_->ax().label = name;
    // Passes on the wanted value and changes nothing here; the switch is set when the owner
    // answers with setState().
    toggle_->action = [this] {
        if (onToggle) onToggle(module_, toggle_->requestedOn());
    };
    if (auto badge = module_.releaseBadge()) betaBadge_ = QuillChip::verbatim(QString::fromStdString(*badge), QuillChip::Kind::badge, this);

    if (kind_ == Kind::mini) {
        taglineLabel_->hide();
        surface_.hoverEnabled = false;
    }
    // setState() does not show the switch again, and the Space key and the accessibility children
    // both go by this hidden flag.
    if (module_.role == QuillModule::Role::maker || !module_.canTurnOn) toggle_->hide();
    if (module_.problem) allowButton_->setTitle(localized("Copy Fix Prompt"));
    if (module_.isPlus) {
        nameLabel_->hide();
        taglineLabel_->hide();
        taglineLabel_->setWantsLayer(true);  // "Prompt copied" moves and fades in
        setToolTip(localized("Copy the prompt for a new module"));
        helpButton_ = new ModuleIconButton(questionMark(), localized("Show the Make Your Own walkthrough"), this);
        helpButton_->onCard = true;
        helpButton_->action = [this] {
            if (onHelp) onHelp(module_);
        };
    }
    // layout() places every child by frame: showing one needs no size of its
    // own first (Qt would measure its text for a size nothing uses).
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setAttribute(Qt::WA_Resized);
    if (kind_ == Kind::full) setFocusPolicy(Qt::StrongFocus);
    ax().isElement = true;
    ax().role = QuillAX::Role::button;
    ax().press = [this] {
        if (onOpen) onOpen(module_);
        return true;
    };
    // Comes last because setState() writes to the labels, the button and the switch, which must
    // exist by then.
    setState(ModuleDisplayState::off, std::nullopt, false);
}

// The flag is cleared before the player is stopped, so a callback fired from here on finds a dead
// card. The shared pointer itself still exists while the destructor runs, which is why callbacks
// test its value and not just whether lock() succeeds.
ModuleCardView::~ModuleCardView() {
    *alive_ = false;
    if (player_) player_->stop();
}

// A maker's sprite is lit whatever its state, and setState() drops its transitions for the same
// reason.
ModuleSpriteLight ModuleCardView::restingLight(ModuleDisplayState state, bool maker) {
    if (maker) return ModuleSpriteLight::on();
    switch (state) {
    case ModuleDisplayState::off: return ModuleSpriteLight::off();
    case ModuleDisplayState::on: return ModuleSpriteLight::on();
    case ModuleDisplayState::needsAccess: return ModuleSpriteLight::needsAccess();
    }
    return ModuleSpriteLight::off();
}

ModuleLitSurface::Outline ModuleCardView::restingOutline(ModuleDisplayState state) {
    switch (state) {
    case ModuleDisplayState::off: return ModuleLitSurface::Outline::none;
    case ModuleDisplayState::on: return ModuleLitSurface::Outline::light;
    case ModuleDisplayState::needsAccess: return ModuleLitSurface::Outline::blue;
    }
    return ModuleLitSurface::Outline::none;
}

// A problem shows its line in every state, an access need only in needsAccess and with a line that
// is not empty. The visibility of the children, the measured height and the layout all ask here,
// so they cannot disagree on which text is up.
bool ModuleCardView::needLineShows() const {
    if (kind_ != Kind::full) return false;
    if (module_.problem) return true;
    return state_ == ModuleDisplayState::needsAccess && accessNeed_ && !accessNeed_->line.empty();
}

// Stores the new state and need, brings the controls in line, then picks a transition from the
// previous state. The same state again, or a change from on to needsAccess, has no transition and
// settles at once.
void ModuleCardView::setState(ModuleDisplayState state, std::optional<ModuleAccessNeed> need, bool animated) {
    const bool animate = animated && (isWindowVisible() || animatesOffscreen);
    const ModuleDisplayState previous = state_;
    state_ = state;
    accessNeed_ = std::move(need);
    // Runs after state_ is set, so if a glint frame is showing, the light put back is that of the
    // new state. It also keeps the glint's ticker from drawing over the transition below.
    endGlint();

    toggle_->setTone(QuillSwitch::Tone::normal);
    toggle_->setEnabledState(true);
    if (state_ == ModuleDisplayState::needsAccess && accessNeed_ && !accessNeed_->line.empty()) {
        toggle_->setAccessibilityStateDetail(QString::fromStdString(accessNeed_->line));
    } else {
        toggle_->setAccessibilityStateDetail(std::nullopt);
    }
    // needsAccess counts as on for the switch. animatesOffscreen lets the light play without a
    // visible window, but the switch still slides only in a visible one.
    toggle_->setOn(state_ != ModuleDisplayState::off, animate && isWindowVisible());

    // With neither a problem nor a need the old text stays in the label, which is hidden in that
    // case.
    if (module_.problem) needLabel_->setText(QString::fromStdString(*module_.problem));
    else if (accessNeed_) needLabel_->setText(QString::fromStdString(accessNeed_->line));
    const bool needShows = needLineShows();
    needLabel_->setVisible(needShows);
    allowButton_->setVisible(needShows);
    const bool taglineHidden = kind_ == Kind::mini || needShows || (module_.isPlus && !showsCopied_);
    taglineLabel_->setVisible(!taglineHidden);
    // Must follow the setVisible() calls above, because hidden controls are left out of the
    // accessibility children.
    refreshAccessibility();
    setNeedsLayout();

    using K = ModuleLightTimeline::Kind;
    std::optional<K> transition;
    if (previous == ModuleDisplayState::off && state_ == ModuleDisplayState::on) transition = K::turnOn(false);
    if (previous == ModuleDisplayState::off && state_ == ModuleDisplayState::needsAccess) transition = K::turnOn(true);
    if (previous != ModuleDisplayState::off && state_ == ModuleDisplayState::off) transition = K::turnOff();
    if (previous == ModuleDisplayState::needsAccess && state_ == ModuleDisplayState::on) transition = K::allow();
    if (module_.role == QuillModule::Role::maker) transition.reset();

    if (transition && animate && !reduceMotion()) {
        // When lighting up, the new outline is set first so that the transition plays with it.
        // When turning off, the old outline stays until settle() removes it.
        if (transition->which != K::Case::turnOff) {
            surface_.outline = restingOutline(state_);
            surface_.outlineFill = state_ == ModuleDisplayState::needsAccess ? Quill::Color::blue : Quill::Color::light;
        }
        // The player is made at the first animated change and kept for later ones. It calls back
        // for each light it wants shown.
        if (!player_) {
            std::weak_ptr<bool> alive = alive_;
            player_ = std::make_shared<ModuleLightPlayer>(&surface_, [this, alive](const ModuleSpriteLight& light, bool drop) {
                if (alive.lock() && *alive.lock()) showSprite(light, drop);
            });
        }
        std::weak_ptr<bool> alive = alive_;
        player_->play(*transition, [this, alive] {
            if (auto a = alive.lock(); a && *a) settle();
        });
    } else {
        // A transition still under way is stopped first, or its next frame would replace the
        // settled picture.
        if (player_) player_->stop();
        settle();
    }
    update();
}

// Puts everything a transition may have moved at its resting value: outline, scale, sweep and
// sprite. It serves both as the end of an animation and as the whole change when nothing is
// animated, so it must not rely on a transition having run.
void ModuleCardView::settle() {
    surface_.outline = restingOutline(state_);
    surface_.outlineFill = state_ == ModuleDisplayState::needsAccess ? Quill::Color::blue : Quill::Color::light;
    surface_.scale = 1;
    surface_.setTransformScale(1);
    surface_.setSweep(state_ == ModuleDisplayState::off ? 0 : 1, false);
    showSprite(restingLight(state_, module_.role == QuillModule::Role::maker), false);
    update();
}

void ModuleCardView::showSprite(const ModuleSpriteLight& light, bool drop) {
    shownLight_ = light;
    // Made when the card is first drawn: most cards of a long grid are not on screen yet.
    sprite_->contents = QImage();
    // The closure holds copies of the id, icon and light, so drawing later does not depend on the
    // card or on its current state.
    sprite_->makeContents = [id = module_.id, icon = module_.icon, light] { return ModuleSprite::spriteImage(id, icon, light); };
    // The drop shifts the sprite by one cell, so its frame is worked out again only when that flag
    // changes.
    if (drop != spriteDrop_) {
        spriteDrop_ = drop;
        layoutSprite();
    }
    update();
}

// True during the middle steps of turning on, 2 to 6, and the first steps of turning off, 0 to 2,
// and only while dithering is enabled.
bool ModuleCardView::showsMotionDither() const {
    if (!MotionDither::enabled()) return false;
    using K = ModuleSpriteLight::Kind;
    return (shownLight_.kind == K::turnOn && shownLight_.step >= 2 && shownLight_.step <= 6) ||
           (shownLight_.kind == K::turnOff && shownLight_.step >= 0 && shownLight_.step <= 2);
}

// Leaves 12 points at each side. The floor of 40 keeps a very narrow card from asking for a zero
// or negative text width.
double ModuleCardView::textWidth(double width) const { return std::max(width - 24, 40.0); }

double ModuleCardView::labelHeight(QuillLabel* label, double width) const {
    return std::ceil(Quill::Text::measure(label->rendered(), width).height());
}

// Evens out a wrapped name: it looks for the narrowest width that still gives as many lines as the
// full width, so the last line is not left short. A name that fits on one line keeps the full
// width.
double ModuleCardView::nameWidth(double text) const {
    const auto& block = nameLabel_->rendered();
    const double oneLine = Quill::Text::measure(block, 0).width();
    if (oneLine <= text) return text;
    const double lh = Quill::Text::lineHeight(block);
    auto lines = [&](double w) { return std::round(Quill::Text::measure(block, w - 4).height() / std::max(lh, 1.0)); };
    const double target = lines(text);
    // Never so narrow that a word has to break inside.
    double widestWord = 0;
    // An empty name yields no words, so runs.front() below is not reached without a run. Words are
    // measured after the style's transform, as they are shown.
    for (const auto& word : nameLabel_->rendered().runs.empty() ? QStringList() : nameLabel_->string().split(' ')) {
        Quill::Text::Block one = block;
        one.runs = {Quill::Text::Run{nameLabel_->style().transform(word), block.runs.front().font, block.runs.front().color,
                                     block.runs.front().kern}};
        widestWord = std::max(widestWord, Quill::Text::measure(one, 0).width() + 4);
    }
    // hi starts at a width known to give the target count and moves only to widths that keep it,
    // so it is the one to return. Ten halvings of the range 68.4 to 114 leave an error below 0.05
    // points.
    double lo = std::max(0.6 * text, std::min(widestWord, text)), hi = text;
    for (int i = 0; i < 10; ++i) {
        const double mid = (lo + hi) / 2;
        if (lines(mid) <= target) hi = mid;
        else lo = mid;
    }
    return std::ceil(hi);
}

// Colours are left out of the comparison, as they do not change a size. The three texts must stand
// in the order in which fit() stores them, and an empty list, as before the first fit, counts as
// stale.
bool ModuleCardView::fitsStillHold() const {
    // What sizes a text: its runs' texts, fonts and kerns, its line height and whether it wraps.
    const auto same = [](const Quill::Text::Block& a, const Quill::Text::Block& b) {
        if (a.lineHeight != b.lineHeight || a.wraps != b.wraps || a.runs.size() != b.runs.size()) return false;
        for (size_t i = 0; i < a.runs.size(); ++i) {
            const auto &x = a.runs[i], &y = b.runs[i];
            if (x.text != y.text || x.kern != y.kern || !(x.font == y.font)) return false;
        }
        return true;
    };
    if (fitsTexts_.size() != 3 || fitsNeedLine_ != needLineShows()) return false;
    return same(fitsTexts_[0], nameLabel_->rendered()) && same(fitsTexts_[1], taglineLabel_->rendered()) &&
           same(fitsTexts_[2], needLabel_->rendered());
}

double ModuleCardView::height(double forWidth) const {
    if (kind_ == Kind::mini) return 138;
    return fit(forWidth).height;
}

// A lower bound found without wrapping any text, so it needs no width. It adds up the same gaps as
// measuredFit(), and the two must change together.
double ModuleCardView::leastHeight() const {
    if (kind_ == Kind::mini) return 138;
    // Every text takes at least one of its lines.
    const auto line = [](const QuillLabel* label) { return std::ceil(Quill::Text::lineHeight(label->rendered())); };
    double h = 0;
    if (module_.isPlus) h = std::max(line(taglineLabel_) + 76 + 24, 84.0);
    else if (needLineShows()) h = 84 + line(nameLabel_) + 3 + line(needLabel_) + 6 + 24 + 12;
    else h = 84 + line(nameLabel_) + 3 + line(taglineLabel_) + 12;
    // Heights go up to a multiple of 3: lines of 21 and 16 give 84 + 21 + 3 + 16 + 12 = 136, which
    // becomes 138, the fixed height of a mini card. The small subtraction stops a rounding error
    // on an exact multiple from adding another 3.
    return std::ceil(h / 3 - 1e-9) * 3;
}

// Returns the fit for this exact width, measured once for as long as the texts hold. The reference
// points into fits_ and is lost when a later call clears the map, so layout() takes a copy.
const ModuleCardView::Fit& ModuleCardView::fit(double forWidth) const {
    // A resize by dragging asks for many widths once each: keep the map small.
    if (!fitsStillHold() || fits_.size() >= 64) {
        fitsNeedLine_ = needLineShows();
        fitsTexts_ = {nameLabel_->rendered(), taglineLabel_->rendered(), needLabel_->rendered()};
        fits_.clear();
    }
    if (auto known = fits_.find(forWidth); known != fits_.end()) return known->second;
    return fits_.emplace(forWidth, measuredFit(forWidth)).first->second;
}

// Does the measuring for fit(). The gaps added here are the ones layout() places by: 3 under the
// name, 6 above the 24-point button, 12 at the bottom.
ModuleCardView::Fit ModuleCardView::measuredFit(double forWidth) const {
    const double text = textWidth(forWidth);
    Fit f;
    double h = 0;
    if (module_.isPlus) {
        f.lineWidth = text;
        f.lineHeight = labelHeight(taglineLabel_, text);
        // 76 is the 64-point art and a gap of 12, and 24 the margins above and below. The line's
        // room is counted even while it is hidden, so the card keeps its height when the line
        // appears.
        h = std::max(f.lineHeight + 76 + 24, 84.0);
    } else {
        f.nameWidth = nameWidth(text);
        f.nameHeight = labelHeight(nameLabel_, f.nameWidth);
        const double y = 84 + f.nameHeight + 3;
        if (needLineShows()) {
            f.lineWidth = text;
            f.lineHeight = labelHeight(needLabel_, text);
            h = y + f.lineHeight + 6 + 24 + 12;
        } else {
            f.lineWidth = taglineWidth(text);
            f.lineHeight = labelHeight(taglineLabel_, f.lineWidth);
            h = y + f.lineHeight + 12;
        }
    }
    f.height = std::ceil(h / 3 - 1e-9) * 3;
    return f;
}

void ModuleCardView::layoutSprite() {
    const double c = sprite_->cell;
    // A drop moves the art down one cell and a hover lifts it one cell, so together they cancel
    // out. Reduced motion leaves out the lift.
    QPointF art(12, 12 + (spriteDrop_ ? c : 0) - ((spriteRise_ && !reduceMotion()) ? c : 0));
    if (module_.isPlus) {
        // While the line shows, sprite and line are centred as one block. In a card 117 high with
        // a 16-point line the art starts at 13, and without the line at 27.
        const double r = showsCopied_ ? fit(width()).lineHeight + 12 : 0;
        art = QPointF(std::round((width() - 32 * c) / 2), std::round((height() - 32 * c - r) / 2));
    }
    // The sprite image carries a 4-cell margin round its 32 cells, so the frame starts 4 cells
    // before the art and measures 40: art at 12 gives a frame from 4 to 84.
    sprite_->frame = QRectF(art.x() - 4 * c, art.y() - 4 * c, 40 * c, 40 * c);
    update();
}

void ModuleCardView::layout() {
    // Until its grid places it the card has no width of its own to fit its
    // texts to; the placing lays it out (asking again here would spin while
    // the card waits unplaced, as in a window not yet shown).
    if (!testAttribute(Qt::WA_Resized)) return;
    surface_.layout(bounds());
    layoutSprite();
    toggle_->setFrame(QRectF(width() - 12 - 36, 12, 36, 21));
    if (helpButton_) helpButton_->setFrame(QRectF(width() - 12 - 30, 12, 30, 30));
    if (betaBadge_) {
        const QSizeF s = betaBadge_->intrinsicContentSize();
        betaBadge_->setFrame(QRectF(-3, -s.height() / 2, s.width(), s.height()));
    }
    const Fit f = fit(width());
    if (module_.isPlus) {
        // Takes the 4-cell margin off again, so the gap of 12 is counted from the visible art and
        // not from the frame.
        const double artBottom = sprite_->frame.bottom() - 4 * sprite_->cell;
        taglineLabel_->setFrame(QRectF(12, artBottom + 12, f.lineWidth, f.lineHeight));
        return;
    }
    nameLabel_->setFrame(QRectF(12, 84, f.nameWidth, f.nameHeight));
    const double y = 84 + f.nameHeight + 3;
    if (needLineShows()) {
        needLabel_->setFrame(QRectF(12, y, f.lineWidth, f.lineHeight));
        allowButton_->setFrame(QRectF(12, y + f.lineHeight + 6, allowButton_->intrinsicContentSize().width(), 24));
    } else {
        taglineLabel_->setFrame(QRectF(12, y, f.lineWidth, f.lineHeight));
    }
}

void ModuleCardView::draw(QPainter& painter) {
    surface_.paint(painter);
    if (!hasFocus()) return;
    // The keyboard focus: a ring on the card's rounded bounds, just inside them.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A stroke is centred on its path, so half its width is the inset that keeps the ring inside
    // the bounds.
    const double inset = Quill::Metric::focusWidth / 2;
    QPainterPath ring;
    ring.addRoundedRect(bounds().adjusted(inset, inset, -inset, -inset), 12, 12);
    painter.strokePath(ring, QPen(Quill::Color::focus.withAlpha(0.9).toQColor(), Quill::Metric::focusWidth));
    painter.restore();
}

// The ring is painted in draw() from hasFocus(), so gaining or losing focus needs a repaint.
void ModuleCardView::focusInEvent(QFocusEvent* event) {
    QuillView::focusInEvent(event);
    update();
}

void ModuleCardView::focusOutEvent(QFocusEvent* event) {
    QuillView::focusOutEvent(event);
    update();
}

// Takes a full card into or out of hover: surface, sprite lift and glint together. Calling it
// again with true restarts the glint, which is why refreshHover() first checks for a real change.
void ModuleCardView::setHover(bool hover) {
    if (kind_ != Kind::full) return;
    hovering_ = hover;
    if (surface_.hoverEnabled && surface_.hovering != hover) {
        surface_.hovering = hover;
        surface_.updateAppearance(true);
    }
    spriteRise_ = hover;
    layoutSprite();
    if (hover) startGlint();
    else endGlint();
    update();
}

// Works out hover from a cursor position instead of enter and leave events. A card that is not
// visible loses hover and press wherever the cursor is.
void ModuleCardView::refreshHover(QPoint cursor) {
    const bool visible = hostWindow() && isVisible() && isWindowVisible();
    if (!visible) {
        if (hovering_ || surface_.hovering) {
            setHover(false);
            surface_.setPressed(false);
        }
        return;
    }
    const QPointF p = mapFromGlobal(cursor);
    const bool over = bounds().contains(p);
    if (over == hovering_ && over == surface_.hovering) return;
    setHover(over);
    if (!over) surface_.setPressed(false);
}

// Plays six light frames at 20 per unit of t, so t = 0.17 shows frame 3 and t = 0.3 ends it. It
// runs only on a card that is on, with no transition playing and motion allowed. A change of state
// also ends it at the next tick.
void ModuleCardView::startGlint() {
    endGlint();
    if ((player_ && player_->isRunning()) || reduceMotion() || state_ != ModuleDisplayState::on) return;
    std::weak_ptr<bool> alive = alive_;
    glintTicker_.run([this, alive](double t) {
        if (auto a = alive.lock(); !a || !*a) return false;
        const int frame = static_cast<int>(std::floor(20 * t));
        if (frame < 6 && state_ == ModuleDisplayState::on) {
            // Ticks can come faster than frames change, so a new sprite is set only for a new
            // frame number.
            if (glintFrame_ != frame) {
                glintFrame_ = frame;
                showSprite(ModuleSpriteLight::glint(frame), false);
            }
            return true;
        }
        glintFrame_.reset();
        showSprite(restingLight(state_, module_.role == QuillModule::Role::maker), false);
        return false;
    });
}

// glintFrame_ has a value only while a glint frame is showing, and only then is the resting light
// put back. That makes this harmless at any moment: leaving the card during a transition does not
// overwrite the transition's light.
void ModuleCardView::endGlint() {
    glintTicker_.stop();
    if (glintFrame_) {
        glintFrame_.reset();
        showSprite(restingLight(state_, module_.role == QuillModule::Role::maker), false);
    }
}

void ModuleCardView::mouseEntered() { setHover(true); }

void ModuleCardView::mouseExited() {
    setHover(false);
    surface_.setPressed(false);
}

void ModuleCardView::pressAt(QPointF) {
    if (kind_ != Kind::full) return;
    surface_.setPressed(true);
    update();
}

// A release outside the bounds cancels the click but still lifts the pressed look. onOpen comes
// last, so nothing here touches the card after the owner's handler has run.
void ModuleCardView::releaseAt(QPointF p) {
    if (kind_ != Kind::full) return;
    surface_.setPressed(false);
    update();
    if (!bounds().contains(p)) return;
    QuillActivations::report(this);
    if (onOpen) onOpen(module_);
}

void ModuleCardView::mouseDownAt(QPointF p, Qt::KeyboardModifiers) { pressAt(p); }
void ModuleCardView::mouseUpAt(QPointF p, Qt::KeyboardModifiers) { releaseAt(p); }

// Sends a made-up key event through keyPressEvent(), so it follows the same path as a real key.
void ModuleCardView::pressKey(int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    keyPressEvent(&event);
}

void ModuleCardView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu ? contextMenu(module_) : nullptr;
    if (!menu) {
        QuillView::contextMenuEvent(event);
        return;
    }
    // popup() returns at once, so the menu must outlive this call and deletes itself when closed.
    // contextMenu therefore has to hand over a heap-made menu that is not used again.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void ModuleCardView::keyPressEvent(QKeyEvent* event) {
    if (kind_ != Kind::full) {
        QuillView::keyPressEvent(event);
        return;
    }
    // A held key opens or switches once; held arrows go on moving.
    if (QuillKeyPress::isHeldActivation(*event)) return event->accept();
    // The card does not move the focus itself. It names itself and the direction, and the owner
    // picks the neighbour.
    auto arrow = [&](ArrowKey k) {
        if (onArrow) onArrow(this, k);
    };
    switch (event->key()) {
    case Qt::Key_Left: arrow(ArrowKey::left); return;
    case Qt::Key_Right: arrow(ArrowKey::right); return;
    case Qt::Key_Up: arrow(ArrowKey::up); return;
    case Qt::Key_Down: arrow(ArrowKey::down); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onOpen) onOpen(module_);
        return;
    case Qt::Key_Space:
        // Asks for the opposite of the current state, with needsAccess counted as on, so Space
        // there asks for off. A card with a hidden switch ignores the key.
        if (!toggle_->isHidden() && onToggle) onToggle(module_, state_ == ModuleDisplayState::off);
        return;
    default: QuillView::keyPressEvent(event);
    }
}

void ModuleCardView::resetCursorRects() {
    if (kind_ == Kind::full) addClickableCursorRect(std::nullopt, true);
}

// Hover is cleared field by field and not through setHover(), so nothing animates on a card going
// out of sight. layoutSprite() then takes back the lift.
void ModuleCardView::hideEvent(QHideEvent* event) {
    QuillView::hideEvent(event);
    surface_.resetInteraction();
    hovering_ = false;
    spriteRise_ = false;
    endGlint();
    layoutSprite();
}

// Does the same reset when the card is taken out of its window, if there is any hover or press to
// clear.
void ModuleCardView::viewDidMoveToWindow() {
    if (!hostWindow() && (hovering_ || spriteRise_ || surface_.pressed)) {
        surface_.resetInteraction();
        hovering_ = false;
        spriteRise_ = false;
        endGlint();
        layoutSprite();
    }
}

void ModuleCardView::accessibilityOptionsDidChange() {
    QuillView::accessibilityOptionsDidChange();
    surface_.layout(bounds());
    update();
}

// Builds a spoken value such as "Off", or "On, " followed by the need's line, since a module
// waiting for access counts as on. A problem is added at the end, and a maker has no value.
void ModuleCardView::refreshAccessibility() {
    ax().label = QString::fromStdString(module_.localizedName());
    QString value;
    if (module_.role != QuillModule::Role::maker) {
        value = state_ == ModuleDisplayState::off ? localized("Off") : localized("On");
        if (state_ == ModuleDisplayState::needsAccess) {
            value += ", " + QString::fromStdString(accessNeed_ ? accessNeed_->line : std::string());
        }
        if (module_.problem) value += ", " + QString::fromStdString(*module_.problem);
    }
    ax().value = value;
    ax().help = QString::fromStdString(module_.localizedTagline());
    // The controls a reader reaches inside the card, in this order.
    ax().children.clear();
    for (QuillView* control : std::initializer_list<QuillView*>{toggle_, allowButton_, helpButton_}) {
        if (!control || control->isHidden()) continue;
        // The element is fetched when a reader asks for it, so it is current. The weak pointer
        // gives an empty element once the control is gone.
        ax().children.push_back([weak = QPointer<QuillView>(control)] { return weak ? weak->ax() : QuillAX::Element{}; });
    }
}

// Dropping the old timer first gives a second copy its full 1.8 seconds. The text is set before
// the line is shown, because the layout done there measures it.
void ModuleCardView::showCopied() {
    copiedTimer_.reset();
    taglineLabel_->setText(localized("Prompt copied"));
    setCopiedShowing(true);
    std::weak_ptr<bool> alive = alive_;
    // The timer repeats, so its first firing drops it and the line is hidden once.
    copiedTimer_ = Quill::makeRepeatingTimer(1.8, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        copiedTimer_.reset();
        setCopiedShowing(false);
    });
}

// Moves the plus card's sprite and line between their two arrangements. It notes where they are on
// screen, lays the card out in its new form, then animates the difference down to zero. Starting
// from the presented positions lets a change in mid-animation go on without a jump.
void ModuleCardView::setCopiedShowing(bool on) {
    if (on == showsCopied_) return;
    if (!module_.isPlus) {
        showsCopied_ = on;
        layout();
        update();
        return;
    }
    // Where the sprite and the line are on screen now, and how visible the line is.
    const auto tagLayer = taglineLabel_->layer();
    const QPointF spriteWas = sprite_->frame.topLeft() + sprite_->presentationTranslation();
    const QPointF tagWas = QPointF(taglineLabel_->frameInSuperview().topLeft()) + tagLayer->presentationTranslation();
    const double tagOpacityWas = taglineLabel_->isHidden() ? 0.0 : tagLayer->presentationOpacity();
    const bool fading = tagLayer->animation("plusFade") != nullptr;
    showsCopied_ = on;
    // The line is shown before the layout when it comes in. When it goes, it stays visible until
    // its fade has ended and the completion block hides it.
    if (on) taglineLabel_->setVisible(true);
    layout();

    // from is the old place relative to the new frame, so the animation ends at 0. A sprite going
    // from 27 up to 13 starts at +14. With no difference, a move still running is removed.
    auto move = [](const std::shared_ptr<QuillLayer>& layer, QPointF from, double duration, const QuillCurve& curve) {
        if (from.isNull()) {
            layer->removeAnimation("plusMove");
            return;
        }
        // Both axes under one key: the later one replaces, so y carries the move.
        layer->addAnimation(std::make_shared<QuillBasicAnimation>("transform.translation.y", from.y(), 0.0, duration, curve), "plusMove");
    };
    if (reduceMotion()) {
        sprite_->removeAnimation("plusMove");
        tagLayer->removeAnimation("plusMove");
        tagLayer->removeAnimation("plusFade");
        // An interrupted fade-out may have left the layer at opacity 0, which would keep the line
        // invisible the next time it is shown.
        tagLayer->setOpacity(1);
        taglineLabel_->setVisible(on);
        // A short cross-fade of the card instead of the move.
        layer()->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", 0.0, 1.0, 0.15), "plusTransition");
        animationsDidStart();
        update();
        return;
    }
    const QuillCurve curve(0.2, 0.9, 0.3, 1.0);
    const double moveDuration = on ? 0.32 : 0.28;
    QPointer<ModuleCardView> self(this);
    QuillTransaction::begin();
    QuillTransaction::setCompletionBlock([self, on] {
        // Hides the line only if the card still exists, this was a hiding run, and the line was
        // not asked for again in the meantime. The opacity goes back to 1 for the next showing.
        if (!self || on || self->showsCopied_) return;
        self->taglineLabel_->hide();
        self->taglineLabel_->layer()->setOpacity(1);
    });
    move(sprite_, spriteWas - sprite_->frame.topLeft(), moveDuration, curve);
    const QPointF tagNow = taglineLabel_->frameInSuperview().topLeft();
    if (on) {
        // A fresh line rises from 4 points below its place and fades in from 0. If a fade was
        // still running, it goes on from the position and opacity it had reached.
        move(tagLayer, fading ? tagWas - tagNow : QPointF(0, 4), moveDuration, curve);
        tagLayer->setOpacity(1);
        tagLayer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", fading ? tagOpacityWas : 0.0, 1.0, 0.26, curve),
                               "plusFade");
    } else {
        move(tagLayer, tagWas - tagNow, moveDuration, curve);
        // The lasting opacity is set to 0 beneath the animation. The fade takes 0.18 and the move
        // 0.28, so without this the line would show again between the end of the fade and the
        // completion block.
        tagLayer->setOpacity(0);
        tagLayer->addAnimation(std::make_shared<QuillBasicAnimation>("opacity", tagOpacityWas, 0.0, 0.18, QuillCurve(0.42, 0, 1, 1)),
                               "plusFade");
    }
    QuillTransaction::commit();
    animationsDidStart();
    taglineLabel_->animationsDidStart();
    update();
}
