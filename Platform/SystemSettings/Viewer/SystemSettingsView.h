#pragma once

// The window a person sees of the simulated Mac's System Settings: a
// sidebar, the pane it was opened at, the grant switches of that pane and,
// on the Accessibility pane, the list an application is dropped onto. It
// draws what the simulated Mac holds (refresh()) and hands every switch and
// drop back to it.

#include "Platform/SystemSettings/SystemSettings.h"

#include <QMimeData>
#include <QRectF>
#include <QWidget>

#include <string>
#include <vector>

class SystemSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SystemSettingsView(QWidget* parent = nullptr);

    // Reads the simulated Mac again and redraws.
    void refresh();

    struct Row {
        std::string title;
        std::string detail;
        bool on = false;
        // What flipping the switch does; empty for a row that only shows.
        std::function<void(bool)> flip;
        QRectF switchRect;
    };
    const std::vector<Row>& rows() const { return rows_; }
    const std::string& paneTitle() const { return title_; }
    // Where an application can be dropped (empty off the Accessibility pane).
    QRectF dropTarget() const { return dropTarget_; }

    // What a drop of `mime` at `position` does: whether the list took it.
    bool dropAt(const QMimeData* mime, QPointF position);

    // Clicking the switch of row `index`.
    void flipRow(size_t index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void layoutRows();

    std::string pane_;
    std::string anchor_;
    std::string title_;
    std::vector<Row> rows_;
    QRectF dropTarget_;
    bool dropHover_ = false;
};

// Where the System Settings window stands, in Qt's screen coordinates
// (the window server's: top-left origin).
QRect systemSettingsGeometry(const SystemSettings::Shown& shown);
