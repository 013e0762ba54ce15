/*
 * Paints the travelling picture between a gallery card and its page. load() stores the parts and
 * sets what stays fixed for a run, applyFrame() takes geometry and fades for time t from the morph
 * and asks for a repaint, and draw() paints from those stored values. load() has to come first,
 * because applyFrame() and draw() return at once while parts_ is empty; unload() brings that state
 * back.
 */
#include "Quillmoor/Interface/Gallery/MorphOverlay.h"

#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"

MorphOverlay::MorphOverlay(QWidget* parent)
    : QuillView(parent),
      sprite_(std::make_shared<ModuleSpriteLayer>()),
      nameLayer_(std::make_shared<QuillLayer>()),
      titleLayer_(std::make_shared<QuillLayer>()) {
    setWantsLayer(true);
    // Qt applies this to child widgets too, so the switch copy gets no mouse events either.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_.hoverEnabled = false;
    // Only the sprite joins the layer tree. The two text layers just hold an image and a frame for
    // draw(), which can then clip them to the plate.
    layer()->addSublayer(sprite_);
    toggle_ = new QuillSwitch(this);
    hide();
}

void MorphOverlay::load(const ModuleMorph::Parts& parts) {
    parts_ = parts;
    show();
    raise();
    surface_.outline = ModuleCardView::restingOutline(parts.state);
    surface_.outlineFill = parts.state == ModuleDisplayState::needsAccess ? Quill::Color::blue : Quill::Color::light;
    surface_.setSweep(parts.state == ModuleDisplayState::off ? 0 : 1, false);
    nameLayer_->contents = parts.cardText;
    titleLayer_->contents = parts.pageText;
    toggle_->setTone(QuillSwitch::Tone::normal);
    toggle_->setOn(parts.state != ModuleDisplayState::off, false);
}

void MorphOverlay::unload() {
    parts_.reset();
    hide();
}

void MorphOverlay::applyFrame(const ModuleMorph& morph, double t) {
    if (!parts_) return;
    const auto f = morph.shownFades(t);
    plate_ = morph.plateFrame(t);
    surface_.layout(plate_);
    surface_.setHoverFraction(f.hover);
    surface_.scale = f.scale;
    surface_.setTransformScale(f.scale);
    // Text offsets count from the plate's corner, so the text travels with the plate.
    nameLayer_->frame = QRectF(plate_.topLeft() + parts_->cardTextOffset, parts_->cardTextSize);
    nameOpacity_ = f.name;
    const QRectF title = morph.titleFrame(t);
    titleLayer_->frame = QRectF(plate_.topLeft() + title.topLeft(), title.size());
    titleOpacity_ = f.title;
    double cell = 2;
    sprite_->frame = morph.spriteFrame(t, &cell);
    sprite_->cell = cell;
    sprite_->contents = ModuleSprite::spriteImage(parts_->module.id, parts_->module.icon,
                                                  ModuleCardView::restingLight(parts_->state, false));
    toggle_->setFrame(morph.switchFrame(t));
    update();
}

void MorphOverlay::draw(QPainter& painter) {
    if (!parts_) return;
    surface_.paint(painter);
    painter.save();
    // The radius matches the 12 given to surface_, which keeps text inside the plate's rounded
    // corners while it is still small.
    QPainterPath clip;
    clip.addRoundedRect(plate_, 12, 12);
    painter.setClipPath(clip);
    if (!nameLayer_->contents.isNull() && nameOpacity_ > 0) {
        painter.setOpacity(nameOpacity_);
        painter.drawImage(nameLayer_->frame, nameLayer_->contents);
    }
    if (!titleLayer_->contents.isNull() && titleOpacity_ > 0) {
        painter.setOpacity(titleOpacity_);
        painter.drawImage(titleLayer_->frame, titleLayer_->contents);
    }
    painter.restore();
}
