#pragma once

// The small floating panel of the permission guide, in two forms:
// - the guide panel (no Allow action): the permission's name, the
//   feature's reason, two numbered steps and a visual on the left (the
//   application tile for Accessibility, a badge otherwise); it stands beside
//   System Settings and turns into "All set" once the permission is granted;
// - the ask panel (an Allow action): name, reason, "Allow" and "Not Now",
//   over the user's window, before the system prompt.
// It never becomes key or main, so it takes the keyboard from nobody.
//
// Frames are in screen coordinates with the origin at the bottom left of
// the primary screen, y growing upwards, as the guide places it.

#include "Quillmoor/Interface/Permissions/AppDragTile.h"
#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"
#include "Quillmoor/Interface/Permissions/PermissionSymbol.h"

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QSpacerItem;
class QVBoxLayout;
class QuillButton;
class QuillHandButton;

class BobbingArrow : public PermissionSymbol {
    Q_OBJECT

public:
    BobbingArrow();

protected:
    void viewDidMoveToWindow() override;
    double drawingOffset() const override;
};

class SwitchBadge : public QuillView {
    Q_OBJECT

public:
    explicit SwitchBadge(const std::string& symbol);
    const std::string& symbol() const { return symbol_; }
    QSizeF intrinsicContentSize() const override { return QSizeF(72, 72); }
    bool isFlipped() const override { return true; }

protected:
    void draw(QPainter& painter) override;

private:
    std::string symbol_;
};

class GuideStepRow : public QWidget {
    Q_OBJECT

public:
    GuideStepRow(int number, const std::string& text, bool showsArrow);
    void markDone();

    QuillView* badge() const { return badge_; }
    QuillLabel* number() const { return number_; }
    PermissionSymbol* check() const { return check_; }
    QuillLabel* label() const { return label_; }
    BobbingArrow* arrow() const { return arrow_; }
    bool isDone() const { return done_; }
    double labelAlpha() const { return labelAlpha_; }

private:
    QuillView* badge_ = nullptr;
    QuillLabel* number_ = nullptr;
    PermissionSymbol* check_ = nullptr;
    QuillLabel* label_ = nullptr;
    BobbingArrow* arrow_ = nullptr;
    bool done_ = false;
    double labelAlpha_ = 1;
};

class PermissionGuidePanel : public QWidget {
    Q_OBJECT

public:
    PermissionGuidePanel(PermissionGuidePane pane, const std::string& reason, std::function<void()> onClose,
                         std::function<void()> onAllow = nullptr);
    ~PermissionGuidePanel() override;

    static constexpr double panelHeight = 132;
    static constexpr double minimumWidth = 400;

    PermissionGuidePane pane() const { return pane_; }
    bool isAskPanel() const { return static_cast<bool>(onAllow_); }
    bool hasAllowAction() const { return isAskPanel(); }

    // Fades in or out over 0.18 s; a hidden panel stays ordered in, only transparent.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    void showGranted();
    // The close button and "Not Now"; "Allow".
    void closeClicked();
    void allowClicked();
    // The tile's drag began or ended. A drag that ended with an operation
    // leaves the panel waiting to hear whether System Settings took the drop
    // (dropSettled): the drag's own result is only what the target offered.
    void tileDragging(bool dragging, bool succeeded);
    bool awaitsDrop() const { return awaitsDrop_; }
    // The guide found how the drop ended: landed, the first step is done.
    void dropSettled(bool landed);

    // Ordered out after fading to transparent (0.25 s) when animated and visible, else at once.
    void dismiss(bool animated);

    // The panel's frame (bottom-left origin); set only when the whole-point
    // rectangle changes. How many times it really moved, for tests.
    QRectF frame() const { return frame_; }
    void setFrame(const QRectF& frame);
    int frameWrites() const { return frameWrites_; }

    // The window server's number for the panel, while it is ordered in.
    std::optional<uint32_t> windowNumber() const { return serverWindow_; }

    // What the window shows: its alpha now, whether it is ordered in.
    double alphaValue() const { return alpha_; }
    bool isOrderedIn() const { return orderedIn_; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    bool isDragging() const { return isDragging_; }
    int fadeCount() const { return fades_; }
    // A fade in or out runs (a dismissed panel is still on screen until its fade ends).
    bool isFading() const { return fade_.isValid(); }

    QuillLabel* eyebrow() const { return eyebrow_; }
    QuillLabel* reasonLabel() const { return reasonLabel_; }
    const std::vector<GuideStepRow*>& stepRows() const { return stepRows_; }
    QWidget* doneRow() const { return doneRow_; }
    AppDragTile* tile() const { return tile_; }
    QWidget* visual() const { return visual_; }
    QuillButton* allowButton() const { return allowButton_; }
    QuillButton* notNowButton() const { return notNowButton_; }
    QString accessibilityLabel() const { return accessibleName(); }

    // Turns a frame in the guide's coordinates into Qt's screen coordinates
    // and back; the live one flips at the primary screen's height.
    static std::function<double()> primaryScreenHeight;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(double target, double seconds, std::function<void()> done = nullptr);
    void applyAlpha(double alpha);
    void orderIn();
    void orderOut();

    PermissionGuidePane pane_;
    std::function<void()> onClose_;
    std::function<void()> onAllow_;
    QuillLabel* eyebrow_ = nullptr;
    QuillLabel* reasonLabel_ = nullptr;
    std::vector<GuideStepRow*> stepRows_;
    QWidget* doneRow_ = nullptr;
    AppDragTile* tile_ = nullptr;
    QWidget* visual_ = nullptr;
    QuillButton* allowButton_ = nullptr;
    QuillButton* notNowButton_ = nullptr;
    bool shown_ = false;
    bool isDragging_ = false;
    bool awaitsDrop_ = false;
    bool ignoresMouse_ = false;
    bool orderedIn_ = false;
    double alpha_ = 0;
    int fades_ = 0;
    QRectF frame_;
    int frameWrites_ = 0;
    Dispatch::Timer fade_;
    // The panel in the simulated window server's list while it is ordered in.
    std::optional<uint32_t> serverWindow_;
    QSpacerItem* afterReason_ = nullptr;
    QSpacerItem* afterDone_ = nullptr;
    QVBoxLayout* textColumn_ = nullptr;
    void reportToWindowServer();
};
