#pragma once

// One agent in the status menu's agent submenu: the provider's mark and a
// text that is cut at its end when the menu is narrow. Built only through
// `make`; it keeps no state of its own after that.

#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

// A text in runs of one font and colour each.
struct AgentStatusRowText {
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };
    std::vector<Run> runs;
    QString plain() const;
};

class AgentStatusRowLabel : public QWidget {
public:
    explicit AgentStatusRowLabel(AgentStatusRowText text, QWidget* parent);
    // The width the whole text needs, in points.
    double fittingWidth() const;
    // The text as drawn at the current width: whole, or cut with "…".
    QString visibleText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Each run as drawn at `width`; runs after a cut are left out.
    std::vector<AgentStatusRowText::Run> laidOut(double width) const;
    AgentStatusRowText text_;
};

class AgentStatusRowView : public QWidget {
public:
    static constexpr int height = 24;
    static constexpr int leadingInset = 14;
    static constexpr int trailingInset = 14;
    static constexpr int imageSide = 16;
    static constexpr int imageToLabel = 6;

    // `image` is the provider's mark (a template, tinted with the label
    // colour; a null image shows none); `accessibilityLabel` is what
    // assistive technologies read for the row.
    static AgentStatusRowView* make(const QImage& image, AgentStatusRowText text, const QString& accessibilityLabel);

    // A click on the row (press and release on it).
    std::function<void()> onClick;

    QWidget* imageView() const { return imageView_; }
    AgentStatusRowLabel* label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AgentStatusRowView(const QImage& image, AgentStatusRowText text, const QString& accessibilityLabel);
    void layoutChildren();
    QWidget* imageView_ = nullptr;
    AgentStatusRowLabel* label_ = nullptr;
};
