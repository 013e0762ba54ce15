#pragma once

// The survey's answer chips: small pill buttons with a 14 x 14 pixel icon
// and a title, and the grid that sets them in centred, balanced rows and
// drives the keyboard focus. Both are flipped views on the main thread.

#include "Quillmoor/Interface/Survey/SurveyAnswer.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Motion.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SurveyChip : public QuillView {
    Q_OBJECT
public:
    static constexpr double height = 30;
    static constexpr double cornerRadius = 9;
    static constexpr double iconInset = 12;
    static constexpr double iconGap = 6;
    static constexpr double titleKern = -0.13;

    explicit SurveyChip(std::shared_ptr<const SurveyChipOption> option, QWidget* parent = nullptr);
    ~SurveyChip() override;

    // The width of a chip with `title`: always a multiple of 3.
    static double chipWidth(const QString& title);

    const SurveyChipOption& option() const { return *option_; }
    std::function<void(const SurveyChipOption&)> onPick;
    bool isPicked = false;
    bool showsFocus = false;
    bool pressed() const { return pressed_; }
    double hoverValue() const { return hover_.value(); }
    QuillGlyphView* icon() const { return icon_; }
    QRectF labelFrame() const { return labelFrame_; }
    QuillColor titleColor() const;

    // Title and icon colours follow `isPicked` and the hover; redraws.
    void applyAppearance();

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return {chipWidth(title_), height}; }

    // Press through accessibility.
    bool accessibilityPerformPress();

protected:
    void draw(QPainter& painter) override;
    void layout() override;
    void updateTrackingAreas() override;
    void resetCursorRects() override { addClickableCursorRect(std::nullopt, true); }
    void mouseEntered() override;
    void mouseExited() override;
    void mouseDownAt(QPointF, Qt::KeyboardModifiers) override;
    void mouseUpAt(QPointF p, Qt::KeyboardModifiers) override;

private:
    std::shared_ptr<const SurveyChipOption> option_;
    QString title_;
    SteppedValue hover_;
    bool pressed_ = false;
    QPointer<QuillGlyphView> icon_;
    QRectF labelFrame_;
    int hoverArea_ = 0;
};

// Chip rows: indices per row, top row first. The first chip of a row always
// fits; a further one needs the gap and its width within `maxWidth`.
std::vector<std::vector<int>> packSurveyChipRows(const std::vector<double>& widths, double maxWidth, double gap);
// The narrowest rows (to a point) that need no more rows than `maxWidth` does.
std::vector<std::vector<int>> balancedSurveyChipRows(const std::vector<double>& widths, double maxWidth, double gap);

class SurveyChipGrid : public QuillView {
    Q_OBJECT
public:
    static constexpr double rowWidth = 372;
    static constexpr double gap = 6;
    // Room the grid's frame keeps around its rows for the focus ring, which
    // lies 2 points outside its chip (a view draws nothing outside itself).
    static constexpr double ringRoom = 3;
    // The frame that shows rows laid out in `content`.
    static QRectF frameFor(const QRectF& content) { return content.adjusted(-ringRoom, -ringRoom, ringRoom, ringRoom); }

    SurveyChipGrid(const std::vector<std::shared_ptr<const SurveyChipOption>>& options, QString groupLabel,
                   QWidget* parent = nullptr);

    const std::vector<QPointer<SurveyChip>>& chips() const { return chips_; }
    const std::vector<std::vector<int>>& rows() const { return rows_; }
    std::optional<int> focusIndex() const { return focusIndex_; }
    const QString& groupLabel() const { return groupLabel_; }

    std::function<void(const SurveyChipOption&)> onPick;
    std::function<void()> onDismiss;

    void setFocus(std::optional<int> index);
    void moveFocus(int by);
    void moveRow(int by);

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override;

protected:
    void draw(QPainter& painter) override;
    void layout() override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::vector<int> readingOrder() const;
    std::optional<int> rowOf(int index) const;

    std::vector<QPointer<SurveyChip>> chips_;
    std::optional<int> focusIndex_;
    std::vector<std::vector<int>> rows_;
    QString groupLabel_;
};
