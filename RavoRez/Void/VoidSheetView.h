#pragma once

// The view that shows the void sheet: it steps the sheet's motion once per
// display frame while rendering is on and the view is on screen, and draws
// the composed frame. Frames run on a main-queue timer on the awake clock,
// so tests drive them with the virtual clock.

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "RavoRez/Void/VoidSheetRenderer.h"

#include <functional>
#include <optional>

class VoidSheetView : public QuillView {
public:
    explicit VoidSheetView(QWidget* parent = nullptr);
    ~VoidSheetView() override;

    VoidSheetRenderer sheet;

    double tTarget() const { return sheet.tTarget; }
    void setTTarget(double t) { sheet.tTarget = t; }
    bool renderingActive() const { return renderingActive_; }
    void setRenderingActive(bool on);
    // Called on the main queue after the sheet has retracted to nothing.
    std::function<void()> onIdle;

    // Look changes that compose a frame at once.
    void setRenderer(VoidRenderer r);
    void setEdgeStyle(VoidEdgeStyle s);
    void setShowsQuill(bool on);
    void setQuillStyle(VoidSheetRenderer::QuillStyle s);
    void setBackdropColor(std::optional<QuillColor> c);
    void setEdgeColor(std::optional<QuillColor> c);

    // The notch: an override when set, else the one of the screen the view
    // covers, as its owner last described it (none: no screen known).
    std::optional<QRectF> notchOverride;
    std::optional<NotchScreen> screen;

    void jump(double to, double velocity);
    void cancelSmoothly(double fadeDuration);
    bool linkRunning() const { return link.isValid(); }

    // One display frame at `timestamp` seconds.
    void tick(double timestamp);
    const VoidSheetRenderer::Frame& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    void updateLink();
    void compose(bool force);
    void applyBackingScale();

    bool renderingActive_ = true;
    Dispatch::Timer link;
    double lastTimestamp = 0;
    VoidSheetRenderer::Frame frame_;
    struct Built {
        double t, vel, opacity;
        QSizeF size;
        std::optional<std::string> hud;
        unsigned revision;
    };
    std::optional<Built> lastBuilt;
};
