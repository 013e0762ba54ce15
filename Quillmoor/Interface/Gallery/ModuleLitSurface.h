#pragma once
// The lit plate behind a module card, the page header and the morph: a dark
// rounded plate with a hover ring, a state outline that sweeps in around the
// ring with a bright leading edge, and the press and pop scales. The plate's
// colour, ring opacity and scale live as values of `bg` on the layer model,
// so a paint at any moment shows their presentation values.

#include "Quillmoor/Interface/Gallery/ModuleLightTimeline.h"
#include "QuillmoorDesign/Layers/QuillLayer.h"
#include "QuillmoorTokens/Spring.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <memory>
#include <optional>

class ModuleLitSurface {
 public:
    enum class Outline { none, light, blue };

    explicit ModuleLitSurface(double radius);

    // Key paths on `bg`: plate tone 0 (s1) … 1 (s2) … 2 (s3), ring opacity, plate scale.
    static constexpr const char* toneKey = "plateTone";
    static constexpr const char* ringKey = "ringOpacity";
    static constexpr const char* scaleKey = "transform.scale";

    std::shared_ptr<QuillLayer> bg;
    std::optional<QPainterPath> ring;
    double radius;
    Outline outline = Outline::none;
    QuillColor outlineFill = Quill::Color::light;
    double sweep = 0;
    bool hovering = false;
    bool pressed = false;
    double scale = 1;
    bool hoverEnabled = true;
    bool outlineShown = false;
    bool edgeShown = false;
    // The outline and its bright edge at the sweep, cut when first asked for
    // after a change: a tick no paint follows (the card hidden or scrolled
    // away) cuts nothing.
    const QPainterPath& outlinePath() const;
    const QPainterPath& edgePath() const;

    void layout(const QRectF& rect);
    void setSweep(double sweep, bool edge);
    void updateAppearance(bool animated);
    void setPressed(bool pressed);
    void resetInteraction();
    void setHoverFraction(double fraction);
    // The plate transform: a uniform scale, at once.
    void setTransformScale(double scale);

    QRectF frame() const { return bg->frame; }
    QuillColor shownPlateColor() const;
    double shownRingOpacity() const;
    double shownScale() const;
    void paint(QPainter& painter) const;

    // Points with x / W + y / H <= 2p, as a quadrilateral.
    static QPainterPath sweepRegion(double p, double width, double height);
    static constexpr QuillColor ringColor = Quill::Color::hex(0x2A2D33);
    static constexpr QuillColor pressedBlue = Quill::Color::hex(0x2E52C2);
    static constexpr QuillColor pressedInBox = Quill::Color::hex(0x272A31);

 private:
    void animate(const char* key, double target, double duration);
    void cutPaths() const;

    struct Cut {
        QPainterPath outline, edge;
    };
    mutable std::optional<Cut> cut_;
};

// One frame of a module's sprite, magnified without smoothing to `cell` points a cell.
class ModuleSpriteLayer : public QuillLayer {
 public:
    ModuleSpriteLayer() { smoothMagnification = false; }
    double cell = 2;
};

// Plays a light timeline on a plate: sprite frames, sweep and scale per tick.
class ModuleLightPlayer : public std::enable_shared_from_this<ModuleLightPlayer> {
 public:
    ModuleLightPlayer(ModuleLitSurface* surface, std::function<void(const ModuleSpriteLight&, bool drop)> showSprite)
        : surface(surface), showSprite(std::move(showSprite)) {}

    ModuleLitSurface* surface;
    std::function<void(const ModuleSpriteLight&, bool drop)> showSprite;
    QuillTicker ticker;
    std::optional<ModuleLightTimeline> timeline;
    std::optional<double> interruptedSweep;
    std::optional<double> interruptedScale;

    void play(ModuleLightTimeline::Kind kind, std::function<void()> completion);
    // Ends the animation without its completion.
    void stop();
    bool isRunning() const { return ticker.isRunning(); }

 private:
    void step(double t);
};
