#pragma once
// The view laid over the Modules pane during the card-to-page morph: it draws
// the travelling plate, sprite, the two text snapshots and a copy of the
// switch, while the real card and page are hidden or faded. It never takes
// clicks and is hidden while idle.

#include "Quillmoor/Interface/Gallery/ModuleLitSurface.h"
#include "Quillmoor/Interface/Gallery/ModuleMorph.h"
#include "QuillmoorDesign/Views/QuillView.h"

#include <optional>

class QuillSwitch;

class MorphOverlay : public QuillView {
    Q_OBJECT

 public:
    explicit MorphOverlay(QWidget* parent = nullptr);

    void load(const ModuleMorph::Parts& parts);
    // The overlay's share of one morph frame.
    void applyFrame(const ModuleMorph& morph, double t);
    void unload();

    ModuleLitSurface& surface() { return surface_; }
    const std::shared_ptr<ModuleSpriteLayer>& sprite() const { return sprite_; }
    const std::shared_ptr<QuillLayer>& nameLayer() const { return nameLayer_; }
    const std::shared_ptr<QuillLayer>& titleLayer() const { return titleLayer_; }
    QuillSwitch* toggle() const { return toggle_; }
    const std::optional<ModuleMorph::Parts>& parts() const { return parts_; }
    QRectF plate() const { return plate_; }

    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override;

 private:
    ModuleLitSurface surface_{12};
    std::shared_ptr<ModuleSpriteLayer> sprite_;
    std::shared_ptr<QuillLayer> nameLayer_;
    std::shared_ptr<QuillLayer> titleLayer_;
    QuillSwitch* toggle_ = nullptr;
    std::optional<ModuleMorph::Parts> parts_;
    QRectF plate_;
    double nameOpacity_ = 1, titleOpacity_ = 0;
};
