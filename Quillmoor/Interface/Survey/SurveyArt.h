#pragma once

// The survey's two decorations: the pixel mark with a heart over each eye
// above the thank-you, and the dithered band along the window's bottom edge.
// Neither takes part in accessibility.

#include "QuillmoorDesign/Views/QuillView.h"
#include "RavoRez/Mark/QuillArt.h"

#include <QImage>

class SurveyThanksArtView : public QuillView {
    Q_OBJECT
public:
    static constexpr double pointsPerCell = 3;

    explicit SurveyThanksArtView(QWidget* parent = nullptr);

    const QuillArt::Cells& cells() const { return cells_; }
    // What is shown: one image pixel per `pixelsPerCell()` of a cell.
    const QImage& image() const { return image_; }
    int pixelsPerCell() const { return pixelsPerCell_; }
    // Image pixels per point.
    double contentsScale() const { return pixelsPerCell_ / pointsPerCell; }
    // The extra cells stamped over the eyes (column, row).
    const std::vector<QuillArt::Extra>& hearts() const { return hearts_; }

    // Renders again at the backing scale of the view's screen now.
    void render();

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override {
        return {cells_.width * pointsPerCell, cells_.height * pointsPerCell};
    }

protected:
    void draw(QPainter& painter) override;
    void viewDidMoveToWindow() override;

private:
    QuillArt::Cells cells_;
    std::vector<QuillArt::Extra> hearts_;
    QImage image_;
    int pixelsPerCell_ = 0;
    QMetaObject::Connection screenChange_;
};

class SurveyFloorBand : public QuillView {
    Q_OBJECT
public:
    static constexpr double height = 24;
    static constexpr double cell = 3;

    explicit SurveyFloorBand(QWidget* parent = nullptr);

    // The tone of a cell (0 deep, 1 blue, none empty) at its centre's
    // vertical position v within the band (0 top, 1 bottom).
    static std::optional<int> tone(int column, int row, double v);

    bool isFlipped() const override { return true; }

protected:
    void draw(QPainter& painter) override;
};
