#include "Quillmoor/Interface/Permissions/AppDragTile.h"

#include "Quillmoor/Interface/Permissions/GuideAnimations.h"
#include "Quillmoor/Interface/Permissions/PermissionGuidePane.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorTokens/Color.h"

#include <QDrag>
#include <QPointer>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>

#include <cmath>

namespace {

std::string fileURLString(const std::string& path) {
    QString url = QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    if (!url.endsWith('/')) url += '/';
    return url.toStdString();
}

}  // namespace

std::optional<Foundation::Json> AppBundlePasteboardWriter::propertyList(const std::string& type) const {
    if (type == fileURLType) return Foundation::Json(fileURLString(path_));
    if (type == filenamesType) return Foundation::Json::array({path_});
    if (type == stringType) return Foundation::Json(path_);
    return std::nullopt;
}

QMimeData* AppBundlePasteboardWriter::mimeData() const {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl(QString::fromStdString(fileURLString(path_)))});
    mime->setData(filenamesType, QByteArray::fromStdString(propertyList(filenamesType)->dump()));
    mime->setText(QString::fromStdString(path_));
    return mime;
}

QImage applicationIcon(const std::string& path, double side) {
    const int px = std::max(1, int(std::lround(side * 2)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(side * 0.06, side * 0.06, side * 0.88, side * 0.88);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, Quill::Color::blue.toQColor());
    fill.setColorAt(1, Quill::Color::deep.toQColor());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, side * 0.22, side * 0.22);
    QString name = QFileInfo(QString::fromStdString(path)).completeBaseName();
    if (name.isEmpty()) name = "Q";
    QFont font;
    font.setPixelSize(int(side * 0.5));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Quill::Color::ice.toQColor());
    p.drawText(r, Qt::AlignCenter, name.left(1).toUpper());
    return image;
}

std::function<Qt::DropAction(QDrag&)> AppDragTile::runDrag = [](QDrag& drag) { return drag.exec(Qt::CopyAction); };

AppDragTile::AppDragTile(std::string bundlePath, QWidget* parent)
    : QuillView(parent), url_(std::move(bundlePath)), well_(std::make_shared<QuillLayer>()) {
    setFixedSize(72, 72);
    setToolTip(QString::fromStdString(localizedFormat("Drag %@ into the list above", {PermissionPane::appDisplayName()})));
    setAttribute(Qt::WA_TranslucentBackground);
    setWantsLayer(true);
    well_->frame = QRectF(1, 1, 70, 70);
    layer()->addSublayer(well_);
    icon_ = applicationIcon(url_, 52);
}

void AppDragTile::viewDidMoveToWindow() {
    if (!hostWindow() || QuillAccessibility::shared().reduceMotion() || well_->animation("ants")) return;
    well_->addAnimation(std::make_shared<RepeatingAnimation>("lineDashPhase", 0, -10, 0.6, false, false), "ants");
    animationsDidStart();
}

void AppDragTile::resetCursorRects() { addCursorRect(bounds(), Qt::OpenHandCursor); }

void AppDragTile::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = bounds().adjusted(1, 1, -1, -1);
    QPen pen(Quill::Color::light.toQColor(), 1.5);
    // Dashes of 6 on and 4 off, counted in pen widths by Qt.
    pen.setDashPattern({6 / 1.5, 4 / 1.5});
    pen.setDashOffset(well_->presentationValue("lineDashPhase").value_or(0) / 1.5);
    painter.setPen(pen);
    painter.setBrush(Quill::Color::night.toQColor());
    painter.drawRoundedRect(outline, 16, 16);
    painter.drawImage(bounds().adjusted(10, 10, -10, -10), icon_);
}

void AppDragTile::mouseDownAt(QPointF p, Qt::KeyboardModifiers) { mouseDownAt_ = p; }

void AppDragTile::mouseUpAt(QPointF, Qt::KeyboardModifiers) { mouseDownAt_.reset(); }

void AppDragTile::mouseDraggedTo(QPointF p, Qt::KeyboardModifiers) {
    if (!mouseDownAt_) return;
    const QPointF d = p - *mouseDownAt_;
    if (std::hypot(d.x(), d.y()) <= 3) return;
    mouseDownAt_.reset();
    AppBundlePasteboardWriter writer(url_);
    // On the heap with the tile as its parent: the guide may close during the
    // drag and free the tile, which then frees the drag with it. Otherwise
    // the drag is never freed here: over the X server the drop's target asks
    // for the data only after exec() has returned, and the platform keeps the
    // drag (and frees it) until the target is done.
    const QPointer<AppDragTile> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(writer.mimeData());
    const QImage image = applicationIcon(url_, 56);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(28, 28));
    if (onDragging) onDragging(true, false);
    const Qt::DropAction result = runDrag ? runDrag(*drag) : Qt::IgnoreAction;
    // Gone with the tile: nothing of it, nor of the panel that listened, is touched.
    if (!self) return;
    if (onDragging) onDragging(false, result != Qt::IgnoreAction);
}
