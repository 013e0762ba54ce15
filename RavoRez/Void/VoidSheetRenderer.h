#pragma once

// The void sheet's motion and frame composition, apart from any widget: it
// chases a target progress with exponential smoothing each display frame,
// keeps a smoothed velocity that bows the edge, fades the sheet out on a
// cancel, reports when it has retracted to nothing, and composes a frame in
// one of its edge styles: dithered (a solid body above one cell band) or a
// vector outline, drawn as one shape or as a body plus a bowed cap. The
// sheet view puts this on screen; tests and renders call it directly.

#include "RavoRez/Mark/QuillArt.h"
#include "RavoRez/Void/VoidDither.h"
#include "RavoRez/Void/VoidShape.h"
#include "QuillmoorTokens/Color.h"

#include <QImage>
#include <QRectF>

#include <QPainterPath>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

enum class VoidRenderer { unified, split };
enum class VoidEdgeStyle { dither, vector };

class VoidSheetRenderer {
public:
    enum class QuillStyle { dither, outline };

    VoidParams params;
    VoidDitherParams dither() const { return ditherEdge.params; }
    void setDither(const VoidDitherParams& d) {
        ditherEdge.params = d;
        lastBody.reset();
        ++revision_;
    }
    VoidRenderer renderer() const { return renderer_; }
    void setRenderer(VoidRenderer r);
    VoidEdgeStyle edgeStyle() const { return edgeStyle_; }
    void setEdgeStyle(VoidEdgeStyle s);
    double tau = 0.23;
    double shallowRetractTau = 0.065;
    double velTau = 0.037;
    double tTarget = 0;
    std::optional<QRectF> notch;  // in the sheet's y-up coordinates
    std::function<void()> onIdle;  // called after the frame step that went idle

    // A demonstration: the target sweeps 0 to 1 and back over twice the
    // pull duration.
    bool sweeping = false;
    double pullDuration = 2;
    // The small debug text in the lower left.
    bool showHUD = true;
    std::string hudSubtitle;
    std::optional<std::string> hudText() const;

    const QuillColor& voidColor() const { return voidColor_; }
    void setVoidColor(const QuillColor& c) {
        voidColor_ = c;
        palette_.reset();
        ++revision_;
    }
    const std::vector<QuillColor>& glowTones() const { return glowTones_; }
    void setGlowTones(std::vector<QuillColor> tones) {
        glowTones_ = std::move(tones);
        palette_.reset();
        ++revision_;
    }
    // Behind the whole view (none: clear), and the vector outline's stroke
    // (none: no stroke).
    std::optional<QuillColor> backdropColor;
    std::optional<QuillColor> edgeColor;

    // The mark riding just above the lowest point of the edge, dissolving
    // with the glow near the end of the close.
    // In the outline style a thin stroke that squashes with the velocity.
    bool showsQuill() const { return showsQuill_; }
    void setShowsQuill(bool on) {
        showsQuill_ = on;
        ++revision_;
    }
    QuillStyle quillStyle() const { return quillStyle_; }
    void setQuillStyle(QuillStyle s) {
        quillStyle_ = s;
        rebuildMark();
    }
    double quillHeight = 66;
    double quillCell = 3;
    QuillColor quillTones[3];  // glow, body, light
    double quillThickness = 2;
    QuillColor quillColor = QuillColor(0.55, 0.55, 0.55, 1);
    double quillStretchGain = 0.04;
    double quillGripOverlap = 60;
    double backingScale = 2;
    // Builds the mark again from the properties above.
    void rebuildMark();
    // Changes of look that a composed frame must not skip.
    unsigned revision() const { return revision_; }

    VoidSheetRenderer();

    void jump(double to, double velocity);
    void cancelSmoothly(double fadeDuration);
    // One display frame `dt` seconds after the previous (none: the first).
    void step(std::optional<double> dt);
    double sweepPhase() const { return sweepPhase_; }

    double tRender() const { return tRender_; }
    double velocity() const { return velSmoothed; }
    double opacity() const { return overlayOpacity; }
    bool fading() const { return cancelFadeElapsed.has_value(); }
    double cancelFadeSeconds() const { return cancelFadeDuration; }
    double effectiveTau() const;

    // What one frame shows, in the sheet's y-up coordinates. Dithered: the
    // body rectangle (or none) and the band of cells whose top row is
    // `bandTopRow`. Vector: the whole outline (`shape`), or the body
    // (`bulk`) and the bowed cap (`cap`, its bounds centred on `capCenter`).
    struct Frame {
        VoidEdgeStyle style = VoidEdgeStyle::dither;
        std::optional<QRectF> body;
        int columns = 0;
        int bandRows = 0;  // rows of capacity (the band only grows)
        int bandTopRow = 0;
        bool bandVisible = false;
        std::vector<std::uint32_t> band;  // columns x bandRows, row 0 on top
        double cell = 3;
        double opacity = 1;
        bool visible = false;
        std::optional<QPainterPath> shape;
        std::optional<QRectF> bulk;
        std::optional<QPainterPath> cap;
        QSizeF capSize;
        QPointF capCenter;
        std::optional<QRectF> mark;  // y-up, where `markImage` is drawn
        QImage markImage;
        // The outline mark: its path in a y-up box of `outlineSize`, centred
        // on `outlineCenter` and scaled by (1 / s, s).
        std::optional<QPointF> outlineCenter;
        QPainterPath outlinePath;
        QSizeF outlineSize;
        double outlineStretch = 1;
        std::optional<std::string> hud;
    };
    // Composes the frame for `size` into `frame` (kept between frames, so
    // the band's buffer is reused).
    void compose(QSizeF size, Frame& frame);
    // Draws a composed frame into a painter covering the sheet (Qt's y down).
    void draw(QPainter& painter, QSizeF size, const Frame& frame) const;

    int markFadeLevel() const { return quillFadeLevel; }

private:
    const std::vector<std::uint32_t>& palette();
    void setMarkFade(int level);
    void placeMark(const VoidGeometry& geo, QSizeF size, Frame& f);
    void composeDither(const VoidGeometry& geo, QSizeF size, Frame& f);
    void composeSplit(const VoidGeometry& geo, QSizeF size, Frame& f);

    VoidRenderer renderer_ = VoidRenderer::unified;
    VoidEdgeStyle edgeStyle_ = VoidEdgeStyle::dither;
    QuillColor voidColor_ = QuillColor(0, 0, 0, 1);
    bool showsQuill_ = true;
    QuillStyle quillStyle_ = QuillStyle::dither;
    unsigned revision_ = 0;
    double sweepPhase_ = 0;
    QuillArt::Outline quillOutline;
    struct CapKey {
        double width, r, bowQ;
        bool operator==(const CapKey&) const = default;
    };
    std::optional<CapKey> lastCapKey;
    QPainterPath capPath;

    std::optional<QuillArt::Cells> quillArt;
    int quillPixelsPerCell = 2;
    int quillFadeLevel = 64;
    QImage quillImage;

    VoidDitherEdge ditherEdge;
    std::vector<QuillColor> glowTones_;
    std::optional<std::vector<std::uint32_t>> palette_;
    std::optional<QRectF> lastBody;
    double tRender_ = 0;
    double velSmoothed = 0;
    double overlayOpacity = 1;
    std::optional<double> cancelFadeElapsed;
    double cancelFadeDuration = 0.22;
    bool wasVisible = false;
};
