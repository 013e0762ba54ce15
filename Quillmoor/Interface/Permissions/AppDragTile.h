#pragma once

// The application's icon in a tile the user drags straight into System
// Settings' Accessibility list. One press starts at most one drag; the
// panel hears when a drag starts and how it ended.

#include "QuillmoorDesign/Views/QuillView.h"
#include "Platform/Foundation/Json.h"

#include <QImage>
#include <QMimeData>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDrag;

// The application bundle on the drag pasteboard, in three forms.
class AppBundlePasteboardWriter {
public:
    explicit AppBundlePasteboardWriter(std::string path) : path_(std::move(path)) {}

    static constexpr const char* fileURLType = "public.file-url";
    static constexpr const char* filenamesType = "NSFilenamesPboardType";
    static constexpr const char* stringType = "public.utf8-plain-text";

    std::vector<std::string> writableTypes() const { return {fileURLType, filenamesType, stringType}; }
    // The file URL's absolute string (a bundle is a folder: it ends with
    // "/"), an array of the one path, the path; none for other types.
    std::optional<Foundation::Json> propertyList(const std::string& type) const;
    // The same as Qt carries it: the URL list, the filenames array (JSON)
    // and plain text.
    QMimeData* mimeData() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The workspace's icon for the bundle at `path`, `side` points square: our
// own generic application icon with the bundle's initial.
QImage applicationIcon(const std::string& path, double side);

class AppDragTile : public QuillView {
    Q_OBJECT

public:
    explicit AppDragTile(std::string bundlePath, QWidget* parent = nullptr);

    const std::string& url() const { return url_; }
    // (dragging, succeeded): called with (true, false) when a drag begins
    // and (false, whether it ended with an operation) when it ends.
    std::function<void(bool dragging, bool succeeded)> onDragging;
    const std::shared_ptr<QuillLayer>& well() const { return well_; }
    std::optional<QPointF> mouseDownAt() const { return mouseDownAt_; }
    QString toolTipText() const { return toolTip(); }

    // Runs the drag and answers the operation it ended with; the live one
    // is QDrag::exec. Tests swap it.
    static std::function<Qt::DropAction(QDrag&)> runDrag;

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(72, 72); }

    // The press-and-drag path, in the tile's coordinates.
    void pressAt(QPointF p) { mouseDownAt(p, Qt::NoModifier); }
    void dragTo(QPointF p) { mouseDraggedTo(p, Qt::NoModifier); }
    void releaseAt(QPointF p) { mouseUpAt(p, Qt::NoModifier); }

protected:
    void draw(QPainter& painter) override;
    void viewDidMoveToWindow() override;
    void resetCursorRects() override;
    void mouseDownAt(QPointF p, Qt::KeyboardModifiers) override;
    void mouseDraggedTo(QPointF p, Qt::KeyboardModifiers) override;
    void mouseUpAt(QPointF p, Qt::KeyboardModifiers) override;

private:
    std::string url_;
    std::shared_ptr<QuillLayer> well_;
    std::optional<QPointF> mouseDownAt_;
    QImage icon_;
};
