/*
 * Draws one row, a tinted mark and a label in several fonts, and reports clicks on it. The row
 * owns both children and places them itself: the label's fitting width sets the preferred size,
 * and the width the row really gets decides how much of the text is drawn. Measuring, cutting and
 * painting share the same font metrics, so `visibleText` matches what is on screen.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRowView.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The mark scaled down to fit the square, never up, centred, in the label colour.
class RowImageView : public QWidget {
public:
    RowImageView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) return;
        QSizeF natural = image_.deviceIndependentSize();
        // In a 16 by 16 view, a 32 by 16 image gets min(1, 0.5, 1) = 0.5 and is shown 16 by 8; an
        // 8 by 8 image keeps its size.
        const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
        const QSizeF shown = natural * scale;
        const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        QImage tinted(image_.size(), QImage::Format_ARGB32_Premultiplied);
        // Must match the source, so that `natural`, which is in points, covers the whole copy on a
        // high-density image.
        tinted.setDevicePixelRatio(image_.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            QPainter t(&tinted);
            t.drawImage(QPointF(0, 0), image_);
            // Keeps the image's alpha and replaces its colour, so only the shape of the mark
            // matters. The palette is read at each paint, so a new label colour shows at the next
            // one.
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(QRectF(QPointF(0, 0), natural), QApplication::palette().color(QPalette::Text));
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(target, tinted);
    }

private:
    QImage image_;
};

// Qt asks this for objects of other classes too, and a null answer leaves them to other factories.
// The row declares no `Q_OBJECT`, so the class name passed in can't identify it; the cast does.
QAccessibleInterface* rowAccessibility(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<AgentStatusRowView*>(object))
        return new QAccessibleWidget(row, QAccessible::StaticText, row->accessibleName());
    return nullptr;
}

}  // namespace

QString AgentStatusRowText::plain() const {
    QString out;
    for (const auto& run : runs) out += run.text;
    return out;
}

// ---- label

AgentStatusRowLabel::AgentStatusRowLabel(AgentStatusRowText text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {}

double AgentStatusRowLabel::fittingWidth() const {
    double width = 0;
    for (const auto& run : text_.runs) width += QFontMetricsF(run.font).horizontalAdvance(run.text);
    return width;
}

// Spends `width` run by run. With 100 to fill and runs of 60, 70 and 20, the first is kept whole,
// the second is elided to the remaining 40 and the third is dropped, even though it might have
// fitted.
std::vector<AgentStatusRowText::Run> AgentStatusRowLabel::laidOut(double width) const {
    std::vector<AgentStatusRowText::Run> out;
    double left = width;
    for (const auto& run : text_.runs) {
        const QFontMetricsF metrics(run.font);
        const double advance = metrics.horizontalAdvance(run.text);
        // A little slack so that a label at its own fitting width is never cut.
        if (advance <= left + 0.01) {
            out.push_back(run);
            left -= advance;
            continue;
        }
        auto cut = run;
        // The slack above can leave `left` just below zero, hence the floor.
        cut.text = metrics.elidedText(run.text, Qt::ElideRight, std::max(0.0, left));
        // Eliding can give an empty string when there is no room even for the ellipsis; the cut is
        // still marked, and the clip in `paintEvent` trims it.
        if (cut.text.isEmpty()) cut.text = QStringLiteral("\u2026");
        out.push_back(cut);
        break;
    }
    return out;
}

QString AgentStatusRowLabel::visibleText() const {
    QString out;
    for (const auto& run : laidOut(width())) out += run.text;
    return out;
}

void AgentStatusRowLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    double x = 0;
    for (const auto& run : laidOut(width())) {
        const QFontMetricsF metrics(run.font);
        p.setFont(run.font);
        p.setPen(run.color);
        // Runs of different sizes share one baseline, centred on the tallest.
        double ascent = 0, descent = 0;
        // Measures all runs, not just those laid out, so the baseline stays put when a tall run is
        // cut away. With height 24, ascent 12 and descent 4 it lies at 4 + 12 = 16.
        for (const auto& r : text_.runs) {
            ascent = std::max(ascent, QFontMetricsF(r.font).ascent());
            descent = std::max(descent, QFontMetricsF(r.font).descent());
        }
        const double baseline = (height() - (ascent + descent)) / 2 + ascent;
        p.drawText(QPointF(x, baseline), run.text);
        x += metrics.horizontalAdvance(run.text);
    }
}

// ---- row

AgentStatusRowView* AgentStatusRowView::make(const QImage& image, AgentStatusRowText text,
                                             const QString& accessibilityLabel) {
    return new AgentStatusRowView(image, std::move(text), accessibilityLabel);
}

// The accessibility factory is process-wide, so the static installs it with the first row only.
AgentStatusRowView::AgentStatusRowView(const QImage& image, AgentStatusRowText text, const QString& accessibilityLabel) {
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibility);
        return true;
    }();
    (void)installed;
    setObjectName("QuillmoorAgentStatusRow");
    setAccessibleName(accessibilityLabel);
    imageView_ = new RowImageView(image, this);
    label_ = new AgentStatusRowLabel(std::move(text), this);
    // Needs `label_`, which `sizeHint` measures. The explicit layout follows because Qt holds back
    // the resize event of a widget that is not yet shown.
    resize(sizeHint());
    layoutChildren();
}

// Rounds up so the label never falls short of its text: 80.2 becomes 81, and with the fixed 50 the
// row is 131 wide.
QSize AgentStatusRowView::sizeHint() const {
    const int labelWidth = static_cast<int>(std::ceil(label_->fittingWidth()));
    return QSize(labelWidth + leadingInset + imageSide + imageToLabel + trailingInset, height);
}

void AgentStatusRowView::resizeEvent(QResizeEvent*) { layoutChildren(); }

// A menu leaves the clicks on a row it shows as a view to that view.
void AgentStatusRowView::mousePressEvent(QMouseEvent* event) { event->accept(); }

// The accepted press makes Qt send the release here even when the pointer has left the row, so the
// position is checked again.
void AgentStatusRowView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
}

// The label starts at 36. A row 100 wide leaves it at most 50, and one narrower than 50 leaves it
// zero, never a negative width. `QWidget::height()` is spelled out because the class constant
// `height` hides it.
void AgentStatusRowView::layoutChildren() {
    const int rowHeight = QWidget::height();
    imageView_->setGeometry(leadingInset, (rowHeight - imageSide) / 2, imageSide, imageSide);
    const int labelLeft = leadingInset + imageSide + imageToLabel;
    const int labelWidth = std::max(0, std::min(static_cast<int>(std::ceil(label_->fittingWidth())),
                                                width() - labelLeft - trailingInset));
    label_->setGeometry(labelLeft, 0, labelWidth, rowHeight);
}
