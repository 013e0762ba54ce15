#pragma once

// The finale hint: while the last onboarding page is on screen, a small dark
// bubble under the menu-bar icon, its stepped pixel arrow pointing up at it,
// with the mark and one line of text. It goes by itself after a delay, on a
// click, when the user leaves the finale or when the window closes.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/Views/QuillView.h"

class StatusButton;

// Where the panel goes (screen coordinates growing upwards) and the arrow's x in it.
struct FinaleHintFrame {
    QRectF frame;
    double arrowX = 0;
};
FinaleHintFrame hintFrame(QSizeF size, QRectF anchor, QRectF screen);

class FinaleHintView : public QuillView {
    Q_OBJECT
public:
    explicit FinaleHintView(const std::string& text, QWidget* parent = nullptr);

    std::function<void()> onDismiss;
    std::optional<double> arrowX;
    QuillLabel* label = nullptr;

    int arrowColumn() const;
    QPainterPath bubblePath(double inset) const;
    // The glow's tone for a cell (0 deep, 1 blue, 2 light), none to leave it.
    std::optional<int> glowTone(int column, int row) const;
    // The 18 x 15 cells of the mark, row by row.
    static const std::vector<std::uint32_t>& hintMarkCells();
    QSize fittingSize() const;

    bool isFlipped() const override { return true; }

protected:
    void draw(QPainter& painter) override;
    void layout() override;
    void mouseDownAt(QPointF, Qt::KeyboardModifiers) override {
        if (onDismiss) onDismiss();
    }
};

// A borderless panel that never takes key or main status.
class FinaleHintPanel : public QWidget {
    Q_OBJECT
public:
    FinaleHintPanel();
};

class OnboardingFinalePresenter : public std::enable_shared_from_this<OnboardingFinalePresenter> {
public:
    // `anchor` answers the status button the hint points at, when there is one.
    static std::shared_ptr<OnboardingFinalePresenter> make(std::string text, double autoDismissDelay,
                                                           std::function<StatusButton*()> anchor);

    void show();
    void dismiss();

    const std::string text;
    const double autoDismissDelay;
    std::function<StatusButton*()> anchor;
    QPointer<FinaleHintPanel> panel;
    int generation = 0;

    FinaleHintView* view() const;

private:
    OnboardingFinalePresenter(std::string text, double delay, std::function<StatusButton*()> anchor)
        : text(std::move(text)), autoDismissDelay(delay), anchor(std::move(anchor)) {}
};
