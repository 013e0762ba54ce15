#pragma once

// The void sheet's motion and frame composition, apart from any widget: it
// chases a target progress with exponential smoothing each display frame,
// keeps a smoothed velocity that bows the edge, fades the sheet out on a
// cancel, reports when it has retracted to nothing, and composes a frame in
// the dithered edge style (a solid body above one cell band). The sheet
// view puts this on screen; tests and renders call it directly.

#include "RavoRez/Mark/QuillArt.h"
#include "RavoRez/Void/VoidDither.h"
#include "RavoRez/Void/VoidShape.h"
#include "QuillmoorTokens/Color.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

class VoidSheetRenderer {
public:
    VoidParams params;
    VoidDitherParams dither() const { return ditherEdge.params; }
    void setDither(const VoidDitherParams& d) {
        ditherEdge.params = d;
        lastBody.reset();
    }
    double tau = 0.23;
    double shallowRetractTau = 0.065;
    double velTau = 0.037;
    double tTarget = 0;
    std::optional<QRectF> notch;  // in the sheet's y-up coordinates
    std::function<void()> onIdle;  // called after the frame step that went idle

    QuillColor voidColor = QuillColor(0, 0, 0, 1);
    const std::vector<QuillColor>& glowTones() const { return glowTones_; }
    void setGlowTones(std::vector<QuillColor> tones) {
        glowTones_ = std::move(tones);
        palette_.reset();
    }

    // The mark riding just above the lowest point of the edge, dissolving
    // with the glow near the end of the close.
    bool showsQuill = true;
    double quillHeight = 66;
    double quillCell = 3;
    QuillColor quillTones[3];  // glow, body, light
    double quillGripOverlap = 60;
    double backingScale = 2;
    // Builds the mark again from the properties above.
    void rebuildMark();

    VoidSheetRenderer();

    void jump(double to, double velocity);
    void cancelSmoothly(double fadeDuration);
    // One display frame `dt` seconds after the previous (none: the first).
    void step(std::optional<double> dt);

    double tRender() const { return tRender_; }
    double velocity() const { return velSmoothed; }
    double opacity() const { return overlayOpacity; }
    bool fading() const { return cancelFadeElapsed.has_value(); }
    double cancelFadeSeconds() const { return cancelFadeDuration; }
    double effectiveTau() const;

    // What one dithered frame shows: the body rectangle (y-up, or none) and
    // the band of cells whose top row is `bandTopRow`.
    struct Frame {
        std::optional<QRectF> body;
        int columns = 0;
        int bandRows = 0;  // rows of capacity (the band only grows)
        int bandTopRow = 0;
        bool bandVisible = false;
        std::vector<std::uint32_t> band;  // columns x bandRows, row 0 on top
        double cell = 3;
        double opacity = 1;
        bool visible = false;
        std::optional<QRectF> mark;  // y-up, where `markImage` is drawn
        QImage markImage;
    };
    // Composes the frame for `size` into `frame` (kept between frames, so
    // the band's buffer is reused).
    void compose(QSizeF size, Frame& frame);
    // Draws a composed frame into a painter covering the sheet (Qt's y down).
    static void draw(QPainter& painter, QSizeF size, const Frame& frame, const QuillColor& voidColor);

    int markFadeLevel() const { return quillFadeLevel; }

private:
    const std::vector<std::uint32_t>& palette();
    void setMarkFade(int level);
    void placeMark(const VoidGeometry& geo, QSizeF size, Frame& f);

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
